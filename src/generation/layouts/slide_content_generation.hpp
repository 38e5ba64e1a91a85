#pragma once
// Slide content: one model call per slide that fills the picked layout's content schema and
// writes a speaker note. A layout without editable content gets {} and no call.
#include <optional>
#include <string>
#include <vector>

#include "ai/calls/disconnect_checker.hpp"
#include "llm/messages.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

inline constexpr std::string_view SPEAKER_NOTE_KEY = "__speaker_note__";

// The response schema of the content call for a layout content schema: asset URL keys removed
// everywhere, the root an object with a required speaker note of 100 to 500 characters, every
// array given items. None when the schema is not an object or has no properties left.
std::optional<Json> slide_content_response_schema(const Json& layout_schema);

struct SlideContentPromptInput {
  std::string outline_content;
  std::optional<std::string> language;
  std::optional<std::string> tone;
  std::optional<std::string> verbosity;
  std::optional<std::string> instructions;
  std::optional<Json> response_schema;
  std::optional<int> slide_number;
};

std::vector<llm::Message> slide_content_messages(const SlideContentPromptInput& input);

struct SlideContentRequest {
  const slides::SlideLayoutModel* layout = nullptr;
  std::string outline_content;
  std::optional<std::string> language;
  std::optional<std::string> tone;
  std::optional<std::string> verbosity;
  std::optional<std::string> instructions;
  std::optional<int> slide_number;
  ai::calls::DisconnectChecker disconnect_checker;
};

// The content object (speaker note included) after at most four passes, even when it still
// misses the schema; the mapped HTTP error on failure.
Json get_slide_content_from_type_and_outline(const SlideContentRequest& request);

}  // namespace qv::generation
