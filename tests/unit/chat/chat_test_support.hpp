#pragma once
// Shared helpers of the chat element tests.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chat/model_facing_error.hpp"
#include "core/settings/settings.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat::testing {

inline Json J(std::string_view text) { return Json::parse(text); }

// The message of the refusal `f` throws; "" when it does not throw.
inline std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const ModelFacingError& e) {
    return e.what();
  }
  return "";
}

// Sets (or unsets) one setting for the scope of a test and restores it afterwards.
class ScopedSetting {
 public:
  ScopedSetting(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(core::settings::get(name_)) {
    apply(value);
  }
  ~ScopedSetting() { apply(old_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) core::settings::set(name_, *value);
    else core::settings::unset(name_);
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qv::chat::testing
