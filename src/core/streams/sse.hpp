#pragma once
// Event-stream frames and the typed events the system's event streams are built from.
//
// A frame is exactly "event: <event>\n" "data: <data>\n\n" — no id, retry or comment lines and
// no carriage returns. The typed events all use the event name "response" and carry one JSON
// object whose first member is "type", written with ", " / ": " and every non-ASCII character
// escaped, so the data never holds a raw line break and the frame is plain ASCII.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::core {

inline constexpr std::string_view SSE_MEDIA_TYPE = "text/event-stream";
inline constexpr std::string_view SSE_EVENT_NAME = "response";

struct SSEResponse {
  std::string event;
  std::string data;

  // A frame with the event name "response" whose data is `object` in the frame's JSON form.
  // Writers with event types of their own ("chunk", "fonts", ...) build their frames this way.
  static SSEResponse from_object(const Json& object);

  std::string to_string() const;
};

struct SSEStatusResponse {
  std::string status;

  SSEResponse to_response() const;
  std::string to_string() const { return to_response().to_string(); }
};

struct SSETraceResponse {
  Json trace;

  SSEResponse to_response() const;
  std::string to_string() const { return to_response().to_string(); }
};

struct SSEErrorResponse {
  std::string detail;
  std::optional<std::string> source;
  std::optional<long long> status_code;
  std::optional<std::string> error_type;
  std::optional<bool> retryable;
  std::optional<long long> completed_slides;
  std::optional<long long> total_slides;

  // Sets the optional fields named in `fields` (an object). Members that are not optional
  // fields of this record are ignored, and so is a value that does not read as the field's type
  // (with the records' lax reading: "5" and 5.0 are integers); null clears a field.
  void set_fields(const Json& fields);

  SSEResponse to_response() const;
  std::string to_string() const { return to_response().to_string(); }
};

struct SSECompleteResponse {
  std::string key;  // the member that holds `value`, e.g. "presentation" or "chat"
  Json value;

  SSEResponse to_response() const;
  std::string to_string() const { return to_response().to_string(); }
};

}  // namespace qv::core
