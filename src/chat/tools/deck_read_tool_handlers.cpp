// Handlers of the tools that read a deck: layouts, blocks, infographics, content schemas, the
// template summary, source documents, slide search, one slide and the Smart deck context.
#include <nlohmann/json.hpp>

#include "chat/deck_store/block_catalog.hpp"
#include "chat/deck_store/deck_reads.hpp"
#include "chat/deck_store/source_documents.hpp"
#include "chat/tool_args/tool_args.hpp"
#include "chat/tools/outline_summary.hpp"
#include "chat/tools/tool_handlers.hpp"
#include "records/record.hpp"
#include "slides/infographic_catalog.hpp"

namespace qv::chat {

namespace {

// A store answer that is not an array counts as no layouts, so the model gets count 0 and an empty
// list instead of a value of another shape.
Json available_layouts(const PresentationContextStore& store) {
  Json layouts = get_available_layouts(store);
  if (!layouts.is_array()) layouts = Json::array();
  // The order of the members matters: a braced list is evaluated left to right, so the size is
  // taken before the array is moved out. With "layouts" first, the count would be read from an
  // emptied value.
  return Json{{"count", layouts.size()}, {"layouts", std::move(layouts)}};
}

Json infographics(const Json& arguments) {
  const auto input = parse_tool_args<GetAvailableInfographicsInput>(arguments);
  slides::InfographicSearch search;
  // Without a type the filter stays unset, and the search runs on the query text alone.
  if (input.infographic_type) search.infographic_type = std::string(records::enum_text(*input.infographic_type));
  search.query = input.query;
  Json found = slides::search_infographic_catalog(search);
  // Taken before the move below, because the message is chosen after `found` has been handed over
  // and can no longer tell whether anything matched.
  const bool any = !found.empty();
  return Json{{"count", found.size()},
              {"infographics", std::move(found)},
              {"message", any ? "Supported editable infographics returned successfully."
                              : "No supported infographic matched that search."}};
}

// An unknown layout id is an ordinary outcome, not an exception: a null schema becomes found false
// with the id echoed, so the model can see which id missed and pick another.
Json content_schema(const PresentationContextStore& store, const Json& arguments) {
  const auto input = parse_tool_args<GetContentSchemaFromLayoutIdInput>(arguments);
  Json schema = get_content_schema_from_layout_id(store, input.layout_id);
  if (schema.is_null())
    return Json{{"found", false}, {"layout_id", input.layout_id}, {"message", "Layout schema not found for the provided layout id."}};
  return Json{{"found", true}, {"layout_id", input.layout_id}, {"content_schema", std::move(schema)}};
}

// A slide asked for by a one-based number arrives one too high; the slide before it is offered
// with a note rather than nothing.
Json slide_at_index(const PresentationContextStore& store, const Json& arguments) {
  Json args = copy_arguments(arguments);
  // The short form is the default here. Both spellings are tested, so a value given under either
  // name is left alone; an explicit null also counts as given, since the test is for the key and
  // not its value. The change goes into a copy because the caller's arguments are const.
  if (args.is_object() && !args.contains("includeFullContent") && !args.contains("include_full_content"))
    args["includeFullContent"] = false;
  const auto input = parse_tool_args<GetSlideAtIndexInput>(args);
  const long long index = input.index;
  Json slide = get_slide_at_index(store, index, input.include_full_content);
  if (!slide.is_null()) return Json{{"found", true}, {"slide", std::move(slide)}};
  // The fallback steps back once and never below zero. In a deck of five slides, index 5 finds
  // nothing, so slide 4 comes back with requested_index 5 and resolved_index 4; index 9 also
  // misses at 8 and ends in found false.
  if (index > 0) {
    Json previous = get_slide_at_index(store, index - 1, input.include_full_content);
    if (!previous.is_null())
      return Json{{"found", true},
                  {"slide", std::move(previous)},
                  {"requested_index", index},
                  {"resolved_index", index - 1},
                  {"note", "No slide found at requested index; returned one-based fallback at index " +
                               std::to_string(index - 1) + "."}};
  }
  // The message is built from the index that was asked for, not from the one tried as a fallback.
  return Json{{"found", false}, {"message", no_slide_found_message(index)}};
}

// Copies the optional filters as they are, so an absent one stays absent in the query. The two
// settings the query needs as plain values get theirs here: short content and at most 20 results.
Json blocks(const PresentationContextStore& store, const Json& arguments) {
  const auto input = parse_tool_args<GetAvailableBlocksInput>(arguments);
  BlockQuery query;
  query.query = input.query;
  query.layout_id = input.layout_id;
  query.element_type = input.element_type;
  query.block_id = input.block_id;
  query.include_full_content = input.include_full_content ? input.include_full_content->value : false;
  query.max_results = input.max_results ? input.max_results->value : 20;
  return get_available_blocks(store, query);
}

}  // namespace

// Adds its entries by assignment, so a handler already stored under one of these names is
// replaced. Each entry parses its arguments before it touches the store.
void add_deck_read_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table) {
  table["getAvailableLayouts"] = [](ToolCallScope& s, const Json& a) {
    // The parsed record is dropped; the call is there so that arguments the record type rejects
    // stop the tool before the read.
    parse_tool_args<NoArgsInput>(a);
    return available_layouts(s.store);
  };
  table["getAvailableBlocks"] = [](ToolCallScope& s, const Json& a) { return blocks(s.store, a); };
  table["getAvailableInfographics"] = [](ToolCallScope&, const Json& a) { return infographics(a); };
  table["getContentSchemaFromLayoutId"] = [](ToolCallScope& s, const Json& a) { return content_schema(s.store, a); };
  table["readSourceDocuments"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<ReadSourceDocumentsInput>(a);
    // Stays empty when the model gives no limit, which leaves the choice of a default to the
    // reader of the documents.
    std::optional<long long> max_chars;
    if (input.max_chars) max_chars = input.max_chars->value;
    return read_source_documents(s.store, input.query, max_chars);
  };
  table["searchSlide"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<SearchSlidesInput>(a);
    Json results = search(s.store, input.query, input.limit);
    // As with the layouts, the count has to come before the move of the results.
    return Json{{"query", input.query}, {"count", results.size()}, {"results", std::move(results)}};
  };
  table["getSlideAtIndex"] = [](ToolCallScope& s, const Json& a) { return slide_at_index(s.store, a); };
  table["getSmartPresentationContext"] = [](ToolCallScope& s, const Json& a) {
    const auto input = parse_tool_args<GetSmartPresentationContextInput>(a);
    return get_smart_presentation_context(s.store, input.include_slide_html, input.max_html_chars_per_slide);
  };
}

}  // namespace qv::chat
