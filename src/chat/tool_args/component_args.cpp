/*
 * Declares how the arguments of the component, element and infographic tools are named, bounded
 * and explained to the model. Each describe function sets the record's name and schema mode first,
 * then ties every struct member to a field with its limits. The two delete records, which have no
 * optional members, use the plain strict mode; the records with optional members use the OpenAI
 * strict mode, and their help texts ask for null where a value is left out. Only the infographic
 * record adds a check across fields.
 */
#include "chat/tool_args/component_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

namespace {
// Shared so that the tools explain the slide index in the same words.
constexpr const char* kSlideIndexDescription = "Zero-based slide index.";
}  // namespace

void DeleteSlideElementInput::describe(records::Describe<DeleteSlideElementInput>& d) {
  d.name("DeleteSlideElementInput");
  strict_schema_model(d);
  d.field("index", &DeleteSlideElementInput::index).ge(0).le(1000).description(kSlideIndexDescription);
  // The member keeps its snake_case name in C++, and the alias adds the camelCase spelling that
  // the help texts use.
  d.field("element_path", &DeleteSlideElementInput::element_path)
      .alias("elementPath")
      .min_length(1)
      .max_length(500)
      .description("Element path returned by getSlideAtIndex, for example components[0].elements[1].");
}

void DeleteSlideComponentInput::describe(records::Describe<DeleteSlideComponentInput>& d) {
  d.name("DeleteSlideComponentInput");
  strict_schema_model(d);
  d.field("index", &DeleteSlideComponentInput::index).ge(0).le(1000).description(kSlideIndexDescription);
  // The limit of 120 is the same wherever this file describes a component_id; keep them equal, so
  // that an id one tool accepts is not refused by another.
  d.field("component_id", &DeleteSlideComponentInput::component_id)
      .alias("componentId")
      .min_length(1)
      .max_length(120)
      .description("Id of the component to delete.");
}

void AddElementInput::describe(records::Describe<AddElementInput>& d) {
  using T = AddElementInput;
  d.name("AddElementInput");
  openai_strict_schema_model(d);
  d.field("index", &T::index).ge(0).le(1000).description(kSlideIndexDescription);
  // The value is JSON carried as text, so the limits apply to its length and not to its structure.
  // Two is the length of the shortest JSON object, "{}".
  d.field("element", &T::element)
      .min_length(2)
      .max_length(120000)
      .description(
          "A JSON-serialized rendered UI element object. Use 1280 x 720 stage pixels and keep new free-component "
          "geometry fully inside that window.");
  // Null has a meaning of its own here, a new free component, so the field must stay optional.
  d.field("component_id", &T::component_id)
      .alias("componentId")
      .min_length(1)
      .max_length(120)
      .description("Optional target component id. Use null to add as a new free component.");
  // Zero is a real position, the front; only null asks for an append.
  d.field("insert_index", &T::insert_index)
      .alias("insertIndex")
      .ge(0)
      .le(1000)
      .description("Zero-based insert position. Use null to append.");
}

void AddSlideComponentInput::describe(records::Describe<AddSlideComponentInput>& d) {
  using T = AddSlideComponentInput;
  d.name("AddSlideComponentInput");
  openai_strict_schema_model(d);
  d.field("index", &T::index).ge(0).le(1000).description(kSlideIndexDescription);
  // Allows more text than a single element does, 200000 against 120000, since a component carries
  // a list of elements. The size is left out of the JSON because the bounds follow from the child
  // elements.
  d.field("component", &T::component)
      .min_length(2)
      .max_length(200000)
      .description(
          "A JSON-serialized component object with id, description, position (stage pixels, for example "
          R"({"x": 128, "y": 120}) and elements. Do not include component size; child element bounds define the )"
          "component bounds. Use 1280 x 720 stage pixels, not normalized 0-1 values, and keep the position and the "
          "derived bounds inside the visible window. Copy the shape of an existing component from getAvailableBlocks "
          "or from getSlideAtIndex with includeFullContent.");
  // The rule that some additions need a block id stands only in the help text; this description
  // accepts null for any component.
  d.field("source_block_id", &T::source_block_id)
      .alias("sourceBlockId")
      .min_length(1)
      .max_length(300)
      .description(
          "Block id from getAvailableBlocks when the component is adapted from a reusable block. Required for table "
          "and chart additions when a matching block exists; preferred for styled title, header, card, metric and "
          "text additions.");
  d.field("insert_index", &T::insert_index)
      .alias("insertIndex")
      .ge(0)
      .le(1000)
      .description("Zero-based position among components. Use null to append at the end.");
}

