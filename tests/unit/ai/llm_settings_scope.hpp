#pragma once
// Saves every user-configuration setting (and any other named ones), clears the user
// configuration for the test and puts everything back afterwards.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "web/http_error.hpp"

namespace qv::ai::test {

class SettingsScope {
 public:
  explicit SettingsScope(std::initializer_list<std::string> extra = {}) {
    for (auto name : core::settings::USER_CONFIG_VARIABLES) keep(std::string(name));
    for (const auto& name : extra) keep(name);
    for (auto name : core::settings::USER_CONFIG_VARIABLES) core::settings::unset(name);
  }
  ~SettingsScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) core::settings::set(it->first, *it->second);
      else core::settings::unset(it->first);
    }
  }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

  // Sets each pair; a value of nullopt unsets the setting.
  void apply(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      if (value) core::settings::set(name, *value);
      else core::settings::unset(name);
    }
  }

 private:
  void keep(const std::string& name) { saved_.emplace_back(name, core::settings::get(name)); }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs `fn` expecting an HttpError; returns it (or fails the test).
template <class Fn>
std::optional<web::HttpError> http_error_of(Fn&& fn) {
  try {
    fn();
  } catch (const web::HttpError& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace qv::ai::test
