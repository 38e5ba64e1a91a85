#pragma once
// The settings registry: the live configuration of the server.
//
// The process environment is copied into an in-process map once at start-up
// (load_settings_from_environment); from then on the map is the configuration. Every getter
// reads the map at each call (without a lock), every setter writes it (under one lock). Nothing
// calls setenv after start-up: child processes get an explicit environment built from the map
// (settings_environment_for_child), and libraries get keys and proxies passed explicitly.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core::settings {

// Copies the whole process environment into the map (called once, first thing in main).
void load_settings_from_environment();
// The value the process environment gave `name` when it was loaded, whatever set() or unset()
// did since; none when it was not in that environment. The user-configuration refresh falls
// back to these for keys that the file does not name.
std::optional<std::string> launch_value(std::string_view name);

// Generic access by variable name. get() returns the text unchanged (not trimmed), "" for a
// variable set to the empty text, and nullopt when unset.
std::optional<std::string> get(std::string_view name);
// Both say whether the map changed.
bool set(std::string_view name, std::string value);
bool unset(std::string_view name);
bool is_set(std::string_view name);

// Counts the changes of the map: a set() that writes the value already there, or an unset() of
// an unset name, changes nothing and does not count. Lets a caller that derived values from the
// map know, without the lock, that nothing changed since.
std::uint64_t generation();

// A copy of the whole map taken under the lock, for a child process's environment.
std::map<std::string, std::string> settings_environment_for_child();
// The same as a NULL-terminated "NAME=value" array owner, ready for execve.
// Move-only: `pointers` refer into `storage`, which a move keeps in place but a copy would not.
struct ChildEnvironment {
  ChildEnvironment() = default;
  ChildEnvironment(ChildEnvironment&&) = default;
  ChildEnvironment& operator=(ChildEnvironment&&) = default;
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  std::map<std::string, std::string> values;
  std::vector<std::string> storage;
  std::vector<char*> pointers;  // ends with nullptr
};
ChildEnvironment build_child_environment(const std::map<std::string, std::string>& overrides = {},
                                         bool inherit = true);

}  // namespace qv::core::settings
