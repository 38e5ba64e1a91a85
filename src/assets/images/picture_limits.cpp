/*
 * Turns two text settings into positive numbers through one strict parser, so neither limit can
 * come out as zero.
 */
#include "assets/images/picture_limits.hpp"

#include <charconv>
#include <string>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

namespace {

std::uint64_t positive_setting_or(const char* name, std::uint64_t fallback) {
  const auto raw = core::settings::get(name);
  if (!raw) return fallback;
  const std::string text = util::utf8::strip(*raw);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports success even when it stops early, so the end check is what rejects "20MB".
  // It takes no minus sign, and a number beyond 64 bits sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0) return fallback;
  return value;
}

}  // namespace

std::uint64_t picture_max_bytes() { return positive_setting_or("PICTURE_MAX_BYTES", DEFAULT_PICTURE_MAX_BYTES); }

std::uint64_t export_max_picture_pixels() {
  return positive_setting_or("EXPORT_MAX_PICTURE_PIXELS", DEFAULT_EXPORT_MAX_PICTURE_PIXELS);
}

}  // namespace qv::assets
