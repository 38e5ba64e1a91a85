/*
 * Flattens a model's answer, in whichever form it came, into text parts, and joins those parts
 * into one string without separators.
 */
#include "llm/messages.hpp"

namespace qv::llm {

std::vector<TextPart> normalize_content(const Content& content) {
  std::vector<TextPart> parts;
  if (const auto* text = std::get_if<std::string>(&content)) {
    // An empty lone text gives no part, while an empty text inside a list keeps its part.
    if (!text->empty()) parts.push_back({*text});
  } else if (const auto* items = std::get_if<std::vector<ContentItem>>(&content)) {
    for (const auto& item : *items) {
      if (const auto* s = std::get_if<std::string>(&item))
        parts.push_back({*s});
      else
        parts.push_back(std::get<TextPart>(item));
    }
  }
  return parts;
}

std::string content_text(const Content& content) {
  std::string out;
  for (const auto& part : normalize_content(content)) out += part.text;
  return out;
}

}  // namespace qv::llm
