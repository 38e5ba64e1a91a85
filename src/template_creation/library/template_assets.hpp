#pragma once
// What a template row's stored columns mean beyond their raw JSON: the thumbnail, the font map,
// the slide image URLs and the slide index of each stored layout, all read from the `assets`
// object, and the two readings of the stored `layouts` column. Every reader tolerates a key
// that is absent or of another type, since rows come from several writers and versions.
#include <optional>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "slides/template_theme/theme_profile.hpp"

namespace qv::template_creation {

// assets "thumbnail" when it is a non-blank string, else the first non-blank entry of
// "slide_image_urls", both trimmed; none otherwise.
std::optional<std::string> _get_template_thumbnail_from_assets(const Json& assets);

// Only the entries whose name and value are non-blank strings, both trimmed; anything else
// (no object) gives an empty map.
slides::TemplateFontMap _coerce_font_map(const Json& value);
Json font_map_json(const slides::TemplateFontMap& fonts);
slides::TemplateFontMap _get_template_fonts(const Json& assets);

// assets "slide_image_urls" entry by entry: trimmed when a non-blank string, else none.
std::vector<std::optional<std::string>> _get_template_slide_image_urls(const Json& assets);

// The source slide index of each of `layout_count` stored layouts: assets "layout_indexes"
// when it is a list of that length of distinct integers of at least 0, else 0 .. n-1.
std::vector<long long> _layout_indexes_from_assets(const Json& assets, size_t layout_count);
// Whether a value is such a list for `layout_count` layouts.
bool is_valid_layout_index_list(const Json& value, size_t layout_count);

// A stored `layouts` value read as SlideLayouts: a bare list is the "layouts" list. Raises
// records::ValidationError when it does not validate.
slides::SlideLayouts _coerce_template_slide_layouts(const Json& stored);
// Length of the object's "layouts" list, of a bare list, else 0.
long long _count_layouts(const Json& stored);

// The icon weight counted most often on the image elements of the layouts (each element
// before its child and that before its children); ties go to the weight counted first.
std::optional<std::string> _most_common_icon_type_in_layouts(const slides::SlideLayouts& layouts);
std::optional<std::string> most_common_icon_type_in_layout_json(const Json& layouts_object);

// Sets "icon_type" and "icon_weight" together: the two names of one setting.
void set_template_icon_type(Json& assets, const std::string& icon_type);

// The thumbnail of a template being created: the first non-blank slide image URL, trimmed.
std::optional<std::string> first_slide_image_thumbnail(const std::vector<std::string>& slide_image_urls);

// A record as stored: its JSON with absent (null) fields left out.
template <class T>
Json stored_json(const T& record);

}  // namespace qv::template_creation

#include "records/record.hpp"

namespace qv::template_creation {
template <class T>
Json stored_json(const T& record) {
  return records::dump(record, records::DumpOptions{.exclude_none = true});
}
}  // namespace qv::template_creation
