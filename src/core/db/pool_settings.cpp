/*
 * Reads the pool's settings, starting from the defaults in PoolSettings and replacing each one
 * whose setting is present and usable, then pulls out-of-range numbers back to values the pool
 * understands.
 */
#include "core/db/pool_settings.hpp"

#include <charconv>
#include <climits>
#include <optional>
#include <string>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::db {
namespace {

// Python's int() on text: surrounding white space, an optional sign, decimal digits.
std::optional<int> integer_setting(const char* name) {
  const auto raw = settings::get(name);
  if (!raw) return std::nullopt;
  std::string text = util::utf8::strip(*raw);
  // std::from_chars accepts a minus sign but no plus sign, so "+5" is parsed as "5".
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "10s" stops at the "s" and gives the default.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

PoolSettings read_pool_settings() {
  PoolSettings s;
  s.pool_size = integer_setting("DB_POOL_SIZE").value_or(s.pool_size);
  s.max_overflow = integer_setting("DB_MAX_OVERFLOW").value_or(s.max_overflow);
  s.timeout_seconds = integer_setting("DB_POOL_TIMEOUT").value_or(static_cast<int>(s.timeout_seconds));
  s.recycle_seconds = integer_setting("DB_POOL_RECYCLE").value_or(s.recycle_seconds);
  if (const auto pre_ping = settings::get("DB_POOL_PRE_PING")) {
    const std::string v = util::utf8::ascii_lower(*pre_ping);
    s.pre_ping = !(v == "false" || v == "0" || v == "no");
  }
  // Zero does not mean no connections: the pool then opens without limit and keeps each healthy
  // one returned.
  if (s.pool_size < 0) s.pool_size = 0;
  if (s.max_overflow < -1) s.max_overflow = -1;
  if (s.timeout_seconds < 0) s.timeout_seconds = 0;
  return s;
}

}  // namespace qv::core::db
