/*
 * Names each kind of stream event; a kind added to StreamEvent will not compile until Name can
 * take it.
 */
#include "llm/generation.hpp"

namespace qv::llm {

std::string_view event_type(const StreamEvent& event) {
  struct Name {
    std::string_view operator()(const ContentEvent&) const { return "content"; }
    std::string_view operator()(const ThinkingEvent&) const { return "thinking"; }
    std::string_view operator()(const CompletionEvent&) const { return "completion"; }
  };
  return std::visit(Name{}, event);
}

}  // namespace qv::llm