// One record serves every action, so most members are optional and nothing here ties them to the
// chosen action: a group request with null component_ids passes this description. Code that acts
// on the record has to check for the members its action needs.
void UpdateComponentInput::describe(records::Describe<UpdateComponentInput>& d) {
  using T = UpdateComponentInput;
  d.name("UpdateComponentInput");
  openai_strict_schema_model(d);
  d.field("index", &T::index).ge(0).le(1000).description(kSlideIndexDescription);
  d.field("component_id", &T::component_id)
      .alias("componentId")
      .min_length(1)
      .max_length(120)
      .description("Id of the component to change.");
  d.field("action", &T::action)
      .description(
          "Use update for move/resize/replace, group to combine components, ungroup to split one component, "
          "duplicate to copy a component, or a layer action to reorder it.");
  // At least two ids, since a group of one combines nothing. The component named by component_id
  // counts towards the limit of 20, as the help text asks for it in the list.
  d.field("component_ids", &T::component_ids)
      .alias("componentIds")
      .min_length(2)
      .max_length(20)
      .description("Component ids to group. Include componentId in this list; ignored for update and ungroup.");
  d.field("position", &T::position).description("Optional component position update for move requests.");
  d.field("size", &T::size)
      .description(
          "Optional target bounds for resize/shrink/grow requests. The component's contained elements scale to these "
          "bounds; component JSON does not store size.");
  // Same limits as the component text of AddSlideComponentInput, so a component that fits when
  // added also fits as a replacement.
  d.field("component", &T::component)
      .min_length(2)
      .max_length(200000)
      .description("Optional JSON-serialized replacement component.");
}

void AddInfographicInput::describe(records::Describe<AddInfographicInput>& d) {
  using T = AddInfographicInput;
  d.name("AddInfographicInput");
  openai_strict_schema_model(d);
  d.field("infographic_type", &T::infographic_type)
      .alias("infographicType")
      .description("Exact type returned by getAvailableInfographics.");
  d.field("target", &T::target).description("existing_slide adds to a slide; new_slide inserts a new slide for it.");
  // Optional at field level because new_slide may leave it out; the check at the end requires it
  // for existing_slide.
  d.field("slide_index", &T::slide_index)
      .alias("slideIndex")
      .ge(0)
      .le(1000)
      .description("Required for existing_slide; optional insertion index for new_slide.");
  d.field("data", &T::data)
      .description(
          "Infographic content matching the selected catalog entry. The tool adds data.type automatically.");
  d.field("position", &T::position).description("Optional component position in stage pixels.");
  d.field("size", &T::size).description("Optional infographic size in stage pixels.");
  // The order carries meaning: base first, highlight second, which leaves room for up to ten
  // extras.
  d.field("colors", &T::colors).min_length(2).max_length(12).description("Base and highlight colors, then extras.");
  d.field("text_color", &T::text_color).alias("textColor").min_length(1).max_length(64);
  d.field("component_id", &T::component_id)
      .alias("componentId")
      .min_length(1)
      .max_length(120);
  d.field("insert_index", &T::insert_index)
      .alias("insertIndex")
      .ge(0)
      .le(1000)
      .description("Zero-based position among components. Use null to append.");
  // Holds the rules that join two fields, which limits on a single field cannot express. A broken
  // rule throws a ValueError whose text uses the camelCase names.
  d.after([](T& args) {
    // Tests whether an index is present, not its value, so slide 0 passes.
    if (args.target == "existing_slide" && !args.slide_index)
      throw records::ValueError("slideIndex is required for target existing_slide.");
    // A slide that is yet to be inserted has no component to target, so an id is refused here
    // rather than ignored.
    if (args.target == "new_slide" && args.component_id)
      throw records::ValueError("componentId must be null for target new_slide.");
  });
}

}  // namespace qv::chat
