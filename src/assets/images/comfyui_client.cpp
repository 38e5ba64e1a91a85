/*
 * Drives one image generation on a ComfyUI server from settings to a stored file. The workflow
 * text is parsed, given the prompt and new seeds, and posted; the id that comes back is then used
 * to poll the history, and the finished history tells which image to fetch. Each step needs the
 * result of the one before, and failures leave as exceptions. Only a run that finished without an
 * image gives an empty path.
 */
#include "assets/images/comfyui_client.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "assets/images/comfyui_workflow.hpp"
#include "assets/images/image_download.hpp"
#include "assets/images/image_files.hpp"
#include "assets/images/image_log.hpp"
#include "assets/images/image_source_http.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "core/ids/uuid_text.hpp"
#include "json/writers.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::assets {

namespace net = core::net;
using Clock = std::chrono::steady_clock;

namespace {

// History answers list a run's outputs; they are small.
constexpr std::size_t kMaxHistoryBytes = 16u * 1024 * 1024;

// Queues the workflow and returns the id under which its history is found. `url` must come without
// a trailing slash, as "/prompt" is simply appended.
std::string submit(const std::string& url, const Json& workflow, const ComfyUiTimings& timings) {
  net::HttpRequest http;
  http.method = "POST";
  http.url = url + "/prompt";
  http.body = json::dumps_compact(Json{{"prompt", workflow}, {"client_id", core::new_uuid()}}, false);
  http.timeout = timings.submit_timeout;
  http.headers.emplace_back("Content-Type", "application/json");
  const net::HttpResponse response = fetch_capped(http, kMaxHistoryBytes);
  if (response.status != 200) throw ImageSourceError("Failed to submit workflow to ComfyUI: " + answer_text(response));
  // A body that is not JSON gives a value that is no object, so it ends in the same "No prompt_id"
  // error as an answer lacking the field.
  const Json answer = qv::json::parse_or_discarded(response.body);
  std::string id;
  if (answer.is_object() && answer.contains("prompt_id")) {
    // A numeric id is taken as its JSON text, so 42 becomes "42" and can serve as a path segment
    // and as a key in the history.
    const Json& value = answer["prompt_id"];
    if (value.is_string()) id = value.get<std::string>();
    else if (value.is_number()) id = value.dump();
  }
  if (id.empty()) throw ImageSourceError("No prompt_id returned from ComfyUI");
  return id;
}

// The file name's extension ("png" when it has none), kept only when it is a plain word so
// that a name from the server cannot shape the stored path.
std::string extension_of(const std::string& filename) {
  // Only the part after the last dot counts: "a.tar.gz" gives "gz", while "a." and "a.p/g" fall
  // back to "png".
  const auto dot = filename.rfind('.');
  if (dot == std::string::npos) return "png";
  std::string ext = filename.substr(dot + 1);
  const bool plain = !ext.empty() && ext.size() <= 10 &&
                     std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  return plain ? ext : "png";
}

// Missing and null fields both read as "", and other non-string values as their JSON text, so an
// error given as an object still appears in the message.
std::string field_text(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return {};
  const Json& v = object[key];
  return v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
}

}  // namespace

Json _wait_for_comfyui_completion(const std::string& url, const std::string& prompt_id, const ComfyUiTimings& timings) {
  const auto started = Clock::now();
  const long limit_seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(timings.overall_limit).count());
  while (true) {
    const auto elapsed = Clock::now() - started;
    // The limit is tested once per round, before the sleep, so a run can outlast it by one poll
    // interval and one request. The first request also waits a full interval.
    if (elapsed > timings.overall_limit)
      throw ImageSourceError("ComfyUI workflow timed out after " + std::to_string(limit_seconds) + " seconds");
    std::this_thread::sleep_for(timings.poll_interval);
    net::HttpRequest http;
    http.url = url + "/history/" + web::percent_encode(prompt_id, "");
    http.timeout = timings.poll_timeout;
    const net::HttpResponse response = fetch_capped(http, kMaxHistoryBytes);
    // Another status, an unreadable body or a history without this id is not a failure; the loop
    // just polls again until the limit is reached.
    if (response.status == 200) {
      const Json history = qv::json::parse_or_discarded(response.body);
      if (history.is_object() && history.contains(prompt_id) && history[prompt_id].is_object()) {
        const Json& entry = history[prompt_id];
        if (entry.contains("status") && entry["status"].is_object()) {
          const Json& status = entry["status"];
          // Only the JSON value true counts as completed. It is tested before "error", so a
          // completed run is returned even if its status also carries an error field.
          if (status.contains("completed") && status["completed"] == true) return history;
          if (status.contains("error")) throw ImageSourceError("ComfyUI workflow error: " + field_text(status, "error"));
        }
        // Covers entries whose status says neither completed nor error, or that have no status
        // object: outputs that are not empty count as finished.
        if (entry.contains("outputs") && !entry["outputs"].is_null() && !entry["outputs"].empty()) return history;
      }
    }
    print_image_line("Waiting for ComfyUI workflow... (" +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + "s)");
  }
}

