#pragma once
// Arguments of the tools without arguments and of the outline tools of template decks.
#include <optional>
#include <string>

#include "chat/tool_args/strict_values.hpp"
#include "records/record.hpp"

namespace qv::chat {

// getAvailableLayouts, getTemplateSummary, getPresentationTheme: any key fails.
struct NoArgsInput {
  static void describe(records::Describe<NoArgsInput>& d);
};

struct AddOutlineInput {
  std::string content;
  std::optional<StrictInt> index;  // null appends
  static void describe(records::Describe<AddOutlineInput>& d);
};

struct UpdateOutlineInput {
  StrictInt index;
  std::string content;
  static void describe(records::Describe<UpdateOutlineInput>& d);
};

struct DeleteOutlineInput {
  StrictInt index;
  static void describe(records::Describe<DeleteOutlineInput>& d);
};

}  // namespace qv::chat
