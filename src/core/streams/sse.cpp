/*
 * Turns the typed events into frame text in two steps: to_response builds a JSON object with
 * "type" put in first, and SSEResponse::from_object writes it as the data of a "response" frame.
 * SSEResponse::to_string then lays out the lines. Error events can also take their optional fields
 * from a loose JSON object before that.
 */
#include "core/streams/sse.hpp"

#include "json/writers.hpp"
#include "records/record.hpp"

namespace qv::core {
namespace {

// Reads one optional field; a value of the wrong type leaves the field as it was.
template <class T>
void read_field(const Json& fields, std::string_view name, std::optional<T>& field) {
  auto it = fields.find(name);
  if (it == fields.end()) return;
  try {
    // parse throws before the assignment happens, so a bad value leaves the earlier one in place
    // and the remaining fields are still read.
    field = records::parse<std::optional<T>>(*it);
  } catch (const records::ValidationError&) {
  }
}

// An empty optional leaves the member out of the object instead of writing null.
template <class T>
void put_field(Json& object, const char* name, const std::optional<T>& field) {
  if (field) object[name] = *field;
}

}  // namespace

SSEResponse SSEResponse::from_object(const Json& object) {
  return SSEResponse{std::string(SSE_EVENT_NAME), json::dumps_spaced(object, /*ensure_ascii=*/true)};
}

// Writes data as a single line without splitting it, so event and data must hold no raw line
// breaks. from_object meets this because JSON escapes them. The 16 extra bytes are the fixed text:
// 7 for "event: ", 7 for the line break and "data: ", 2 for the closing breaks.
std::string SSEResponse::to_string() const {
  std::string out;
  out.reserve(event.size() + data.size() + 16);
  out += "event: ";
  out += event;
  out += "\ndata: ";
  out += data;
  out += "\n\n";
  return out;
}

SSEResponse SSEStatusResponse::to_response() const {
  Json object = Json::object();
  object["type"] = "status";
  object["status"] = status;
  return SSEResponse::from_object(object);
}

SSEResponse SSETraceResponse::to_response() const {
  Json object = Json::object();
  object["type"] = "trace";
  object["trace"] = trace;
  return SSEResponse::from_object(object);
}

// Anything but an object, null included, changes nothing.
void SSEErrorResponse::set_fields(const Json& fields) {
  if (!fields.is_object()) return;
  read_field(fields, "source", source);
  read_field(fields, "status_code", status_code);
  read_field(fields, "error_type", error_type);
  read_field(fields, "retryable", retryable);
  read_field(fields, "completed_slides", completed_slides);
  read_field(fields, "total_slides", total_slides);
}

SSEResponse SSEErrorResponse::to_response() const {
  Json object = Json::object();
  object["type"] = "error";
  object["detail"] = detail;
  put_field(object, "source", source);
  put_field(object, "status_code", status_code);
  put_field(object, "error_type", error_type);
  put_field(object, "retryable", retryable);
  put_field(object, "completed_slides", completed_slides);
  put_field(object, "total_slides", total_slides);
  return SSEResponse::from_object(object);
}

// With key "chat" the data is {"type": "complete", "chat": ...}.
SSEResponse SSECompleteResponse::to_response() const {
  Json object = Json::object();
  object["type"] = "complete";
  // A key of "type" would overwrite the event type in place and keep it first; the event's
  // own type wins.
  if (key != "type") object[key] = value;
  return SSEResponse::from_object(object);
}

}  // namespace qv::core
