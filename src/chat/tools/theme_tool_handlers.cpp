// Handlers of the theme tools and of getTemplateSummary, which joins the outline, the layouts
// and the theme catalogue in one read.
#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_reads.hpp"
#include "chat/themes/chat_theme_operations.hpp"
#include "chat/tool_args/tool_args.hpp"
#include "chat/tools/outline_summary.hpp"
#include "chat/tools/tool_handlers.hpp"
#include "records/record.hpp"

namespace qv::chat {

namespace {

// Joins three separate reads. The message is the same whatever they find: a missing outline shows
// in the outline's own `found`, and a layouts answer that is not an array shows as count 0.
Json template_summary(const PresentationContextStore& store) {
  Json layouts = get_available_layouts(store);
  if (!layouts.is_array()) layouts = Json::array();
  return Json{{"outline", outline_summary(store)},
              {"available_layouts", Json{{"count", layouts.size()}, {"layouts", std::move(layouts)}}},
              {"theme", get_presentation_theme_catalog(store)},
              {"message", "Template summary fetched successfully."}};
}

Json set_theme(const PresentationContextStore& store, const Json& arguments) {
  const auto input = parse_tool_args<SetPresentationThemeInput>(arguments);
  const records::DumpOptions set_fields{.exclude_none = true, .exclude_unset = false, .by_alias = false};
  // Null when no custom theme was sent. Otherwise its null members are left out, so the operation
  // sees just the values that are there.
  const Json custom = input.custom_theme ? records::dump(*input.custom_theme, set_fields) : Json();
  // Saving is the default; the model has to send false to apply a custom theme without keeping it.
  // The flag is passed along even when there is no custom theme.
  const bool save = input.save_custom_theme ? input.save_custom_theme->value : true;
  return set_presentation_theme(store, input.theme, custom, save);
}

}  // namespace

// The two reading tools take no arguments but still parse them, so the record type can reject a
// call before the store is read.
void add_theme_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table) {
  table["getTemplateSummary"] = [](ToolCallScope& s, const Json& a) {
    parse_tool_args<NoArgsInput>(a);
    return template_summary(s.store);
  };
  table["getPresentationTheme"] = [](ToolCallScope& s, const Json& a) {
    parse_tool_args<NoArgsInput>(a);
    return get_presentation_theme_catalog(s.store);
  };
  table["setPresentationTheme"] = [](ToolCallScope& s, const Json& a) { return set_theme(s.store, a); };
}

}  // namespace qv::chat
