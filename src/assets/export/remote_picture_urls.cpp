/*
 * Finds the http(s) picture URLs in a slide tree or in slide HTML, and swaps pictures of a tree
 * for mapped texts. One recursive walk decides which strings of a tree are pictures, so collecting
 * and replacing look at the same ones. The HTML side gathers candidates with regular expressions
 * and passes each through one helper that trims, unescapes and filters it. Both collectors append
 * to the caller's list without repeats, so one list can be carried through many slides.
 */
#include "assets/export/remote_picture_urls.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/app_data/app_data_access.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {

namespace {

// The members of `element` that name a picture, by element type.
const char* picture_member(const Json& element) {
  const auto type = element.find("type");
  if (type == element.end() || !type->is_string()) return nullptr;
  if (*type == "image") return "data";
  if (*type == "infographic") return "center_image";
  return nullptr;
}

// The picture text of an element, when it has one; for an infographic it sits in its `data`.
// `J` is Json or const Json: one walk serves reading and rewriting.
template <class J>
J* picture_value(J& element) {
  const char* member = picture_member(element);
  if (!member) return nullptr;
  J* holder = &element;
  // Compared as text, since == on two char pointers would compare addresses.
  if (std::string_view(member) == "center_image") {
    auto data = element.find("data");
    if (data == element.end() || !data->is_object()) return nullptr;
    holder = &*data;
  }
  auto it = holder->find(member);
  return it != holder->end() && it->is_string() ? &*it : nullptr;
}

// The children of a picture element are walked too, so pictures nested inside it are found;
// strings, numbers and nulls end the recursion.
template <class J, class Visit>
void walk(J& node, const Visit& visit) {
  if (node.is_object()) {
    if (J* value = picture_value(node)) visit(*value);
  } else if (!node.is_array()) {
    return;
  }
  for (auto& child : node) walk(child, visit);  // list items, or an object's members
}

}  // namespace

bool is_http_url(const std::string& value) {
  const std::string head = util::utf8::ascii_lower(value.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

std::optional<std::string> served_path_of_url(const std::string& url) {
  if (!is_http_url(url)) return std::nullopt;
  // Decoded before the prefix test, so a path written /app%5Fdata/a.png matches as
  // /app_data/a.png. The host plays no part in the choice.
  std::string path = web::percent_decode(core::url_path_part(url));
  for (std::string_view prefix : {"/app_data/", "/static/", "/vendor/fonts/"})
    if (path.starts_with(prefix)) return path;
  return std::nullopt;
}

void collect_picture_urls(const Json& tree, std::vector<std::string>& urls) {
  walk(tree, [&](const Json& value) {
    const std::string& text = value.get_ref<const std::string&>();
    if (is_http_url(text) && std::find(urls.begin(), urls.end(), text) == urls.end()) urls.push_back(text);
  });
}

namespace {

std::string unescape_attribute(std::string value) {
  for (const auto& [entity, text] : {std::pair{"&amp;", "&"}, std::pair{"&quot;", "\""}, std::pair{"&#39;", "'"}}) {
    // The search resumes behind the character just written, so "&amp;amp;" becomes "&amp;" and is
    // not reduced again to "&".
    for (std::size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at + 1))
      value.replace(at, std::string_view(entity).size(), text);
  }
  return value;
}

// Relative references, data: URLs and empty values end here, so the callers may pass whatever
// their patterns matched.
void add_url(std::string value, std::vector<std::string>& urls) {
  value = unescape_attribute(std::string(util::utf8::strip(value)));
  if (is_http_url(value) && std::find(urls.begin(), urls.end(), value) == urls.end()) urls.push_back(std::move(value));
}

}  // namespace

void collect_html_picture_urls(std::string_view html, std::vector<std::string>& urls) {
  // The runner's own patterns (render/smart_html.js), so that both see the same references.
  static const char* const kValuePatterns[] = {
      R"((\s(?:src|poster)\s*=\s*)(["'])([^"']*)\2)",
      R"((<(?:image|feImage)\b[^>]*?\s(?:xlink:)?href\s*=\s*)(["'])([^"']*)\2)",
  };
  for (const char* pattern : kValuePatterns)
    for (const auto& m : util::cached_regex(pattern, util::REGEX_IGNORECASE).find_all(html)) add_url(m.groups[3].value_or(""), urls);
  for (const auto& m : util::cached_regex(R"((\ssrcset\s*=\s*)(["'])([^"']*)\2)", util::REGEX_IGNORECASE).find_all(html)) {
    const std::string list = m.groups[3].value_or("");
    std::size_t start = 0;
    while (start <= list.size()) {
      // The last entry has no comma, so the end of the list stands in for one; start then becomes
      // size + 1 and the loop ends. "a.png 1x, b.png 2x" yields a.png and b.png, without their
      // descriptors.
      const std::size_t comma = std::min(list.find(',', start), list.size());
      const std::string part(util::utf8::strip(std::string_view(list).substr(start, comma - start)));
      add_url(part.substr(0, part.find_first_of(" \t\n\r\f")), urls);
      start = comma + 1;
    }
  }
  // Group 1 is the opening quote, which \1 demands again at the end; it may be empty. Without the
  // &quot; choice, a URL quoted that way inside a style attribute would unescape to text starting
  // with a quote and be dropped.
  for (const auto& m : util::cached_regex(R"(url\(\s*(&quot;|["']?)([^"')]*?)\1\s*\))", util::REGEX_IGNORECASE).find_all(html))
    add_url(m.groups[2].value_or(""), urls);
}

void replace_picture_urls(Json& tree, const std::map<std::string, std::string>& replacements) {
  if (replacements.empty()) return;
  // Keys must equal the stored text exactly. A replacement is not looked up again in the same
  // call, so mappings do not chain.
  walk(tree, [&](Json& value) {
    if (auto it = replacements.find(value.get_ref<const std::string&>()); it != replacements.end()) value = it->second;
  });
}

}  // namespace qv::assets
