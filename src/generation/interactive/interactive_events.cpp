/*
 * Turns statuses, chunks, errors, slides and finished decks into event text; the functions return
 * strings and send nothing, so the caller decides when to emit.
 */
#include "generation/interactive/interactive_events.hpp"

#include <nlohmann/json.hpp>

#include "core/streams/sse.hpp"

namespace qv::generation {

std::string status_event(std::string_view status) { return core::SSEStatusResponse{std::string(status)}.to_string(); }

std::string chunk_event(std::string_view chunk) {
  // The chunk is copied into the object, so the caller's buffer need not outlive the call.
  Json object = Json::object();
  object["type"] = "chunk";
  object["chunk"] = std::string(chunk);
  return core::SSEResponse::from_object(object).to_string();
}

std::string error_event(std::string_view detail) {
  core::SSEErrorResponse error;
  error.detail = std::string(detail);
  return error.to_string();
}

std::string presentation_complete_event(const Json& presentation) {
  return core::SSECompleteResponse{"presentation", presentation}.to_string();
}

// The index goes out as the caller counts it, with no range check, and slide and warnings are
// passed through unchanged.
std::string slide_assets_event(long long slide_index, const Json& slide, const Json& warnings) {
  Json object = Json::object();
  object["type"] = "slide_assets";
  object["slide_index"] = slide_index;
  object["slide"] = slide;
  object["warnings"] = warnings;
  return core::SSEResponse::from_object(object).to_string();
}

}  // namespace qv::generation
