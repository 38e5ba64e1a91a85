// Handlers of the outline and whole-slide tools: outline items, blank slides, full-slide saves
// of template decks (addNewSlideLayout and updateSlide go through the same save), Smart HTML
// slides and deleting a slide.
#include <nlohmann/json.hpp>

#include "chat/deck_store/outline_mutations.hpp"
#include "chat/deck_store/slide_mutations.hpp"
#include "chat/tool_args/tool_args.hpp"
#include "chat/tools/tool_handlers.hpp"
#include "json/writers.hpp"

namespace qv::chat {

namespace {

// The full-slide save: content given as an object becomes JSON text before the record reads it,
// then the text is read back as the object the store saves with the record's replace flag.
Json save_full_slide(ToolCallScope& scope, const Json& arguments) {
  Json args = copy_arguments(arguments);
  if (auto content = args.find("content"); content != args.end() && content->is_object())
    *content = json::dumps_spaced(*content, false);
  const auto input = parse_tool_args<SaveSlideInput>(args);
  const Json content = json_object_argument(input.content, "content");
  return save_slide(scope.store, content, input.layout_id, input.index, input.replace_old_slide_at_index);
}

// addNewSlideLayout and updateSlide: their own record first, then the save with their flag.
template <class Record>
Json save_layout_slide(ToolCallScope& scope, const Json& arguments, bool replace) {
  const auto input = parse_tool_args<Record>(arguments);
  return save_full_slide(scope,
                         Json{{"content", input.content},
                              {"layoutId", input.layout_id},
                              {"index", input.index.value},
                              {"replaceOldSlideAtIndex", replace}});
}

Json save_smart_slide(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<SaveSmartSlideInput>(arguments);
  // editPrompt is accepted for the model's sake; the store keeps no edit prompts of Smart slides.
  return save_html_slide(scope.store, input.html, input.index, input.replace_old_slide_at_index, input.speaker_note);
}

}  // namespace

void add_slide_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table) {
  table["addOutline"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<AddOutlineInput>(a);
    return add_outline(s.store, input.content, optional_int(input.index));
  };
  table["updateOutline"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<UpdateOutlineInput>(a);
    return update_outline(s.store, input.index, input.content);
  };
  table["deleteOutline"] = [](ToolCallScope& s, const Json& a) {
    return delete_outline(s.store, parse_tool_args<DeleteOutlineInput>(a).index);
  };
  table["addNewSlide"] = [](ToolCallScope& s, const Json& a) {
    return add_blank_slide(s.store, optional_int(parse_tool_args<AddNewSlideInput>(a).index));
  };
  table["addNewSlideLayout"] = [](ToolCallScope& s, const Json& a) {
    return save_layout_slide<AddNewSlideLayoutInput>(s, a, false);
  };
  table["updateSlide"] = [](ToolCallScope& s, const Json& a) { return save_layout_slide<UpdateSlideInput>(s, a, true); };
  table["saveSlide"] = [](ToolCallScope& s, const Json& a) {
    return s.store.is_smart() ? save_smart_slide(s, a) : save_full_slide(s, a);
  };
  table["deleteSlide"] = [](ToolCallScope& s, const Json& a) {
    return delete_slide(s.store, parse_tool_args<DeleteSlideInput>(a).index);
  };
}

}  // namespace qv::chat
