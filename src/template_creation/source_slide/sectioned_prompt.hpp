#pragma once
// The fixed system prompts of the vision passes: a one-sentence task, then sections headed by
// "# {title}" with numbered steps or "- " rules. Kept as data so each section's rules can be
// read, counted and checked on their own.
#include <string>
#include <vector>

namespace qv::template_creation {

struct PromptSection {
  std::string title;  // ends in a colon, e.g. "Steps:"
  bool numbered = false;
  std::vector<std::string> rules;
};

struct SectionedPrompt {
  std::string task;
  std::vector<PromptSection> sections;
};

// The task, a blank line, then each section as "# {title}" and its rules, sections separated
// by blank lines.
std::string render_sectioned_prompt(const SectionedPrompt& prompt);

}  // namespace qv::template_creation
