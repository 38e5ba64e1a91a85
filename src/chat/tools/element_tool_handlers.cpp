// Handlers of the tools that edit a slide's rendered tree: elements, components and native
// infographics. Inserts of tables and charts pass the reusable-block rule first.
#include <nlohmann/json.hpp>

#include "chat/deck_store/component_operations.hpp"
#include "chat/deck_store/element_operations.hpp"
#include "chat/deck_store/slide_mutations.hpp"
#include "chat/model_facing_error.hpp"
#include "chat/tool_args/tool_args.hpp"
#include "chat/tools/reusable_block_rule.hpp"
#include "chat/tools/tool_handlers.hpp"
#include "records/record.hpp"
#include "slides/infographic_catalog.hpp"
#include "slides/infographic_normalize.hpp"

namespace qv::chat {

namespace {

// Keeps null members in the dump and writes field names instead of aliases, so the receiver sees a
// field that was left null as an explicit null.
constexpr records::DumpOptions kInternalNames{.exclude_none = false, .exclude_unset = false, .by_alias = false};
// Drops null members, so a patch built from it cannot overwrite a stored value with null. The test
// is for null and not for having been given: a field with a non-null default still appears.
constexpr records::DumpOptions kSetFieldsOnly{.exclude_none = true, .exclude_unset = false, .by_alias = false};

// An absent record becomes JSON null, which stays distinct from a record that dumps to an empty
// object.
template <class T>
Json dumped(const std::optional<T>& value, const records::DumpOptions& options) {
  return value ? records::dump(*value, options) : Json();
}

// Objects merge key by key at every depth; any other value replaces.
void merge_style_patch(Json& target, const Json& patch) {
  // Merging {"font": {"size": 20}} into {"font": {"size": 12, "bold": true}} gives size 20 and
  // keeps bold, since both sides hold an object under "font". If either side is not an object, the
  // patch value takes the whole place. The target must already be an object.
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    auto existing = target.find(it.key());
    if (existing != target.end() && existing->is_object() && it->is_object()) merge_style_patch(*existing, *it);
    else target[it.key()] = *it;
  }
}

// The toolbar fields of updateElement as one element patch, in the order font, alignment,
// fill, stroke, color, opacity; empty nested patches are left out.
Json style_patch(const UpdateSlideElementInput& input) {
  Json patch = Json::object();
  // Skips both an absent record, which dumps to null, and one whose members are all null, which
  // dumps to {}. An empty font therefore does not make the patch look as if it had something to
  // change.
  auto add_nested = [&](const char* key, Json value) {
    if (value.is_object() && !value.empty()) patch[key] = std::move(value);
  };
  add_nested("font", dumped(input.font, kSetFieldsOnly));
  add_nested("alignment", dumped(input.alignment, kSetFieldsOnly));
  add_nested("fill", dumped(input.fill, kSetFieldsOnly));
  add_nested("stroke", dumped(input.stroke, kSetFieldsOnly));
  if (input.color) patch["color"] = *input.color;
  if (input.opacity) patch["opacity"] = input.opacity->to_json();
  return patch;
}

// Passes no source block, so a chart or table is refused whenever the catalogue offers a block of
// that type. The rule runs ahead of the insert because a refusal is raised, and the slide must not
// have changed by then.
Json add_element(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<AddElementInput>(arguments);
  const Json element = json_object_argument(input.element, "element");
  enforce_reusable_block_rule(scope.store, element, std::nullopt, "addElement");
  return add_slide_ui_element(scope.store, input.index, element, input.component_id, optional_int(input.insert_index));
}

// Here the model can name the block it adapted, which is how a chart or table gets past the rule.
// The handler also serves createComponent, so a refusal says addComponent under either name.
Json add_component(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<AddSlideComponentInput>(arguments);
  const Json component = json_object_argument(input.component, "component");
  enforce_reusable_block_rule(scope.store, component, input.source_block_id, "addComponent");
  return add_slide_ui_component(scope.store, input.index, component, optional_int(input.insert_index));
}

Json update_element(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<UpdateSlideElementInput>(arguments);
  // Stays null when the model sends no element, and turns into an object further down only if
  // there are toolbar fields to hold. With neither, the store receives null and not an empty
  // patch.
  Json element_patch = input.element ? json_object_argument(*input.element, "element") : Json();
  const Json style = style_patch(input);
  if (!style.empty()) {
    if (!element_patch.is_object()) element_patch = Json::object();
    // The toolbar fields are merged last and win over the same keys in the element: an element
    // with color "FF0000" and a separate color "00FF00" ends up as "00FF00".
    merge_style_patch(element_patch, style);
  }
  SlideElementUpdate update;
  update.index = input.index;
  update.element_path = input.element_path;
  // Null means the field was not sent. An empty text is still passed on as "", so the two cases
  // stay apart.
  update.text = input.text ? Json(*input.text) : Json();
  update.items = input.items ? Json(*input.items) : Json();
  update.table_cell = dumped(input.table_cell, kInternalNames);
  update.table = dumped(input.table, kInternalNames);
  // Chart, vector and infographic are dumped without their null members, while the table, its
  // cell, the position and the size keep theirs. Swapping the options would change which members
  // the store sees as null.
  update.chart = dumped(input.chart, kSetFieldsOnly);
  update.vector = dumped(input.vector, kSetFieldsOnly);
  update.infographic = dumped(input.infographic, kSetFieldsOnly);
  update.element_patch = std::move(element_patch);
  update.position = dumped(input.position, kInternalNames);
  update.size = dumped(input.size, kInternalNames);
  return update_slide_ui_element(scope.store, update);
}

Json update_component(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<UpdateComponentInput>(arguments);
  SlideComponentUpdate update;
  update.index = input.index;
  update.component_id = input.component_id;
  // A call without an action is a plain update. Ids that were not sent leave the default of
  // `component_ids` in place.
  update.action = input.action ? std::string(input.action->value) : std::string("update");
  if (input.component_ids) update.component_ids = *input.component_ids;
  update.position = dumped(input.position, kInternalNames);
  update.size = dumped(input.size, kInternalNames);
  update.replacement_component = input.component ? json_object_argument(*input.component, "component") : Json();
  return update_slide_ui_component(scope.store, update);
}

// Meter types get a pair of colors and the other types a palette of six. It applies only when the
// call brings no colors.
Json default_infographic_colors(std::string_view type) {
  if (slides::is_meter_infographic(type)) return Json::array({"E5E7EB", "2563EB"});
  return Json::array({"FFFFFF", "536AA2", "647DB8", "7894CF", "8AA8E4", "9DC2ED"});
}

// Builds the complete element before it settles the destination. If the data cannot be normalized
// and that raises, no blank slide has been added yet.
Json add_infographic(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<AddInfographicInput>(arguments);
  const std::string type(records::enum_text(input.infographic_type));
  Json element = Json::object();
  element["type"] = "infographic";
  element["position"] = input.position ? records::dump(*input.position, kInternalNames) : Json{{"x", 128}, {"y", 170}};
  element["size"] = input.size ? records::dump(*input.size, kInternalNames) : slides::infographic_default_size(type);
  // The type decides how the data is read, and likewise the default size above and the default
  // colors below.
  element["data"] = slides::normalize_infographic_data(type, input.data.value);
  element["colors"] = input.colors ? Json(*input.colors) : default_infographic_colors(type);
  element["text_color"] = input.text_color.value_or("111111");
  element["decorative"] = false;
  element["name"] = type;

  // Remains null unless a slide is created, and is reported in the result in either case.
  Json created_slide;
  std::optional<long long> destination;
  if (input.target.value == "new_slide") {
    created_slide = add_blank_slide(scope.store, optional_int(input.slide_index));
    // A slide that could not be added ends the call with the store's own answer plus
    // infographic_added false. This is a normal return, not a raise, and no insert is tried.
    if (!created_slide.value("added", false)) {
      Json refused = created_slide;
      refused["infographic_added"] = false;
      return refused;
    }
    // An index that is missing or not an integer leaves the destination empty, which the check
    // below turns into a refusal.
    if (auto index = created_slide.find("index"); index != created_slide.end() && index->is_number_integer())
      destination = index->get<long long>();
  } else {
    destination = optional_int(input.slide_index);
  }
  // Reached without a destination either when the new slide reported no usable index or when the
  // call targets an existing slide but gives no slideIndex.
  if (!destination) refuse("Unable to resolve the infographic destination slide.");

  Json result = add_slide_ui_element(scope.store, *destination, element, input.component_id, optional_int(input.insert_index));
  const bool added = result.is_object() && result.value("added", false);
  // The members added below need an object, so any other answer is wrapped under "result". `added`
  // was read before this and is false for such an answer.
  if (!result.is_object()) result = Json{{"result", result}};
  result["infographic_type"] = type;
  result["created_slide"] = created_slide;
  result["infographic_added"] = added;
  return result;
}

}  // namespace

// Both component-creating names share one handler, so a change to `add_component` affects both.
// The two deletions go straight to the store once their arguments are parsed.
void add_element_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table) {
  table["addElement"] = add_element;
  table["addComponent"] = add_component;
  table["createComponent"] = add_component;
  table["updateElement"] = update_element;
  table["updateComponent"] = update_component;
  table["addInfographic"] = add_infographic;
  table["deleteElement"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<DeleteSlideElementInput>(a);
    return delete_slide_ui_element(s.store, input.index, input.element_path);
  };
  table["deleteComponent"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<DeleteSlideComponentInput>(a);
    return delete_slide_ui_component(s.store, input.index, input.component_id);
  };
}

}  // namespace qv::chat
