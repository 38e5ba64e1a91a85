/*
 * Walks a layout's JSON tree depth first and swaps the `data` string of image objects for a base64
 * data URI built from the file it names. One cache serves the whole walk, and whatever cannot be
 * resolved or read keeps its string.
 */
#include "assets/export/json_image_inlining.hpp"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "assets/export/remote_picture_urls.hpp"
#include "core/app_data/app_data_access.hpp"
#include "core/app_data/asset_urls.hpp"
#include "util/crypto.hpp"
#include "web/mime_types.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {

namespace {

bool served_path(const std::string& p) { return p.starts_with("/app_data/") || p.starts_with("/static/"); }

class Inliner {
 public:
  void walk(Json& node) {
    if (node.is_array()) {
      for (auto& c : node) walk(c);
      return;
    }
    if (!node.is_object()) return;
    for (auto& [key, child] : node.items()) walk(child);  // children first
    // A missing `type` yields null, and a `type` that is not a string compares unequal too, so
    // neither throws.
    if (node.value("type", Json()) != "image") return;
    auto it = node.find("data");
    if (it == node.end() || !it->is_string() || it->get<std::string>().empty()) return;
    if (auto uri = data_uri_for(it->get<std::string>())) *it = *uri;
  }

 private:
  std::optional<std::string> data_uri_for(const std::string& value) {
    std::string path;
    // Only a URL is percent-decoded: the path /static/a%20b.png becomes "/static/a b.png", while a
    // bare path is taken as written. The prefix is therefore checked again below, on the decoded
    // path.
    if (is_http_url(value)) path = web::percent_decode(core::url_path_part(value));
    else if (served_path(value)) path = value;
    else return std::nullopt;
    if (!served_path(path)) return std::nullopt;
    if (auto cached = cache_.find(path); cached != cache_.end()) return cached->second;
    std::optional<std::string> uri;
    if (auto file = core::resolve_app_path_to_filesystem(path)) {
      std::ifstream in(*file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      if (in.good() || in.eof()) {
        const std::string type = web::guess_type(file->filename().string()).value_or("application/octet-stream");
        uri = "data:" + type + ";base64," + util::crypto::base64_encode(bytes);
      }
    }
    // Failures are stored too, so a missing file used twice is looked up once.
    cache_[path] = uri;
    return uri;
  }
  std::map<std::string, std::optional<std::string>> cache_;
};

}  // namespace

Json _localize_json_image_assets(const Json& layout) {
  Json copy = layout;
  Inliner().walk(copy);
  return copy;
}

}  // namespace qv::assets
