/*
 * Finds the picture address in the different shapes an image value can take and stores it under
 * `data`. Two routes share the same lookup: the tree normaliser tidies existing elements and
 * leaves those without a usable address alone, while an update is first read into a text or object
 * payload and then applied, with a refusal when it names no address.
 */
#include "chat/elements/image_assets.hpp"

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "chat/model_facing_error.hpp"
#include "core/app_data/asset_urls.hpp"
#include "slides/generated_image_fit.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::chat {

namespace {

std::optional<std::string> normalized_non_blank(const Json& value) {
  if (!is_non_blank_text(&value)) return std::nullopt;
  std::string url = core::normalize_slide_asset_url(value.get_ref<const std::string&>());
  // Checked again because the normalised address could be blank even though the input was not.
  if (util::utf8::is_blank(url)) return std::nullopt;
  return url;
}

bool is_image_element(const Json& node) {
  const Json* type = member(node, "type");
  return type && type->is_string() && *type == "image";
}

}  // namespace

bool looks_like_asset_reference(std::string_view text) {
  const std::string t = util::utf8::strip(text);
  for (std::string_view prefix : {"http://", "https://", "/app_data/", "/static/", "data:", "blob:"})
    if (t.rfind(prefix, 0) == 0) return true;
  return false;
}

std::optional<std::string> template_asset_url(const Json& value) {
  if (value.is_string()) return normalized_non_blank(value);
  if (!value.is_object()) return std::nullopt;
  // Keeps the first usable text while later keys are searched for a real reference: with {"data":
  // "cat", "url": "/static/a.png"} the `url` entry is preferred over "cat", which would be
  // returned only if no key held a reference.
  std::optional<std::string> first;
  for (auto key : ASSET_URL_KEYS) {
    const Json* v = member(value, key);
    if (!v) continue;
    auto url = normalized_non_blank(*v);
    if (!url) continue;
    if (looks_like_asset_reference(*url)) return url;
    if (!first) first = std::move(url);
  }
  return first;
}

std::optional<std::string> template_asset_prompt(const Json& value, bool is_icon) {
  if (!value.is_object()) return std::nullopt;
  const auto& keys = is_icon ? ICON_PROMPT_KEYS : IMAGE_PROMPT_KEYS;
  for (auto key : keys)
    if (const Json* v = member(value, key); is_non_blank_text(v)) return v->get<std::string>();
  return std::nullopt;
}

bool is_icon_element(const Json& element) {
  const Json* flag = member(element, "is_icon");
  return flag && flag->is_boolean() && flag->get<bool>();
}

void normalize_image_element(Json& element) {
  if (!element.is_object()) return;
  // Only a real reference may replace `data`; other text found there stays as written.
  if (auto url = template_asset_url(element); url && looks_like_asset_reference(*url)) element["data"] = *url;
  if (!element.contains("is_icon")) element["is_icon"] = false;
  // A `prompt` that is present is kept, even when null or blank.
  if (!element.contains("prompt"))
    if (auto prompt = template_asset_prompt(element, is_icon_element(element))) element["prompt"] = *prompt;
}

void normalize_image_tree(Json& node) {
  if (node.is_object()) {
    // Members are added before the loop starts, so the object does not grow while it is being
    // iterated.
    if (is_image_element(node)) normalize_image_element(node);
    for (auto& [key, value] : node.items()) normalize_image_tree(value);
  } else if (node.is_array()) {
    for (auto& value : node) normalize_image_tree(value);
  }
}

// `text` has priority: when it is present but blank the answer is nullopt, without a look at
// `items`.
std::optional<Json> resolve_image_update_payload(const Json* text, const Json* items) {
  if (text && !text->is_null()) {
    const std::string raw = text->is_string() ? text->get<std::string>() : plain_text(*text).value_or("");
    const std::string trimmed = util::utf8::strip(raw);
    if (trimmed.empty()) return std::nullopt;
    // Braces only hint at JSON. If parsing gives no object, the text is used as it came,
    // untrimmed.
    if (trimmed.front() == '{' && trimmed.back() == '}') {
      Json parsed = qv::json::parse_or_discarded(trimmed);
      if (parsed.is_object()) return parsed;
    }
    return Json(raw);
  }
  // With two or more entries there is no telling which one is meant, so nothing is chosen.
  if (items && items->is_array() && items->size() == 1) {
    if (auto entry = plain_text((*items)[0])) {
      std::string trimmed = util::utf8::strip(*entry);
      if (!trimmed.empty()) return Json(std::move(trimmed));
    }
  }
  return std::nullopt;
}

void apply_image_element_value(Json& element, const Json& value) {
  auto url = template_asset_url(value);
  // Refusing before the first write leaves the element unchanged.
  if (!url) refuse("Image/icon updates require `text` with an image or icon URL.");
  element["data"] = *url;
  slides::normalize_generated_image_fit(element, *url);
  // Unlike the normaliser, an update overwrites an existing prompt. Which prompt keys apply
  // depends on the element's own `is_icon`, not on the payload's.
  if (value.is_object())
    if (auto prompt = template_asset_prompt(value, is_icon_element(element))) element["prompt"] = *prompt;
}

}  // namespace qv::chat
