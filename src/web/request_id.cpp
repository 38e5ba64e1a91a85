/*
 * Gives a request one random id and puts it on a failed answer and in the log line for it.
 * Request::id() keeps the first id it makes, so header, body and log agree.
 */
#include "web/request_id.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "json/writers.hpp"
#include "util/crypto.hpp"
#include "web/log.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::web {

std::string new_request_id() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  for (const char byte : util::crypto::random_bytes(8)) {
    // Without the cast a byte above 0x7F could be negative and index outside HEX; 0xA7 gives "a7".
    const auto b = static_cast<unsigned char>(byte);
    id.push_back(HEX[b >> 4]);
    id.push_back(HEX[b & 0xF]);
  }
  return id;
}

const std::string& Request::id() const {
  if (id_.empty()) id_ = new_request_id();
  return id_;
}

void mark_server_failure(const Request& request, Response& response) {
  if (response.status < 500 || response.abandoned) return;
  const std::string& id = request.id();
  response.set_header("x-request-id", id);
  std::string detail;
  const auto type = response.header("content-type");
  if (response.kind == Response::Kind::Body && type && type->starts_with("application/json")) {
    Json body = qv::json::parse_or_discarded(response.body);
    // Only a JSON object with a detail is rewritten; other bodies stay as they are and carry the
    // id in the header alone.
    if (body.is_object() && body.contains("detail")) {
      const Json& d = body["detail"];
      // A string is logged without its JSON quotes, other values as JSON text.
      detail = d.is_string() ? d.get<std::string>() : d.dump();
      body["request_id"] = id;
      response.body = qv::json::dumps_compact(body, /*ensure_ascii=*/false);
    }
  }
  // A 503 is a state that passes (busy, stopping), not a fault: a warning, not an error.
  web_log().log(response.status == 503 ? spdlog::level::warn : spdlog::level::err, "Answered {} to {} {} (request id {}){}{}",
                response.status, request.method, request.path, id, detail.empty() ? "" : ": ", detail);
}

}  // namespace qv::web
