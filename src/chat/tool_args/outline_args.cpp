/*
 * Describes the arguments of the outline tools and of the tools that take none. Adding an item has
 * a nullable index and so uses openai_strict_schema_model; the other records have no nullable
 * member and use strict_schema_model.
 */
#include "chat/tool_args/outline_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"
#include "core/records/presentation_records.hpp"

namespace qv::chat {

namespace {

// Built from the core setting when describe runs, so the text given to the model follows that
// value and no number is repeated here.
std::string word_limit_text() {
  return "Keep it within " + std::to_string(core::max_outline_content_words()) + " words.";
}

}  // namespace

void NoArgsInput::describe(records::Describe<NoArgsInput>& d) {
  d.name("NoArgsInput");
  // No fields follow, and the strict mode is what makes a stray key fail.
  strict_schema_model(d);
}

void AddOutlineInput::describe(records::Describe<AddOutlineInput>& d) {
  d.name("AddOutlineInput");
  openai_strict_schema_model(d);
  // The word limit appears only in the description; the bound set on the field is the length of
  // 20000.
  d.field("content", &AddOutlineInput::content)
      .min_length(1)
      .max_length(20000)
      .description("Markdown content of the new outline item. " + word_limit_text());
  // Index 0 inserts at the front, so null, not 0, is the way to leave the position open.
  d.field("index", &AddOutlineInput::index)
      .ge(0)
      .le(1000)
      .description("Zero-based insert index. Use null to append to the end.");
}

void UpdateOutlineInput::describe(records::Describe<UpdateOutlineInput>& d) {
  d.name("UpdateOutlineInput");
  strict_schema_model(d);
  d.field("index", &UpdateOutlineInput::index).ge(0).le(1000).description("Zero-based index of the outline item.");
  d.field("content", &UpdateOutlineInput::content)
      .min_length(1)
      .max_length(20000)
      .description("Replacement Markdown content of this outline item. " + word_limit_text());
}

void DeleteOutlineInput::describe(records::Describe<DeleteOutlineInput>& d) {
  d.name("DeleteOutlineInput");
  strict_schema_model(d);
  d.field("index", &DeleteOutlineInput::index).ge(0).le(1000).description("Zero-based index of the outline item.");
}

}  // namespace qv::chat
