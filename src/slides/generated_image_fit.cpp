/*
 * Switches an image element's `fit` to "cover" once it has a new asset. The checks run from the
 * element's own fields to the URL, and the first one that applies leaves the element untouched.
 */
#include "slides/generated_image_fit.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace qv::slides {

namespace {

bool has_clip_path(const Json& image) {
  for (const char* key : {"clip_path", "clipPath", "clippath"}) {
    auto it = image.find(key);
    // A blank or "none" value under one spelling does not end the search; a later spelling may
    // still hold a path.
    if (it == image.end() || !it->is_string()) continue;
    const std::string v = util::utf8::strip(it->get_ref<const std::string&>());
    if (!v.empty() && util::utf8::ascii_lower(v) != "none") return true;
  }
  return false;
}

bool is_svg_reference(std::string_view url) {
  const std::string u = util::utf8::ascii_lower(util::utf8::strip(url));
  if (u.rfind("data:image/svg+xml", 0) == 0) return true;
  std::string_view path = u;
  // Query and fragment are cut before the suffix test, so "Logo.SVG?v=2" counts as SVG.
  path = path.substr(0, path.find('?'));
  path = path.substr(0, path.find('#'));
  return path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
}

}  // namespace

void normalize_generated_image_fit(Json& image, std::string_view asset_url) {
  if (!image.is_object()) return;
  if (auto icon = image.find("is_icon"); icon != image.end() && icon->is_boolean() && icon->get<bool>()) return;
  if (auto fit = image.find("fit"); fit != image.end() && fit->is_string() && fit->get_ref<const std::string&>() == "cover")
    return;
  if (has_clip_path(image) || is_svg_reference(asset_url)) return;
  image["fit"] = "cover";
}

}  // namespace qv::slides
