/*
 * Talks to an Ollama server over HTTP: it settles the server's URL, lists the models installed
 * there and relays the progress of a model pull to a client as server-sent events. Listing
 * resolves the URL itself, while a pull uses the server text as given and only appends a path, so
 * it expects a URL already resolved. Listing reports failures by throwing an HTTP error; a pull
 * reports HTTP client failures and bad statuses as error events in the stream.
 */
#include "ai/ollama/ollama_client.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ai/ollama/ollama_catalog.hpp"
#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/stream.hpp"
#include "json/parse.hpp"

namespace qv::ai {

namespace net = core::net;

void OllamaModelStatus::describe(records::Describe<OllamaModelStatus>& d) {
  using R = OllamaModelStatus;
  d.name("OllamaModelStatus");
  d.field("name", &R::name);
  d.field("parameters", &R::parameters).default_null();
  d.field("size", &R::size).default_null();
  d.field("downloaded", &R::downloaded).default_null();
  d.field("status", &R::status);
  d.field("done", &R::done);
  d.field("error", &R::error).default_null();
}

namespace {

bool begins_with_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string connect_failure(const std::string& url) {
  return "Could not connect to Ollama at " + url +
         ". Make sure Ollama is running and reachable from Quorvalen. If Quorvalen runs in a container, use the "
         "container platform's alias for the host machine instead of the loopback address.";
}

// Prefers the size the server reports, upper-cased, and falls back to the tag in the name when
// that is missing, not a string or blank. An empty result means unknown, and the caller then
// leaves the field unset.
std::string parameters_of(const Json& model, const std::string& name) {
  if (model.contains("details") && model["details"].is_object()) {
    const Json& size = model["details"].value("parameter_size", Json());
    if (size.is_string()) {
      std::string text = util::utf8::strip(size.get<std::string>());
      if (!text.empty()) return util::utf8::ascii_upper(text);
    }
  }
  if (auto p = ollama_parameter_text(name)) return *p;
  if (const auto* entry = find_supported_ollama_model(util::utf8::ascii_lower(name))) {
    if (auto p = ollama_parameter_text(entry->value)) return *p;
  }
  return "";
}

// False once the client has gone.
bool send_event(web::StreamWriter& out, std::string_view name, const Json& data) {
  // The blank line ends the event. The data must stay on one line, since a raw line break inside
  // it would split the field.
  return out.write("event: " + std::string(name) + "\ndata: " + json::dumps_spaced(data) + "\n\n");
}

}  // namespace

// Takes the given URL, else the OLLAMA_URL setting, else the default. A given value that is blank
// counts as given: it skips the setting and goes straight to the default.
std::string resolve_ollama_url(const std::optional<std::string>& given) {
  std::string url = util::utf8::strip(given.value_or(core::settings::get("OLLAMA_URL").value_or("")));
  if (url.empty()) url = DEFAULT_OLLAMA_URL;
  // Stripping only clears the ends, so a line break or other control character inside the URL is
  // caught here.
  for (unsigned char c : url)
    if (c < 32) throw web::HttpError(400, "Invalid Ollama URL");
  if (!begins_with_scheme(url)) url = "http://" + url;
  const std::string scheme = util::utf8::ascii_lower(url.substr(0, url.find(':')));
  const std::string rest = url.substr(url.find(':') + 1);
  if ((scheme != "http" && scheme != "https") || !rest.starts_with("//") || rest.size() <= 2 || rest[2] == '/') {
    throw web::HttpError(400, "Invalid Ollama URL");
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  // With no slash left at the end, callers can append "/api/tags" without doubling it.
  return url;
}

// Throws 400 for a bad URL, 503 when the server cannot be reached or answers with something other
// than JSON, and 502 for JSON of the wrong shape. Other statuses than 200 are passed on as they
// are.
std::vector<OllamaModelStatus> list_available_ollama_models(const std::optional<std::string>& ollama_url,
                                                            const std::optional<std::string>& pinned_address) {
  const std::string server = resolve_ollama_url(ollama_url);
  net::HttpRequest request;
  request.url = server + "/api/tags";
  request.pinned_address = pinned_address;
  request.timeout = std::chrono::seconds(10);
  net::HttpResponse response;
  try {
    response = net::http_request(request);
  } catch (const net::HttpClientError&) {
    throw web::HttpError(503, connect_failure(server));
  }
  if (response.status == 403) throw web::HttpError(403, "Forbidden: Please check your Ollama Configuration");
  if (response.status != 200) {
    throw web::HttpError(static_cast<int>(response.status), "Failed to list Ollama models: " + std::to_string(response.status));
  }
  const Json body = qv::json::parse_or_discarded(response.body);
  if (body.is_discarded()) throw web::HttpError(503, connect_failure(server));
  if (!body.is_object() || !body.contains("models") || !body["models"].is_array()) {
    throw web::HttpError(502, "Ollama returned an invalid models response");
  }
  std::vector<OllamaModelStatus> models;
  for (const auto& item : body["models"]) {
    if (!item.is_object()) continue;
    std::string name;
    // "model" wins over "name"; an empty or non-string value counts as absent, and an entry with
    // neither is left out of the list.
    for (const char* key : {"model", "name"}) {
      const Json& v = item.value(key, Json());
      if (v.is_string() && !v.get<std::string>().empty()) {
        name = v.get<std::string>();
        break;
      }
    }
    if (name.empty()) continue;
    OllamaModelStatus status;
    status.name = name;
    if (std::string p = parameters_of(item, name); !p.empty()) status.parameters = p;
    const Json& size = item.value("size", Json());
    // A missing or non-integer size becomes 0 rather than null. The same number goes into
    // downloaded, so a listed model reads as complete.
    status.size = size.is_number_integer() ? size.get<long long>() : 0;
    status.downloaded = status.size;
    status.status = "pulled";
    status.done = true;
    models.push_back(std::move(status));
  }
  return models;
}

// Divides by 1024 per unit and keeps one decimal: 1536 gives "1.5KB", while 1023 stays "1023B".
std::string format_ollama_model_size(std::optional<long long> size) {
  if (!size) return "Unknown size";
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(*size);
  int unit = 0;
  // Stopping at unit 4 keeps the index inside the five names, so larger sizes are still shown in
  // TB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return std::to_string(*size) + "B";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%s", value, kUnits[unit]);
  return buf;
}

// Blocks until the transfer ends. Ollama answers with one JSON object per line, and each one
// understood becomes an event on out.
void pull_ollama_model(const std::string& model_name, const std::string& server, web::StreamWriter& out,
                       const std::optional<std::string>& pinned_address) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = server + "/api/pull";
  request.pinned_address = pinned_address;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = Json{{"name", model_name}, {"stream", true}, {"insecure", false}}.dump();
  request.timeout = std::chrono::hours(24 * 365);  // a pull takes as long as it takes
  // Ties the transfer to the client that asked for it. The callback holds out by reference, so out
  // has to outlive the request.
  request.cancelled = [&out] { return out.disconnected(); };
  long status = 0;
  std::string error_body, pending;
  bool finished = false;
  // Returns false to stop the transfer, either after a final event or because the client has gone.
  // Setting finished marks the first case, which the code after the stream relies on. Blank lines
  // and lines that are not JSON objects are skipped.
  auto handle_line = [&](std::string_view raw) {
    const std::string line = util::utf8::strip(raw);
    if (line.empty()) return true;
    const Json event = qv::json::parse_or_discarded(line);
    if (event.is_discarded() || !event.is_object()) return true;
    const Json& error = event.value("error", Json());
    // Checked before the status, so a line carrying both ends the pull as an error.
    if (error.is_string() && !error.get<std::string>().empty()) {
      send_event(out, "error", Json{{"detail", error}});
      finished = true;
      return false;
    }
    const std::string state = event.value("status", Json()).is_string() ? event["status"].get<std::string>() : "";
    if (state == "success") {
      send_event(out, "response", Json{{"type", "complete"}, {"status", "success"}, {"model", model_name}});
      finished = true;
      return false;
    }
    const Json& total = event.value("total", Json());
    const Json& completed = event.value("completed", Json());
    // A total of 0 would divide by zero, so such a line is sent as a plain status event instead.
    if (total.is_number() && total.get<double>() != 0 && completed.is_number()) {
      // Rounds to one decimal: 1000 of 3000 is 33.33, scaled to 333.3, rounded to 333 and divided
      // back to 33.3.
      const double progress = std::round(completed.get<double>() / total.get<double>() * 100 * 10) / 10;
      return send_event(out, "response", Json{{"type", "progress"}, {"status", state}, {"total", total},
                                               {"completed", completed}, {"progress", progress}});
    }
    return send_event(out, "response", Json{{"type", "status"}, {"status", state}});
  };
  try {
    net::http_stream(
        request, [&](const net::HttpResponse& r) { status = r.status; return true; },
        [&](std::string_view chunk) {
          // The body of a failed request is gathered whole to serve as the error detail, not read
          // as progress lines.
          if (status != 200) {
            error_body.append(chunk);
            return true;
          }
          // A chunk can end in the middle of a line. Whole lines are handled and removed, and the
          // rest waits in pending for the next chunk.
          pending.append(chunk);
          for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!handle_line(line)) return false;
          }
          return true;
        });
    if (status != 200) {
      send_event(out, "error", Json{{"detail", error_body.empty() ? std::string("Pull failed") : error_body}});
      return;
    }
    // The last line may come without a line break. It is skipped once finished is set, so nothing
    // follows a final event.
    if (!finished && !pending.empty()) handle_line(pending);
  } catch (const net::HttpClientError& e) {
    if (finished || out.disconnected()) return;  // we stopped the transfer ourselves
    spdlog::error("Ollama pull error: {}", e.what());
    send_event(out, "error", Json{{"detail", "Could not connect to Ollama at " + server}});
  }
}

}  // namespace qv::ai
