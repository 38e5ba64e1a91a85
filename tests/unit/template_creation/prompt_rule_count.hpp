#pragma once
// The number of rule lines under one "# heading" section of a system prompt.
#include <algorithm>
#include <string>

namespace qv::template_creation::testing_prompts {

inline size_t rule_count(const std::string& prompt, const std::string& heading) {
  const size_t start = prompt.find("# " + heading + "\n");
  if (start == std::string::npos) return 0;
  const size_t end = prompt.find("\n\n#", start);
  const std::string section = prompt.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return static_cast<size_t>(std::count(section.begin(), section.end(), '\n'));
}

}  // namespace qv::template_creation::testing_prompts
