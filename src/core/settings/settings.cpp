#include "core/settings/settings.hpp"

#include <atomic>
#include <mutex>
#include <memory>

extern char** environ;

namespace qv::core::settings {
namespace {

using Map = std::map<std::string, std::string, std::less<>>;

// The map is never changed in place: a writer copies it, changes the copy and publishes it, all
// under one lock, so writes are serialised and a reader (every request reads several settings)
// holds a complete map, never a half-applied write. A child process's environment is a copy of
// one such map.
struct Store {
  std::mutex mutex;
  std::shared_ptr<const Map> current = std::make_shared<const Map>();
  // The process environment as it was loaded, never changed by set() or unset().
  std::shared_ptr<const Map> launch = std::make_shared<const Map>();
};

Store& store() {
  static Store s;
  return s;
}

// Raised under the lock, after the new map is published; read without it.
std::atomic<std::uint64_t> g_generation{0};

// Each thread keeps the map it last read with its generation, so a read while nothing changed
// is a load of the counter and a lookup, and touches no lock nor reference count that other
// threads touch too.
struct ThreadView {
  std::uint64_t generation = 0;
  std::shared_ptr<const Map> map;
};
thread_local ThreadView t_view;

const Map& current_map() {
  ThreadView& view = t_view;
  if (view.map && view.generation == g_generation.load(std::memory_order_acquire)) return *view.map;
  auto& s = store();
  std::lock_guard lock(s.mutex);
  view.map = s.current;
  view.generation = g_generation.load(std::memory_order_relaxed);
  return *view.map;
}

// Publishes a changed copy of the map; the caller holds the store's lock.
void publish(Store& s, std::shared_ptr<const Map> next) {
  s.current = std::move(next);
  g_generation.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::uint64_t generation() { return g_generation.load(std::memory_order_acquire); }

void load_settings_from_environment() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  auto next = std::make_shared<Map>(*s.current);
  auto launch = std::make_shared<Map>();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    // An entry without "=" or with an empty name cannot be addressed by a getter; skip it.
    if (eq == std::string_view::npos || eq == 0) continue;
    next->insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    launch->insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  s.launch = std::move(launch);
  publish(s, std::move(next));
}

std::optional<std::string> launch_value(std::string_view name) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  const auto it = s.launch->find(name);
  if (it == s.launch->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> get(std::string_view name) {
  const Map& values = current_map();
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool set(std::string_view name, std::string value) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (const auto it = s.current->find(name); it != s.current->end() && it->second == value) return false;
  auto next = std::make_shared<Map>(*s.current);
  next->insert_or_assign(std::string(name), std::move(value));
  publish(s, std::move(next));
  return true;
}

bool unset(std::string_view name) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (s.current->find(name) == s.current->end()) return false;
  auto next = std::make_shared<Map>(*s.current);
  next->erase(next->find(name));
  publish(s, std::move(next));
  return true;
}

bool is_set(std::string_view name) {
  const Map& values = current_map();
  return values.find(name) != values.end();
}

std::map<std::string, std::string> settings_environment_for_child() {
  const Map& values = current_map();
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
