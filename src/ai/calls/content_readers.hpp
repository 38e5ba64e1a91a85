#pragma once
// Turning what a model answered into text or into one JSON object.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"

namespace qv::ai::calls {

// Text: itself. A list: its texts and the `text` of its parts concatenated; none when that is
// empty. An object: its `text` when that is text. Anything else: none.
std::optional<std::string> extract_text(const Json& content);
std::optional<std::string> extract_text(const llm::Content& content);
// The texts a message carries (system text, text parts, assistant texts), concatenated.
std::optional<std::string> extract_text(const llm::Message& message);

// An object as it is; otherwise the extracted text read leniently, when that gives an object.
std::optional<Json> extract_structured_content(const Json& content);
std::optional<Json> extract_structured_content(const llm::Content& content);

// The structured object as JSON text (non-ASCII kept), else the non-empty text, else none.
std::optional<std::string> serialize_structured_content(const llm::Content& content);

// The normalised content's texts concatenated; none when empty.
std::optional<std::string> message_content_to_text(const llm::Content& content);

}  // namespace qv::ai::calls
