/*
 * Asks an Open WebUI server for one image and stores it as a PNG-named file. The configured
 * address is first brought to an API root, the prompt is posted there, and the first item of the
 * answer supplies the picture, either inline as Base64 or through a URL that is then downloaded.
 * Failures found along the way are thrown before a file is written.
 */
#include "assets/images/open_webui_image_generation.hpp"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "assets/images/image_download.hpp"
#include "assets/images/image_files.hpp"
#include "assets/images/image_source_http.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::assets {

namespace net = core::net;

std::string resolve_open_webui_api_base(std::string_view base_url) {
  std::string base = util::utf8::strip(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto parsed = boost::urls::parse_uri_reference(boost::core::string_view(base.data(), base.size()));
  const std::string path = parsed ? std::string(parsed->encoded_path()) : std::string();
  // An address with only a host gets the prefix; one ending in "/openai" stays as it is. Text that
  // does not parse counts as having no path and gets the prefix as well.
  if (path.empty() || path == "/") base += OPEN_WEBUI_API_PREFIX;
  return base;
}

std::string generate_image_open_webui(const std::string& prompt, const std::filesystem::path& output_directory) {
  const std::string configured = core::settings::get("OPEN_WEBUI_IMAGE_URL").value_or("");
  if (configured.empty()) throw ImageSourceError("OPEN_WEBUI_IMAGE_URL environment variable is not set");
  const std::string api_base = resolve_open_webui_api_base(configured);
  const std::string key = core::settings::get("OPEN_WEBUI_IMAGE_API_KEY").value_or("");

  net::HttpRequest http;
  http.method = "POST";
  http.url = api_base + "/images/generations";
  http.body = json::dumps_compact(Json{{"prompt", prompt}, {"n", 1}, {"size", "1024x1024"}}, false);
  http.timeout = std::chrono::seconds(300);
  http.headers.emplace_back("Content-Type", "application/json");
  if (!key.empty()) http.headers.emplace_back("Authorization", "Bearer " + key);
  const net::HttpResponse response = fetch_capped(http, MAX_IMAGE_SOURCE_ANSWER_BYTES);
  if (response.status != 200) {
    std::string message = "Open WebUI image generation returned " + std::to_string(response.status) + ": " + answer_text(response);
    if (response.status == 404 || response.status == 405) {
      // Joining "/" leaves the origin with one slash at its end. That slash is cut because the
      // prefix brings its own, so the hint shows the origin followed by "/api/v1".
      const std::string origin = join_to_origin("/", api_base);
      message += " (OPEN_WEBUI_IMAGE_URL should point at the Open WebUI API root, e.g. " +
                 origin.substr(0, origin.size() - 1) + std::string(OPEN_WEBUI_API_PREFIX) + ")";
    }
    throw ImageSourceError(message);
  }

  // Text that is not JSON yields a discarded value, which is neither array nor object and so ends
  // in the "not a list" error below.
  const Json answer = qv::json::parse_or_discarded(response.body);
  const Json* items = nullptr;
  // Accepts a bare array as well as an object with the array under "data". The pointer refers into
  // `answer`, which must outlive it.
  if (answer.is_array()) items = &answer;
  else if (answer.is_object() && answer.contains("data") && answer["data"].is_array()) items = &answer["data"];
  if (!items) throw ImageSourceError("Open WebUI answered something that is not a list of images");
  if (items->empty()) throw ImageSourceError("Open WebUI returned empty results");
  const Json& item = (*items)[0];
  // A missing member, one that is not a string and an item that is not an object all read as empty
  // text, so the checks below need only one test.
  auto text = [&](const char* k) {
    return item.is_object() && item.contains(k) && item[k].is_string() ? item[k].get<std::string>() : std::string();
  };
  // Inline data wins over a URL and saves the second request.
  if (const std::string b64 = text("b64_json"); !b64.empty())
    return write_generated_image(output_directory, "png", decode_base64_image(b64)).string();
  const std::string url = text("url");
  if (url.empty()) throw ImageSourceError("Open WebUI returned no image data");
  // An unset key is passed on as no key rather than as an empty one. The download has its own 120
  // seconds, on top of the 300 allowed for the generation.
  const ImageDownload download =
      download_image({url, api_base, key.empty() ? std::nullopt : std::optional<std::string>(key), std::chrono::seconds(120)});
  if (download.status != 200) throw ImageSourceError("Failed to download image: " + std::to_string(download.status));
  return write_generated_image(output_directory, "png", download.bytes).string();
}

}  // namespace qv::assets
