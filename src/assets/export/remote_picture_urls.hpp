#pragma once
// The pictures of a slide tree that are named by an absolute http(s) URL. The export runner
// draws only what the server serves, through paths on the server itself, so each such URL must
// be turned into one of those paths before a runner starts: a URL whose path is one of the
// server's own served folders stands for that file (the origin written into a deck is often a
// public one the runner does not use), any other is an outside picture to be fetched and kept.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::assets {

// Appends to `urls` the absolute http(s) picture URLs of `tree` not listed yet, in document
// order: the `data` of every "image" element and the `center_image` of every "infographic".
void collect_picture_urls(const Json& tree, std::vector<std::string>& urls);

// The same for the HTML fragment of a Smart slide, found where the export runner looks for the
// assets it draws: `src`, `poster` and `srcset` attributes, the `href` of SVG images and CSS
// `url(...)`, each with the entities &amp; &quot; &#39; read as the runner reads them.
void collect_html_picture_urls(std::string_view html, std::vector<std::string>& urls);

// Every picture of `tree` whose URL `replacements` maps is set to the mapped text.
void replace_picture_urls(Json& tree, const std::map<std::string, std::string>& replacements);

// The percent-decoded path of an absolute http(s) URL when it begins with /app_data/, /static/
// or /vendor/fonts/; none otherwise.
std::optional<std::string> served_path_of_url(const std::string& url);

// An absolute http or https URL (scheme in any case).
bool is_http_url(const std::string& value);

}  // namespace qv::assets
