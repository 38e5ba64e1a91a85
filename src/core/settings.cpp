#include "core/settings.hpp"

#include <mutex>

extern char** environ;

namespace qv::core::settings {
namespace {

// One lock serialises every read and write of the live configuration, and the copy taken for a
// child process, so a child never sees a half-applied write.
std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::string, std::less<>>& settings_map() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

}  // namespace

void load_settings_from_environment() {
  std::lock_guard lock(settings_mutex());
  auto& values = settings_map();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    // An entry without "=" or with an empty name cannot be addressed by a getter; skip it.
    if (eq == std::string_view::npos || eq == 0) continue;
    values.insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
}

std::optional<std::string> get(std::string_view name) {
  std::lock_guard lock(settings_mutex());
  const auto& values = settings_map();
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void set(std::string_view name, std::string value) {
  std::lock_guard lock(settings_mutex());
  settings_map().insert_or_assign(std::string(name), std::move(value));
}

void unset(std::string_view name) {
  std::lock_guard lock(settings_mutex());
  auto& values = settings_map();
  const auto it = values.find(name);
  if (it != values.end()) values.erase(it);
}

bool is_set(std::string_view name) {
  std::lock_guard lock(settings_mutex());
  const auto& values = settings_map();
  return values.find(name) != values.end();
}

std::map<std::string, std::string> settings_environment_for_child() {
  std::lock_guard lock(settings_mutex());
  const auto& values = settings_map();
  return {values.begin(), values.end()};
}

ChildEnvironment build_child_environment(const std::map<std::string, std::string>& overrides,
                                         bool inherit) {
  ChildEnvironment env;
  if (inherit) env.values = settings_environment_for_child();
  for (const auto& [name, value] : overrides) env.values.insert_or_assign(name, value);
  env.storage.reserve(env.values.size());
  for (const auto& [name, value] : env.values) env.storage.push_back(name + "=" + value);
  // Pointers are taken only after storage is complete, so no reallocation can move them.
  env.pointers.reserve(env.storage.size() + 1);
  for (auto& entry : env.storage) env.pointers.push_back(entry.data());
  env.pointers.push_back(nullptr);
  return env;
}

}  // namespace qv::core::settings
