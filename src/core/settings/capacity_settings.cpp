/*
 * Turns numeric settings into durations and counts, parsed afresh at each call by one strict
 * parser. Text that does not parse gives the default, while a valid but huge number is cut to a
 * cap.
 */
#include "core/settings/capacity_settings.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::settings {

std::uint64_t positive_setting(const char* name, std::uint64_t fallback) {
  const auto raw = get(name);
  if (!raw) return fallback;
  const std::string text = util::utf8::strip(*raw);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text, so "30s" and "1.5" give the fallback. A number too large
  // for 64 bits sets ec and gives the fallback too, not the cap.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0) return fallback;
  return value;
}

namespace {
// Far beyond any sensible wait, so that a typing slip cannot overflow a clock.
constexpr std::uint64_t LONGEST_SETTING_SECONDS = 7 * 24 * 3600;
// The cap is 604800 seconds, so "700000" yields 604800.
std::chrono::seconds seconds_setting(const char* name, std::uint64_t fallback) {
  return std::chrono::seconds(std::min(positive_setting(name, fallback), LONGEST_SETTING_SECONDS));
}
int count_setting(const char* name, std::uint64_t fallback) {
  // Capped before the cast, so the result always fits an int: "50000" gives 10000.
  return static_cast<int>(std::min<std::uint64_t>(positive_setting(name, fallback), 10000));
}
}  // namespace

std::chrono::seconds model_idle_timeout() { return seconds_setting("MODEL_IDLE_TIMEOUT_SECONDS", 60); }
std::chrono::seconds picture_download_budget() { return seconds_setting("PICTURE_DOWNLOAD_BUDGET_SECONDS", 30); }
int exports_per_user() { return count_setting("EXPORTS_PER_USER", 2); }
int generations_per_user() { return count_setting("GENERATIONS_PER_USER", 2); }
std::chrono::seconds login_throttle_max_wait() { return seconds_setting("LOGIN_THROTTLE_MAX_SECONDS", 300); }
std::chrono::seconds shutdown_grace() { return seconds_setting("QUORVALEN_SHUTDOWN_GRACE_SECONDS", 60); }

}  // namespace qv::core::settings
