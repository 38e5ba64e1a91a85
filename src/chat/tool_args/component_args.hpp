/*
 * Holds the typed form of the tool arguments, one struct per argument shape, each with a static
 * describe that links its members to the schema. A std::optional member stands for an argument
 * that may be null, and an empty one must be told apart from zero or empty text. Elements and
 * components stay as unparsed JSON text, while infographic data is already a JSON object.
 */
#pragma once
// Arguments of the tools that add, change and delete components and elements of a slide UI tree,
// and of addInfographic.
#include <optional>
#include <string>
#include <vector>

#include "chat/tool_args/element_style_args.hpp"
#include "chat/tool_args/strict_values.hpp"
#include "chat/tool_args/text_choice.hpp"
#include "records/record.hpp"
#include "slides/slide_enums.hpp"

namespace qv::chat {

struct DeleteSlideElementInput {
  StrictInt index;
  std::string element_path;
  static void describe(records::Describe<DeleteSlideElementInput>& d);
};

struct DeleteSlideComponentInput {
  // A plain member rather than an optional one: a deletion has no default slide to fall back on.
  StrictInt index;
  std::string component_id;
  static void describe(records::Describe<DeleteSlideComponentInput>& d);
};

struct AddElementInput {
  StrictInt index;
  std::string element;  // JSON text of one element
  std::optional<std::string> component_id;
  std::optional<StrictInt> insert_index;
  static void describe(records::Describe<AddElementInput>& d);
};

// addComponent and createComponent.
struct AddSlideComponentInput {
  StrictInt index;
  std::string component;  // JSON text of one component
  // Names the reusable block the component was adapted from; empty when there is none.
  std::optional<std::string> source_block_id;
  std::optional<StrictInt> insert_index;
  static void describe(records::Describe<AddSlideComponentInput>& d);
};

using ComponentActionChoice =
    TextChoice<"update", "group", "ungroup", "duplicate", "bring-to-front", "bring-forward", "send-backward",
               "send-to-back", "bringToFront", "bringForward", "sendBackward", "sendToBack">;

struct UpdateComponentInput {
  StrictInt index;
  std::string component_id;
  // Layer actions come in two spellings, such as "bring-to-front" and "bringToFront", which are
  // separate choices, so code that compares the action must cover both.
  std::optional<ComponentActionChoice> action;
  std::optional<std::vector<std::string>> component_ids;
  std::optional<SlideElementPositionInput> position;
  std::optional<SlideElementSizeInput> size;
  std::optional<std::string> component;  // JSON text of a replacement component
  static void describe(records::Describe<UpdateComponentInput>& d);
};

struct AddInfographicInput {
  // The braces value-initialise the enum, so it is not indeterminate before a type has been read.
  slides::InfographicType infographic_type{};
  TextChoice<"existing_slide", "new_slide"> target;
  // Whether it may be empty depends on target, a rule kept by the check in describe and not by
  // this type.
  std::optional<StrictInt> slide_index;
  JsonObject data;
  std::optional<SlideElementPositionInput> position;
  std::optional<SlideElementSizeInput> size;
  std::optional<std::vector<std::string>> colors;
  std::optional<std::string> text_color;
  std::optional<std::string> component_id;
  std::optional<StrictInt> insert_index;
  static void describe(records::Describe<AddInfographicInput>& d);
};

}  // namespace qv::chat
