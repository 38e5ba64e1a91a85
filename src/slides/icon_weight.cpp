/*
 * Reduces loosely typed JSON to one weight string. The settings reader decides which value counts,
 * and normalize_icon_weight cleans it, so callers get a listed weight or the default whatever the
 * input.
 */
#include "slides/icon_weight.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace qv::slides {

std::string normalize_icon_weight(const Json& value) {
  if (!value.is_string()) return std::string(DEFAULT_ICON_WEIGHT);
  std::string s = util::utf8::ascii_lower(util::utf8::strip(value.get_ref<const std::string&>()));
  std::replace(s.begin(), s.end(), '_', '-');
  for (auto w : ALLOWED_ICON_WEIGHTS)
    if (s == w) return s;
  return std::string(DEFAULT_ICON_WEIGHT);
}

std::string normalize_icon_type(const Json& value) { return normalize_icon_weight(value); }

namespace {

bool holds_icon_setting(const Json& m) {
  if (!m.is_object()) return false;
  if (m.contains("icon_type") || m.contains("icon_weight")) return true;
  auto it = m.find("settings");
  return it != m.end() && holds_icon_setting(*it);
}

}  // namespace

std::string extract_icon_type_from_settings(const Json& settings) {
  if (!settings.is_object() || settings.empty()) return std::string(DEFAULT_ICON_WEIGHT);
  // A nested object without either key is skipped, so {"settings": {}, "icon_type": "thin"} still
  // gives "thin".
  if (auto inner = settings.find("settings"); inner != settings.end() && holds_icon_setting(*inner))
    return extract_icon_type_from_settings(*inner);
  // Presence decides here: an unusable icon_type gives the default, and icon_weight is not
  // consulted.
  if (auto t = settings.find("icon_type"); t != settings.end()) return normalize_icon_weight(*t);
  if (auto w = settings.find("icon_weight"); w != settings.end()) return normalize_icon_weight(*w);
  return std::string(DEFAULT_ICON_WEIGHT);
}

}  // namespace qv::slides
