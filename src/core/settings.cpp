#include "core/settings.hpp"

#include <atomic>
#include <mutex>
#include <shared_mutex>

extern char** environ;

namespace qv::core::settings {
namespace {

// One lock serialises every read and write of the live configuration, and the copy taken for a
// child process, so a child never sees a half-applied write.
// Readers (every request reads several settings) share it; writers take it alone.
std::shared_mutex& settings_mutex() {
  static std::shared_mutex m;
  return m;
}

std::map<std::string, std::string, std::less<>>& settings_map() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

// Raised under the lock, after the change; read without it.
std::atomic<std::uint64_t> g_generation{0};

void count_change() { g_generation.fetch_add(1, std::memory_order_release); }

}  // namespace

std::uint64_t generation() { return g_generation.load(std::memory_order_acquire); }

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
  count_change();
}

std::optional<std::string> get(std::string_view name) {
  std::shared_lock lock(settings_mutex());
  const auto& values = settings_map();
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool set(std::string_view name, std::string value) {
  std::lock_guard lock(settings_mutex());
  auto& values = settings_map();
  const auto it = values.find(name);
  if (it == values.end()) {
    values.emplace(std::string(name), std::move(value));
  } else if (it->second != value) {
    it->second = std::move(value);
  } else {
    return false;
  }
  count_change();
  return true;
}

bool unset(std::string_view name) {
  std::lock_guard lock(settings_mutex());
  auto& values = settings_map();
  const auto it = values.find(name);
  if (it == values.end()) return false;
  values.erase(it);
  count_change();
  return true;
}

bool is_set(std::string_view name) {
  std::shared_lock lock(settings_mutex());
  const auto& values = settings_map();
  return values.find(name) != values.end();
}

std::map<std::string, std::string> settings_environment_for_child() {
  std::shared_lock lock(settings_mutex());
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
