/*
 * Generates one image through OpenAI's API or a service that speaks the same protocol, and stores
 * it as a PNG-named file. The public functions differ in settings, model and extra request
 * members; they share one request function that posts the body and hands back the first item of
 * the answer. The two OpenAI models accept only Base64 data, while the compatible service may also
 * answer a URL. Failures of the call itself are thrown as OpenAiApiError, unusable answers as
 * ImageSourceError.
 */
#include "assets/images/openai_image_generation.hpp"

#include <nlohmann/json.hpp>

#include "ai/calls/provider_api_errors.hpp"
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
using ai::calls::OpenAiApiError;

namespace {

constexpr std::string_view kImageSize = "1024x1024";

// A setting that is present but empty counts as unset, so clearing it brings the fallback back.
std::string setting_or(const char* name, std::string fallback) {
  const std::string value = core::settings::get(name).value_or("");
  return value.empty() ? fallback : value;
}

// POST <base>/images/generations; the answer's first item.
Json first_generated_item(const std::string& base_url, const std::string& api_key, const Json& body) {
  net::HttpRequest http;
  http.method = "POST";
  // Without the trimming, a base that ends in "/" would give a double slash before "images".
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  http.url = base + "/images/generations";
  http.body = json::dumps_compact(body, false);
  http.timeout = std::chrono::minutes(10);
  http.headers.emplace_back("Content-Type", "application/json");
  http.headers.emplace_back("Authorization", "Bearer " + api_key);
  net::HttpResponse response;
  // Only transport failures are translated here. The ImageSourceError for an answer above the size
  // limit passes through unchanged.
  try {
    response = fetch_capped(http, MAX_IMAGE_SOURCE_ANSWER_BYTES);
  } catch (const net::HttpClientError& e) {
    // The service could not be reached: a failure of the OpenAI call without a status.
    throw OpenAiApiError(std::nullopt, e.timed_out() ? "Request timed out." : "Connection error.");
  }
  // Parsed before the status is looked at, because an error answer's JSON goes into the exception
  // too.
  Json answer = qv::json::parse_or_discarded(response.body);
  if (response.status < 200 || response.status >= 300) {
    // A 401 with a JSON body reads "Error code: 401 - {...}"; with any other body the text ends
    // after the number and the exception carries null in place of the JSON.
    std::string message = "Error code: " + std::to_string(response.status);
    if (!answer.is_discarded()) message += " - " + json::dumps_compact(answer, false);
    throw OpenAiApiError(static_cast<int>(response.status), message, answer.is_discarded() ? Json(nullptr) : answer);
  }
  if (answer.is_discarded() || !answer.is_object()) throw ImageSourceError("The image service answered something that is not JSON");
  // One branch is a member and the other a temporary, so the result is a copy whose life the
  // reference extends. A missing "data" becomes null and fails the array test below.
  const Json& data = answer.contains("data") ? answer["data"] : Json();
  if (!data.is_array() || data.empty() || !data[0].is_object()) throw ImageSourceError("The image service answered no image");
  return data[0];
}

// The item must be a JSON object, which first_generated_item has checked. A missing or non-string
// member gives empty text.
std::string text_member(const Json& item, const char* key) {
  if (item.contains(key) && item[key].is_string()) return item[key].get<std::string>();
  return {};
}

std::string openai_model_image(const std::string& model, const std::string& prompt, const std::filesystem::path& out,
                               const Json& extra) {
  const std::string key = core::settings::get("OPENAI_API_KEY").value_or("");
  // Checked before any request; the missing key is reported as an OpenAI failure without a status,
  // just like a lost connection.
  if (key.empty()) throw OpenAiApiError(std::nullopt, "OPENAI_API_KEY is not set");
  Json body{{"model", model}, {"prompt", prompt}, {"n", 1}};
  // Members in `extra` replace those of the same name set above. The size comes afterwards, so
  // `extra` cannot change it.
  for (const auto& [k, v] : extra.items()) body[k] = v;
  body["size"] = kImageSize;
  const Json item = first_generated_item(net::service_base_url(net::OPENAI_API, "https://api.openai.com/v1"), key, body);
  const std::string b64 = text_member(item, "b64_json");
  // An item with only a URL fails here: this path never downloads.
  if (b64.empty()) throw ImageSourceError("OpenAI answered no Base64 image");
  return write_generated_image(out, "png", decode_base64_image(b64)).string();
}

}  // namespace

std::string generate_image_openai_dalle3(const std::string& prompt, const std::filesystem::path& output_directory) {
  // The Base64 format is asked for by name, since openai_model_image rejects an answer without it.
  return openai_model_image("dall-e-3", prompt, output_directory,
                            Json{{"quality", setting_or("DALL_E_3_QUALITY", "standard")}, {"response_format", "b64_json"}});
}

std::string generate_image_openai_gpt_image_1_5(const std::string& prompt, const std::filesystem::path& output_directory) {
  // No response format is sent, so this relies on the model answering Base64 by itself.
  return openai_model_image("gpt-image-1.5", prompt, output_directory,
                            Json{{"quality", setting_or("GPT_IMAGE_1_5_QUALITY", "medium")}});
}

std::string generate_image_openai_compatible(const std::string& prompt, const std::filesystem::path& output_directory) {
  const std::string base = core::settings::get("OPENAI_COMPAT_IMAGE_BASE_URL").value_or("");
  const std::string key = core::settings::get("OPENAI_COMPAT_IMAGE_API_KEY").value_or("");
  const std::string model = core::settings::get("OPENAI_COMPAT_IMAGE_MODEL").value_or("");
  // One missing setting is enough to stop before any request; there is no default address or model
  // for this source.
  if (base.empty() || key.empty() || model.empty())
    throw ImageSourceError("OPENAI_COMPAT_IMAGE_BASE_URL, OPENAI_COMPAT_IMAGE_API_KEY and OPENAI_COMPAT_IMAGE_MODEL must be set.");
  // Neither quality nor a response format is sent, so the service chooses how to answer and both
  // forms are handled below, Base64 first.
  const Json item = first_generated_item(base, key, Json{{"model", model}, {"prompt", prompt}, {"n", 1}, {"size", kImageSize}});
  if (const std::string b64 = text_member(item, "b64_json"); !b64.empty())
    return write_generated_image(output_directory, "png", decode_base64_image(b64)).string();
  const std::string url = text_member(item, "url");
  if (url.empty()) throw ImageSourceError("OpenAI-compatible provider returned no image data");
  // The service's base address and key go along with the picture's URL. Any status but 200 is
  // thrown below, before a file is written, so an error page is not stored as an image.
  const ImageDownload download = download_image({url, base, key, std::chrono::seconds(120)});
  if (download.status != 200)
    throw ImageSourceError("Failed to download image from OpenAI-compatible provider: " + std::to_string(download.status));
  return write_generated_image(output_directory, "png", download.bytes).string();
}

}  // namespace qv::assets
