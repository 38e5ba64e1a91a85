/*
 * Renders a prompt held as data into plain text; every piece brings its own leading line breaks,
 * so the result ends without one.
 */
#include "template_creation/source_slide/sectioned_prompt.hpp"
#include "util/concat.hpp"

namespace qv::template_creation {

std::string render_sectioned_prompt(const SectionedPrompt& prompt) {
  std::string text = prompt.task;
  for (const auto& section : prompt.sections) {
    text += util::concat("\n\n# ", section.title);
    // Numbering restarts at 1 in each numbered section.
    for (size_t i = 0; i < section.rules.size(); ++i)
      text += util::concat("\n", section.numbered ? std::to_string(i + 1) + ". " : std::string("- "), section.rules[i]);
  }
  return text;
}

}  // namespace qv::template_creation