std::optional<std::string> _download_comfyui_image(const std::string& url, const std::string& prompt_id, const Json& history,
                                                   const std::filesystem::path& output_directory,
                                                   const ComfyUiTimings& timings) {
  // Looking up a key in a const Json requires that it exists, which is why each lookup here
  // follows a contains test.
  if (!history.is_object() || !history.contains(prompt_id)) throw ImageSourceError("Prompt ID not found in status data");
  const Json& entry = history[prompt_id];
  if (!entry.is_object() || !entry.contains("outputs") || !entry["outputs"].is_object() || entry["outputs"].empty())
    throw ImageSourceError("No outputs found in ComfyUI response");
  for (const auto& [node_id, output] : entry["outputs"].items()) {
    // Nodes that produced something other than an image list are passed over, so the search goes
    // on to the next node.
    if (!output.is_object() || !output.contains("images") || !output["images"].is_array()) continue;
    for (const Json& image : output["images"]) {
      if (!image.is_object()) continue;
      const std::string filename = field_text(image, "filename");
      const std::string subfolder = field_text(image, "subfolder");
      std::string view = "/view?filename=" + web::percent_encode(filename, "") + "&type=output";
      if (!subfolder.empty()) view += "&subfolder=" + web::percent_encode(subfolder, "");
      // Joined to the whole configured address: a ComfyUI behind a path prefix serves its
      // images under that prefix, not at the host's root.
      const ImageDownload download = download_image({url + view, url, std::nullopt, timings.download_timeout});
      // A refused download ends the whole call; later images are not tried in its place.
      if (download.status != 200) throw ImageSourceError("Failed to download image: " + std::to_string(download.status));
      // Of the server's file name only the checked extension is passed on, so its other parts have
      // no influence on where the image is stored.
      const std::string path = write_generated_image(output_directory, extension_of(filename), download.bytes).string();
      print_image_line("Downloaded image from ComfyUI: " + path);
      return path;
    }
  }
  return std::nullopt;
}

std::string generate_image_comfyui(const std::string& prompt, const std::filesystem::path& output_directory,
                                   const ComfyUiTimings& timings) {
  // Trailing slashes are removed further down, so an address ending in "/comfy//" becomes "/comfy"
  // and the joined paths contain a single slash.
  std::string url = core::settings::get("COMFYUI_URL").value_or("");
  if (url.empty()) throw ImageSourceError("COMFYUI_URL environment variable is not set");
  const std::string workflow_text = core::settings::get("COMFYUI_WORKFLOW").value_or("");
  if (workflow_text.empty())
    throw ImageSourceError("COMFYUI_WORKFLOW environment variable is not set. Please provide a ComfyUI workflow JSON.");
  while (!url.empty() && url.back() == '/') url.pop_back();

  Json workflow;
  try {
    workflow = qv::json::parse(workflow_text);
  } catch (const Json::parse_error& e) {
    throw ImageSourceError(std::string("Invalid workflow JSON: ") + e.what());
  }
  // Both edits change the parsed copy before it is sent. A workflow without a usable prompt node
  // throws here, so nothing has been queued on the server by then.
  _inject_prompt_into_workflow(workflow, prompt);
  if (const std::size_t seeds = _inject_random_seeds_into_workflow(workflow); seeds > 0)
    print_image_line("Randomized " + std::to_string(seeds) + " ComfyUI seed input(s) before submission");

  const std::string prompt_id = submit(url, workflow, timings);
  print_image_line("ComfyUI workflow submitted. Prompt ID: " + prompt_id);
  const Json history = _wait_for_comfyui_completion(url, prompt_id, timings);
  // A finished run without an image arrives as nullopt and is handed on as "".
  return _download_comfyui_image(url, prompt_id, history, output_directory, timings).value_or("");
}

}  // namespace qv::assets
