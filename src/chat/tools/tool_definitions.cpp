/*
 * Builds the lists of function tools offered to the chat model, joining each declared name to a
 * description and an argument schema. The name lists drive the work: build_tool_definitions walks
 * the list for the kind of deck and looks up the other two parts by name, so a name added to a
 * list also needs its entries in the tables. Smart decks have their own descriptions but take five
 * of their seven schemas from the template table. Schemas are stored as functions and run only
 * during a build, and chat_tool_definitions keeps the finished lists.
 */
#include "chat/tools/tool_definitions.hpp"

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "chat/tool_args/tool_args.hpp"
#include "core/records/presentation_records.hpp"

namespace qv::chat {

namespace {

using SchemaOf = std::function<Json()>;

// Wraps the schema call for record T in a function without running it. The tables can then name
// every record cheaply, and a schema is built only when its entry is called.
template <class T>
SchemaOf schema_of() {
  return [] { return records::json_schema<T>(); };
}

// The limit as decimal text, ready to be joined into a sentence. It is called from inside the
// description functions, so the limit is read when a description is asked for, not when the table
// of texts is set up.
std::string outline_word_limit() { return std::to_string(core::max_outline_content_words()); }

// Sentences shared by the element and component insert descriptions.
constexpr const char* kChartDataRule =
    "Chart elements must include numeric data as categories plus series.values, or legacy data rows with label/value.";
// Like the other two rules, this text has no space at either end; the descriptions that join them
// add the spaces, so a rule that gains one would show it doubled.
constexpr const char* kImageDataRule = "Image elements must include data set to a URL returned by generateAssets.";
// Used by addElement, addComponent and createComponent alike, so an edit here changes what the
// model reads for all three.
constexpr const char* kGeometryRule =
    "Lines and shapes use type=\"vector\" with points (the line, rectangle, ellipse, circle and polygon types were "
    "removed). Infographics use type=\"infographic\" with a supported nested data type and the fields the "
    "getAvailableInfographics catalog lists.";

// Finds the text for a template deck tool and builds it on the spot. The table holds functions
// rather than strings because some texts include limits that are known only at run time; the table
// itself is set up once, on the first call.
std::string template_description(std::string_view tool) {
  static const std::map<std::string_view, std::function<std::string()>> texts{
      {"addOutline",
       [] {
         // The adjacent literals merge into one before the first +, and std::to_string supplies
         // the std::string that makes the joining work. The spaces around each number are part of
         // the literals: with a word limit of 60 the text ends in "within 60 words."
         return "Insert one Markdown outline item into the presentation outline draft at a zero-based index, or append "
                "when index is null. This edits presentation.outlines only and does not require a layout. The outline "
                "must not exceed " +
                std::to_string(core::MAX_NUMBER_OF_SLIDES) + " slides, and each item must stay within " +
                outline_word_limit() + " words.";
       }},
      {"updateOutline",
       [] {
         // Uses the same word limit as addOutline, so the model is told one figure whether it
         // inserts an item or replaces one.
         return "Replace the Markdown of one outline item by zero-based index. This edits presentation.outlines only "
                "and does not require a layout. Keep the item within " +
                outline_word_limit() + " words.";
       }},
      {"deleteOutline",
       [] {
         return std::string(
             "Delete one outline item by zero-based index. This edits presentation.outlines only and does not require "
             "a layout.");
       }},
      {"addNewSlide",
       [] { return std::string("Add a blank slide to the current presentation at a zero-based index or append when index is null."); }},
      {"addNewSlideLayout",
       [] {
         // The order given here matters to the model: the layout id comes from
         // getAvailableLayouts, and content is passed as JSON text, not as a nested object.
         return std::string(
             "Add a new slide from an available layout. Use getAvailableLayouts first, then pass content as a "
             "JSON-serialized object matching the layout.");
       }},
      {"getAvailableLayouts", [] { return std::string("List available slide layout ids, names, and summaries."); }},
      {"getAvailableBlocks",
       [] {
         return std::string(
             "Search reusable template component blocks without fetching a whole layout. Use this before "
             "addComponent/createComponent when you need a styled block: title, header, subtitle, table, chart, card, "
             "callout, metric, image panel or repeated item. For title blocks use elementType=text with "
             "title/header/heading query terms. Set includeFullContent=true only when exact component JSON is "
             "needed.");
       }},
      {"getAvailableInfographics",
       [] {
         return std::string(
             "Browse or search the supported editable infographic catalog. Returns exact type names, intended uses, "
             "required data shapes, default sizes, and example payloads. Call this before adding or changing a native "
             "infographic.");
       }},
      {"getContentSchemaFromLayoutId",
       [] {
         return std::string(
             "Return the exact JSON content schema for one layout id. Use this before addNewSlideLayout or updateSlide "
             "when composing a full slide content payload.");
       }},
      {"getTemplateSummary",
       [] {
         return std::string(
             "Read a compact summary of the current presentation template, layouts, current slides, and theme. Use "
             "before choosing where/how to edit.");
       }},
      {"readSourceDocuments",
       [] {
         return std::string(
             "Read the parsed text of the presentation's uploaded source documents, PDFs included. Use this when the "
             "user refers to an uploaded or source document, or to the document the presentation was generated from, "
             "and before summarizing, quoting, extracting data from it or building slide content from it.");
       }},
      {"searchSlide", [] { return std::string("Search current slides for text/topics and return slide indices and snippets."); }},
      {"getSlideAtIndex",
       [] {
         // Users count slides from one and the tools from zero, so the text spells out the
         // conversion: "slide 3" is read with index 2.
         return std::string(
             "Live SQL: one slide by index\u2014authoritative for exact current content. Set includeFullContent=true "
             "when you need full JSON (before saveSlide or precise edits). If user says slide N, use zero-based index "
             "N-1.");
       }},
      {"saveSlide",
       [] {
         return std::string(
             "Save full slide content for a layout. Use for complete slide payloads; visible element/component edits "
             "should use element/component tools.");
       }},
      {"updateSlide", [] { return std::string("Replace an existing slide's layout/content by zero-based index."); }},
      {"deleteSlide", [] { return std::string("Delete an existing slide by zero-based index and reindex the rest."); }},
      {"addElement",
       [] {
         // The first literal must be wrapped in std::string, since the rules are plain character
         // pointers and two pointers cannot be added. It ends in a space, and " " separates the
         // rules that follow.
         return std::string(
                    "Add one rendered UI element inside componentId, or as a new free component when componentId is "
                    "null. Do not use this for a new table or chart while a reusable block exists: use "
                    "getAvailableBlocks and addComponent with sourceBlockId instead. ") +
                kChartDataRule + " " + kImageDataRule + " " + kGeometryRule;
       }},
      {"addInfographic",
       [] {
         return std::string(
             "Add a native editable infographic to an existing slide, or create a new blank slide and add it there. "
             "Call getAvailableInfographics first and pass its exact infographicType and matching data contract.");
       }},
      {"updateElement",
       [] {
         // The chart, vector and infographic fields are named here because the shared insert rules
         // are not added to this description.
         return std::string(
             "Update the content or geometry of one rendered UI element by an elementPath from getSlideAtIndex: text, "
             "list items, a table cell or whole table, chart, vector, infographic, image data, position and size, and "
             "toolbar-style font, color, fill, stroke, alignment, opacity and element property patches. Change charts "
             "through the chart field (chartType, categories, series.values, colors, axes, dataLabels placement, "
             "legend), vectors through vector and infographics through infographic.");
       }},
      {"deleteElement", [] { return std::string("Delete one rendered UI element by elementPath."); }},
      {"addComponent",
       [] {
         // The component size is left out on purpose: the text tells the model that bounds come
         // from the child elements. The sentence on styled additions carries its own leading and
         // trailing space, as it stands between two rules that have none.
         return std::string(
                    "Add one rendered component block to a slide. Component JSON must include id, description, "
                    "position, and elements; do not include component size because bounds are inferred from child "
                    "element bounds. ") +
                kChartDataRule + " " + kImageDataRule +
                " For styled additions adapt a block returned by getAvailableBlocks and pass its id as sourceBlockId. " +
                kGeometryRule;
       }},
      {"createComponent",
       [] {
         // Differs from addComponent only in its opening sentence, and both names use the same
         // argument record. A change to the required component fields or to the rules has to be
         // made in both texts.
         return std::string(
                    "Create one grouped rendered component on a slide from the given component JSON. Component JSON "
                    "must include id, description, position, and elements; do not include component size because "
                    "bounds are inferred from child element bounds. ") +
                kChartDataRule + " " + kImageDataRule +
                " For styled additions adapt a block returned by getAvailableBlocks and pass its id as sourceBlockId. " +
                kGeometryRule;
       }},
      {"updateComponent",
       [] {
         return std::string(
             "Move, resize, replace, duplicate, reorder, group, or ungroup rendered UI components by componentId.");
       }},
      {"deleteComponent",
       [] {
         return std::string(
             "Remove one whole component (a block such as a numbered point, card, or callout) from a rendered slide by "
             "componentId.");
       }},
      {"getPresentationTheme", [] { return std::string("Read the current presentation theme and available themes."); }},
      {"setPresentationTheme",
       [] { return std::string("Change the deck theme by theme name/id/query or customTheme payload."); }},
      {"generateAssets", [] { return std::string("Generate one or more image/icon assets for slide edits."); }},
  };
  // A name without an entry gives an empty string instead of an error. For a known name the
  // function runs on every call, so each caller gets a newly built string.
  auto it = texts.find(tool);
  return it == texts.end() ? std::string() : it->second();
}

// Finds the text for a Smart deck tool. Plain strings are enough here, as no text includes a
// computed limit. Names shared with template decks still need their own wording: saveSlide, for
// one, asks for a complete HTML fragment here and for layout content there.
std::string smart_description(std::string_view tool) {
  static const std::map<std::string_view, std::string> texts{
      {"getSmartPresentationContext",
       "Read Smart deck metadata, fonts, outlines, structure, and live HTML slide previews. Use before new slides, "
       "style changes, or multi-slide edits. Prefer includeSlideHtml=false; fetch exact target HTML with "
       "getSlideAtIndex."},
      {"readSourceDocuments",
       "Read parsed source documents linked to this presentation when the user asks to use, summarize, quote, or "
       "visualize their content."},
      {"searchSlide", "Search rendered Smart slide text and return matching slide indices and snippets."},
      {"getSlideAtIndex",
       "Read one live Smart HTML slide by zero-based index. Set includeFullContent=true before every edit to receive "
       "the complete authoritative html field."},
      {"generateAssets", "Generate image or icon assets before inserting new visual URLs into Smart slide HTML."},
      {"saveSlide",
       "Replace or insert one Smart HTML slide. Pass the complete HTML fragment in html. For an edit, first read the "
       "slide, keep its design and scripts, and use replaceOldSlideAtIndex=true."},
      {"deleteSlide", "Delete a Smart slide by zero-based index and reindex the rest."},
  };
  // As for template decks, an unknown name gives an empty string; a known one gives a copy of the
  // stored text.
  auto it = texts.find(tool);
  return it == texts.end() ? std::string() : it->second;
}

// The argument record behind each template deck tool, as a function that builds its schema. The
// table lives as long as the process, so the returned reference stays valid. Tools may share a
// record: addComponent and createComponent do, and the three tools without arguments all use
// NoArgsInput.
const std::map<std::string_view, SchemaOf>& template_schemas() {
  static const std::map<std::string_view, SchemaOf> schemas{
      {"addOutline", schema_of<AddOutlineInput>()},
      {"updateOutline", schema_of<UpdateOutlineInput>()},
      {"deleteOutline", schema_of<DeleteOutlineInput>()},
      {"addNewSlide", schema_of<AddNewSlideInput>()},
      {"addNewSlideLayout", schema_of<AddNewSlideLayoutInput>()},
      {"getAvailableLayouts", schema_of<NoArgsInput>()},
      {"getAvailableBlocks", schema_of<GetAvailableBlocksInput>()},
      {"getAvailableInfographics", schema_of<GetAvailableInfographicsInput>()},
      {"getContentSchemaFromLayoutId", schema_of<GetContentSchemaFromLayoutIdInput>()},
      {"getTemplateSummary", schema_of<NoArgsInput>()},
      {"readSourceDocuments", schema_of<ReadSourceDocumentsInput>()},
      {"searchSlide", schema_of<SearchSlidesInput>()},
      {"getSlideAtIndex", schema_of<GetSlideAtIndexInput>()},
      {"saveSlide", schema_of<SaveSlideInput>()},
      {"updateSlide", schema_of<UpdateSlideInput>()},
      {"deleteSlide", schema_of<DeleteSlideInput>()},
      {"addElement", schema_of<AddElementInput>()},
      {"addInfographic", schema_of<AddInfographicInput>()},
      {"updateElement", schema_of<UpdateSlideElementInput>()},
      {"deleteElement", schema_of<DeleteSlideElementInput>()},
      {"addComponent", schema_of<AddSlideComponentInput>()},
      {"createComponent", schema_of<AddSlideComponentInput>()},
      {"updateComponent", schema_of<UpdateComponentInput>()},
      {"deleteComponent", schema_of<DeleteSlideComponentInput>()},
      {"getPresentationTheme", schema_of<NoArgsInput>()},
      {"setPresentationTheme", schema_of<SetPresentationThemeInput>()},
      {"generateAssets", schema_of<GenerateAssetsInput>()},
  };
  return schemas;
}

// Chooses the schema for a Smart deck tool. The two names tested first must not reach the table:
// getSmartPresentationContext has no entry there, and saveSlide would get the template record,
// which does not match the HTML payload its Smart description asks for.
Json smart_schema(std::string_view tool) {
  if (tool == "getSmartPresentationContext") return records::json_schema<GetSmartPresentationContextInput>();
  if (tool == "saveSlide") return records::json_schema<SaveSmartSlideInput>();
  // The other Smart tools take the same arguments as their template namesakes. at() throws
  // std::out_of_range for a name in neither place, and the last pair of parentheses runs the
  // function it found.
  return template_schemas().at(tool)();
}

}  // namespace

// The order here is the order in which the tools are declared to the model. A name without a
// schema entry makes the whole build throw, while one without a description goes out with empty
// text, so the second slip is easier to miss.
const std::vector<std::string_view>& template_deck_tool_names() {
  static const std::vector<std::string_view> names{
      "addOutline",         "updateOutline",   "deleteOutline",       "addNewSlide",
      "addNewSlideLayout",  "getAvailableLayouts", "getAvailableBlocks", "getAvailableInfographics",
      "getContentSchemaFromLayoutId", "getTemplateSummary", "readSourceDocuments", "searchSlide",
      "getSlideAtIndex",    "saveSlide",       "updateSlide",         "deleteSlide",
      "addElement",         "addInfographic",  "updateElement",       "deleteElement",
      "addComponent",       "createComponent", "updateComponent",     "deleteComponent",
      "getPresentationTheme", "setPresentationTheme", "generateAssets",
  };
  return names;
}

// Apart from getSmartPresentationContext, these names also occur in the template list, so a name
// alone does not tell which description or schema applies; the smart_deck flag has to travel with
// it.
const std::vector<std::string_view>& smart_deck_tool_names() {
  static const std::vector<std::string_view> names{
      "getSmartPresentationContext", "readSourceDocuments", "searchSlide", "getSlideAtIndex",
      "generateAssets",              "saveSlide",           "deleteSlide",
  };
  return names;
}

// The flag picks the table and there is no fallback to the other one: addElement with smart_deck
// true gives an empty string.
std::string chat_tool_description(std::string_view tool, bool smart_deck) {
  return smart_deck ? smart_description(tool) : template_description(tool);
}

namespace {

// Makes one tool per declared name, in list order. It does the full work on each call; the caching
// is left to chat_tool_definitions.
std::vector<llm::FunctionTool> build_tool_definitions(bool smart_deck) {
  std::vector<llm::FunctionTool> tools;
  // Both functions return references to static lists, so the loop walks the chosen list without
  // copying it.
  for (auto name : smart_deck ? smart_deck_tool_names() : template_deck_tool_names()) {
    // An exception from either lookup leaves the function, so no partly filled list is ever
    // returned.
    Json schema = smart_deck ? smart_schema(name) : template_schemas().at(name)();
    // The tool owns a copy of the name, and the schema is moved because it is not needed again.
    // The final false turns strict mode off.
    tools.push_back(llm::FunctionTool{std::string(name), chat_tool_description(name, smart_deck), std::move(schema), false});
  }
  return tools;
}

}  // namespace

// Returns a copy of the cached list, so a caller can filter or change its own without affecting
// later turns.
std::vector<llm::FunctionTool> chat_tool_definitions(bool smart_deck) {
  // Built once per kind of deck: the names, texts and schemas are fixed for the process (the
  // outline word limit is fixed on its first read), and building the schemas again was a good
  // part of a short turn. A build that throws is tried again on the next call.
  if (smart_deck) {
    // Being inside the branch, this list is built only when a Smart deck first asks for it. If
    // several threads arrive together, one builds and the others wait.
    static const std::vector<llm::FunctionTool> smart = build_tool_definitions(true);
    return smart;
  }
  static const std::vector<llm::FunctionTool> template_deck = build_tool_definitions(false);
  return template_deck;
}

}  // namespace qv::chat
