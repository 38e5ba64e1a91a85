#pragma once
// Image and icon elements name their picture by an asset URL. Writers put that URL under several
// keys (older content used "__image_url__" and the like) and the model may send it as a plain
// text or inside a JSON object; these helpers find it, bring it into the browser form, and write
// it into the element's `data`.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::array<std::string_view, 6> ASSET_URL_KEYS{"data",        "url",           "image_url",
                                                                "icon_url",    "__image_url__", "__icon_url__"};
inline constexpr std::array<std::string_view, 4> ICON_PROMPT_KEYS{"icon_query", "__icon_query__", "query", "prompt"};
inline constexpr std::array<std::string_view, 4> IMAGE_PROMPT_KEYS{"image_prompt", "__image_prompt__", "prompt",
                                                                   "query"};

// Trimmed, it starts with http://, https://, /app_data/, /static/, data: or blob:.
bool looks_like_asset_reference(std::string_view text);

// The asset URL of a text (normalised) or of an object (the first asset reference among the URL
// keys, else the first non-blank one); nullopt when there is none.
std::optional<std::string> template_asset_url(const Json& value);
// The first non-blank prompt of an object (icon keys or image keys), as stored.
std::optional<std::string> template_asset_prompt(const Json& value, bool is_icon);

// Every image element below `node`: `data` takes its asset URL when that is an asset reference,
// `is_icon` defaults to false, and a found prompt fills an absent `prompt`.
void normalize_image_tree(Json& node);
void normalize_image_element(Json& element);

// What an image update asks for: a JSON object written in `text`, the text itself, or the one
// non-blank entry of `items`; nullopt when neither gives anything.
std::optional<Json> resolve_image_update_payload(const Json* text, const Json* items);

// Writes the asset of `value` (a text or an object) into the image element: `data`, the fit of
// a generated picture and, from an object, its prompt. Throws ModelFacingError when `value` names
// no URL.
void apply_image_element_value(Json& element, const Json& value);

// The element's `is_icon` is the boolean true.
bool is_icon_element(const Json& element);

}  // namespace qv::chat
