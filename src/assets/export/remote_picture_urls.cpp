#include "assets/export/remote_picture_urls.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/app_data/app_data_access.hpp"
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
  if (std::string_view(member) == "center_image") {
    auto data = element.find("data");
    if (data == element.end() || !data->is_object()) return nullptr;
    holder = &*data;
  }
  auto it = holder->find(member);
  return it != holder->end() && it->is_string() ? &*it : nullptr;
}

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

void replace_picture_urls(Json& tree, const std::map<std::string, std::string>& replacements) {
  if (replacements.empty()) return;
  walk(tree, [&](Json& value) {
    if (auto it = replacements.find(value.get_ref<const std::string&>()); it != replacements.end()) value = it->second;
  });
}

}  // namespace qv::assets
