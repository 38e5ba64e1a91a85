#pragma once
// Arguments of the toolbar-style element update (updateSlideElement): new content for one
// element (text, list items, a table cell or table, a chart, a vector, an infographic) and style
// patches. Models tend to write the patch keys flat (chartType, fontSize, textAlign, fillColor,
// ...); they are folded into their nested records before validation.
#include <optional>
#include <string>
#include <vector>

#include "chat/tool_args/element_content_args.hpp"
#include "chat/tool_args/element_style_args.hpp"
#include "chat/tool_args/strict_values.hpp"
#include "records/record.hpp"

namespace qv::chat {

struct UpdateSlideElementInput {
  StrictInt index;
  std::string element_path;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> items;
  std::optional<SlideElementTableCellInput> table_cell;
  std::optional<SlideElementChartInput> chart;
  std::optional<SlideElementVectorInput> vector;
  std::optional<SlideElementInfographicInput> infographic;
  std::optional<SlideElementTableInput> table;
  std::optional<std::string> element;  // JSON text of an element patch
  std::optional<SlideElementFontInput> font;
  std::optional<SlideElementAlignmentInput> alignment;
  std::optional<SlideElementFillInput> fill;
  std::optional<SlideElementStrokeInput> stroke;
  std::optional<std::string> color;
  std::optional<StrictNumber> opacity;
  std::optional<SlideElementPositionInput> position;
  std::optional<SlideElementSizeInput> size;
  static void describe(records::Describe<UpdateSlideElementInput>& d);
};

// The folding of flat patch keys, in order: chart keys into a new `chart` (only when no `chart`
// is given), font keys into `font`, alignment keys into `alignment`, fill keys into `fill` and
// stroke keys into `stroke`, each only while the nested key is not set there. Keys left over
// fail later as unknown keys. Anything but an object is returned as it is.
Json fold_update_element_payload(const Json& input);

}  // namespace qv::chat
