#pragma once
// Nested argument records of element edits: a position, a size and the toolbar-style patches
// (font, alignment, fill, stroke). Every field of a patch is nullable: null means "leave as is".
#include <optional>
#include <string>
#include <vector>

#include "chat/tool_args/strict_values.hpp"
#include "chat/tool_args/text_choice.hpp"
#include "records/record.hpp"

namespace qv::chat {

struct SlideElementPositionInput {
  StrictNumber x, y;
  static void describe(records::Describe<SlideElementPositionInput>& d);
};

struct SlideElementSizeInput {
  StrictNumber width, height;
  static void describe(records::Describe<SlideElementSizeInput>& d);
};

struct SlideElementFontInput {
  std::optional<std::string> family;
  std::optional<StrictNumber> size;
  std::optional<std::string> color;
  std::optional<StrictBool> bold, italic, underline;
  std::optional<StrictNumber> line_height;
  std::optional<StrictNumber> letter_spacing;
  std::optional<TextChoice<"word", "char", "none">> wrap;
  std::optional<StrictNumber> opacity;
  static void describe(records::Describe<SlideElementFontInput>& d);
};

struct SlideElementAlignmentInput {
  std::optional<TextChoice<"left", "center", "right", "justify">> horizontal;
  std::optional<TextChoice<"top", "middle", "bottom">> vertical;
  static void describe(records::Describe<SlideElementAlignmentInput>& d);
};

struct SlideElementFillInput {
  std::optional<std::string> color;
  std::optional<StrictNumber> opacity;
  static void describe(records::Describe<SlideElementFillInput>& d);
};

struct SlideElementStrokeInput {
  std::optional<std::string> color;
  std::optional<StrictNumber> opacity;
  std::optional<StrictNumber> width;
  std::optional<std::vector<StrictNumber>> dash;
  static void describe(records::Describe<SlideElementStrokeInput>& d);
};

// The font patch's other spellings moved to their fields (fontFamily -> family, fontSize ->
// size, textColor -> color, line-height -> lineHeight, ...), each only while its field is not
// given; a spelling left over fails as an unknown key.
Json normalize_font_input_aliases(const Json& input);

}  // namespace qv::chat
