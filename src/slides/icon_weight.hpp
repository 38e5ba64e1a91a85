#pragma once
// Icon weights: the visible style of catalogue icons. The same six values serve as an image
// element's `icon_type` and as the weight setting (`icon_type` / `icon_weight`) that templates,
// layout payloads and the layout catalogue carry.
#include <array>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::slides {

enum class IconType { bold, duotone, fill, light, regular, thin };

inline constexpr std::string_view DEFAULT_ICON_WEIGHT = "bold";
inline constexpr std::string_view DEFAULT_ICON_TYPE = DEFAULT_ICON_WEIGHT;
inline constexpr std::array<std::string_view, 6> ALLOWED_ICON_WEIGHTS{"bold",  "duotone", "fill",
                                                                      "light", "regular", "thin"};
inline constexpr std::array<std::string_view, 6> ALLOWED_ICON_TYPES = ALLOWED_ICON_WEIGHTS;

// One of the six weights for any value: a string is trimmed, lower-cased and read with "_" as
// "-"; anything unusable gives "bold". Never fails.
std::string normalize_icon_weight(const Json& value);
std::string normalize_icon_type(const Json& value);

// The weight a settings object asks for: a nested `settings` object that holds `icon_type` or
// `icon_weight` (at any depth) wins, then `icon_type`, then `icon_weight`; "bold" otherwise.
std::string extract_icon_type_from_settings(const Json& settings);

}  // namespace qv::slides

namespace qv::records {
template <>
struct EnumTexts<slides::IconType> {
  using e = slides::IconType;
  static constexpr std::string_view name = "IconType";
  static constexpr std::array<std::pair<e, std::string_view>, 6> values{{{e::bold, "bold"},
                                                                         {e::duotone, "duotone"},
                                                                         {e::fill, "fill"},
                                                                         {e::light, "light"},
                                                                         {e::regular, "regular"},
                                                                         {e::thin, "thin"}}};
};
}  // namespace qv::records
