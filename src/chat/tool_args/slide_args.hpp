#pragma once
// Arguments of the tools that add, save, replace and delete whole slides.
#include <optional>
#include <string>

#include "chat/tool_args/strict_values.hpp"
#include "records/record.hpp"

namespace qv::chat {

struct AddNewSlideInput {
  std::optional<StrictInt> index;  // null appends
  static void describe(records::Describe<AddNewSlideInput>& d);
};

// saveSlide of template decks. `content` stays the text the model sent; it is known to read as
// a JSON object.
struct SaveSlideInput {
  std::string content;
  std::string layout_id;
  StrictInt index;
  StrictBool replace_old_slide_at_index;
  static void describe(records::Describe<SaveSlideInput>& d);
};

// saveSlide of smart decks: one slide's complete HTML.
struct SaveSmartSlideInput {
  std::string html;
  StrictInt index;
  StrictBool replace_old_slide_at_index;
  std::optional<std::string> speaker_note;
  std::optional<std::string> edit_prompt;
  static void describe(records::Describe<SaveSmartSlideInput>& d);
};

struct AddNewSlideLayoutInput {
  std::string content;
  std::string layout_id;
  StrictInt index;
  static void describe(records::Describe<AddNewSlideLayoutInput>& d);
};

// The same fields and checks as AddNewSlideLayoutInput, under its own record name.
struct UpdateSlideInput {
  std::string content;
  std::string layout_id;
  StrictInt index;
  static void describe(records::Describe<UpdateSlideInput>& d);
};

struct DeleteSlideInput {
  StrictInt index;
  static void describe(records::Describe<DeleteSlideInput>& d);
};

}  // namespace qv::chat
