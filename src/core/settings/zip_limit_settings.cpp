/*
 * Starts from the defaults in archive::ZipLimits and replaces each one only when its setting reads
 * as a usable number.
 */
#include "core/settings/zip_limit_settings.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core::settings {

namespace {

// from_chars takes no sign for an unsigned type and stops at the first non-digit, so "-5" fails,
// "100MB" fails the end check, and a number past 64 bits fails through ec.
std::optional<std::uint64_t> whole_number(const char* name) {
  const auto raw = get(name);
  if (!raw) return std::nullopt;
  const std::string text = util::utf8::strip(*raw);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint64_t positive_or(const char* name, std::uint64_t fallback) {
  const auto value = whole_number(name);
  return value && *value > 0 ? *value : fallback;
}

}  // namespace

archive::ZipLimits zip_limits() {
  archive::ZipLimits limits;
  limits.max_entry_bytes = positive_or("ZIP_MAX_ENTRY_BYTES", limits.max_entry_bytes);
  limits.max_package_bytes = positive_or("ZIP_MAX_PACKAGE_BYTES", limits.max_package_bytes);
  // Does not go through positive_or, because 0 is a meaningful value here and must not fall back.
  limits.max_compression_ratio = whole_number("ZIP_MAX_COMPRESSION_RATIO").value_or(limits.max_compression_ratio);
  return limits;
}

}  // namespace qv::core::settings
