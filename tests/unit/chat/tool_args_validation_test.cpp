/*
 * Runs tool arguments through `parse_tool_args` and checks the record that results or the text of
 * the failure. Aliases and flat patch keys are folded first, then the types, bounds and rules
 * across fields are applied. Accepted input is compared either as a dump, which uses external
 * names, or through the record's own members. Rejected input is matched by fragments of the error
 * text, including the path to the bad value. Most tests go through the small templates `validated`
 * and `failure`, which take JSON text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/tool_args/json_text_argument.hpp"
#include "chat/tool_args/tool_args.hpp"
#include "chat_test_support.hpp"

namespace qv::chat {
namespace {

using testing::J;

// The dumped record (external names) or the failure text.
template <class T>
Json validated(const std::string& args) {
  // A ValidationError is not caught here, so input that is wrongly rejected ends the test with an
  // exception instead of a mismatched value.
  return records::dump(parse_tool_args<T>(J(args)));
}

// Gives the error text, or an empty string when the arguments are accepted. Only ValidationError
// is caught, so another exception type escapes and fails the calling test.
template <class T>
std::string failure(const std::string& args) {
  try {
    parse_tool_args<T>(J(args));
  } catch (const records::ValidationError& e) {
    return e.what();
  }
  return "";
}

// One row of the failure table: which record to parse, the JSON text to feed it, and the fragments
// to look for.
struct FailureCase {
  // Hides the record type, so that rows for different records fit in one array.
  std::function<std::string(const std::string&)> run;
  const char* args;
  std::vector<std::string> expected;  // each must appear in the failure text
};

// Binds the record type into a callable with a common signature. The lambda captures nothing, so a
// row can be copied freely.
template <class T>
std::function<std::string(const std::string&)> fails() {
  return [](const std::string& args) { return failure<T>(args); };
}

TEST(ToolArgs, FailuresNameTheRuleAndAreValidationErrors) {
  // Paths are printed as JSON arrays: `["assets",0,"kind"]` is key, list position, key. Bounds are
  // tried one step outside: index 1001 against 1000, maxChars 999 against 1000, 13 assets against
  // 12, and a one-character content against 2. A table without `rows` reports "valid list" and not
  // "Field required", because the omitted field was filled with null before the type check. Some
  // rules depend on another field, such as `slideIndex`, which is needed only for target
  // existing_slide.
  const FailureCase cases[] = {
      // Strict types: no value turns into another JSON type.
      {fails<DeleteSlideInput>(), R"({"index": "2"})", {"[\"index\"]", "Input should be a valid integer"}},
      {fails<DeleteSlideInput>(), R"({"index": 2.0})", {"Input should be a valid integer"}},
      {fails<DeleteSlideInput>(), R"({"index": true})", {"Input should be a valid integer"}},
      {fails<DeleteSlideInput>(), R"({"index": 1001})", {"less than or equal to 1000"}},
      {fails<GetSlideAtIndexInput>(), R"({"index": 0, "includeFullContent": 1})", {"Input should be a valid boolean"}},
      {fails<SlideElementPositionInput>(), R"({"x": "5", "y": 0})", {"Input should be a valid number"}},
      {fails<SearchSlidesInput>(), R"({"query": 5, "limit": 3})", {"Input should be a valid string"}},
      // The first base fills nothing in; the second fills in nulls, which only nullable fields take.
      {fails<SearchSlidesInput>(), R"({"query": "cats"})", {"[\"limit\"]", "Field required"}},
      {fails<AddElementInput>(), R"({"element": "{\"type\": \"text\"}"})",
       {"[\"index\"]", "Input should be a valid integer"}},
      // Unknown keys are refused, and so is a field given under both of its names.
      {fails<NoArgsInput>(), R"({"anything": 1})", {"[\"anything\"]", "Extra inputs are not permitted"}},
      {fails<AddNewSlideInput>(), R"({"index": 1, "layout": "x"})", {"Extra inputs are not permitted"}},
      {fails<DeleteSlideComponentInput>(), R"({"index": 0, "componentId": "a", "component_id": "b"})",
       {"'component_id' is given together with 'componentId'"}},
      {fails<SlideElementFontInput>(), R"({"family": "A", "fontFamily": "B"})",
       {"[\"fontFamily\"]", "Extra inputs are not permitted"}},
      // Lengths and list bounds.
      {fails<SaveSlideInput>(), R"({"content": "{", "layoutId": "l", "index": 0, "replaceOldSlideAtIndex": false})",
       {"at least 2 characters"}},
      {fails<UpdateComponentInput>(), R"({"index": 0, "componentId": "a", "componentIds": ["a"]})",
       {"[\"componentIds\"]", "at least 2 items"}},
      {fails<GenerateAssetsInput>(),
       R"({"assets": [{"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"},
           {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"},
           {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"},
           {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"}, {"kind": "image", "prompt": "p"},
           {"kind": "image", "prompt": "p"}]})",
       {"at most 12 items"}},
      {fails<GenerateAssetsInput>(), R"({"assets": []})", {"at least 1 item"}},
      {fails<GenerateAssetsInput>(), R"({"assets": [{"kind": "video", "prompt": "p"}]})",
       {"[\"assets\",0,\"kind\"]", "Input should be 'image' or 'icon'"}},
      {fails<ReadSourceDocumentsInput>(), R"({"maxChars": 999})", {"greater than or equal to 1000"}},
      {fails<GetAvailableInfographicsInput>(), R"({"infographicType": "bar_chart"})", {"[\"infographicType\"]"}},
      // The records' own rules.
      {fails<SaveSlideInput>(), R"({"content": "[1, 2]", "layoutId": "l", "index": 0, "replaceOldSlideAtIndex": true})",
       {"'content' must be a JSON object."}},
      {fails<AddNewSlideLayoutInput>(), R"({"content": "{\"title\": ", "layoutId": "l", "index": 0})",
       {"[\"content\"]", "Invalid JSON"}},
      {fails<UpdateSlideInput>(), R"({"content": "\"text\"", "layoutId": "l", "index": 0})",
       {"for UpdateSlideInput", "'content' must be a JSON object."}},
      {fails<SlideElementTableCellInput>(), R"({"section": "rows", "columnIndex": 0, "text": "x"})",
       {"rowIndex is required when section is rows."}},
      {fails<SlideElementTableInput>(), R"({"rows": [["a"]]})", {"columns or headers is required."}},
      {fails<SlideElementTableInput>(), R"({"columns": ["a"]})", {"[\"rows\"]", "Input should be a valid list"}},
      {fails<AddInfographicInput>(), R"({"infographicType": "timeline", "target": "existing_slide", "data": {}})",
       {"slideIndex is required for target existing_slide."}},
      {fails<AddInfographicInput>(),
       R"({"infographicType": "timeline", "target": "new_slide", "data": {}, "componentId": "c"})",
       {"componentId must be null for target new_slide."}},
      {fails<AddInfographicInput>(), R"({"infographicType": "timeline", "target": "new_slide", "data": []})",
       {"[\"data\"]", "Input should be a valid dictionary"}},
      {fails<SetPresentationThemeInput>(), R"({})", {"Either 'theme' or 'customTheme' must be provided."}},
      {fails<SetPresentationThemeInput>(), R"({"customTheme": {"colors": {"primary": "#1"}}})",
       {"[\"customTheme\",\"colors\",\"primary\"]", "at least 4 characters"}},
      {fails<SetPresentationThemeInput>(), R"({"customTheme": {"data": {"colours": {}}}})",
       {"[\"customTheme\",\"data\",\"colours\"]", "Extra inputs are not permitted"}},
  };
  for (const auto& c : cases) {
    const std::string text = c.run(c.args);
    // The general heading is checked for every row, so an error from another source cannot pass as
    // a validation failure.
    EXPECT_NE(text.find("validation error"), std::string::npos) << c.args << "\n" << text;
    // Fragments are searched separately, so their order and the text between them are free.
    for (const auto& part : c.expected) EXPECT_NE(text.find(part), std::string::npos) << c.args << "\n" << text;
  }
}

TEST(ToolArgs, OmittedNullableFieldsBecomeNull) {
  // An empty object is enough here, since the only field is nullable.
  EXPECT_EQ(validated<AddNewSlideInput>("{}"), J(R"({"index": null})"));
  // `element` stays a string of JSON text in the record; parsing the arguments does not turn it
  // into an object.
  EXPECT_EQ(validated<AddElementInput>(R"({"index": 1, "element": "{\"type\": \"text\"}"})"),
            J(R"({"index": 1, "element": "{\"type\": \"text\"}", "componentId": null, "insertIndex": null})"));
  EXPECT_EQ(validated<GetAvailableBlocksInput>(R"({"query": "chart"})"),
            J(R"({"query": "chart", "layoutId": null, "elementType": null, "blockId": null,
                  "includeFullContent": null, "maxResults": null})"));
  // Defaults of the first base.
  EXPECT_EQ(validated<GetSmartPresentationContextInput>("{}"),
            J(R"({"includeSlideHtml": false, "maxHtmlCharsPerSlide": 0})"));
  // The three required fields are given; the two nullable ones appear in the dump as null.
  EXPECT_EQ(validated<SaveSmartSlideInput>(R"({"html": "<p>x</p>", "index": 0, "replaceOldSlideAtIndex": true})"),
            J(R"({"html": "<p>x</p>", "index": 0, "replaceOldSlideAtIndex": true, "speakerNote": null,
                  "editPrompt": null})"));
}

TEST(ToolArgs, BothNamesAreAccepted) {
  // Input may use the snake_case name, but the dump always writes the external one.
  EXPECT_EQ(validated<GetSlideAtIndexInput>(R"({"index": 3, "include_full_content": true})"),
            J(R"({"index": 3, "includeFullContent": true})"));
  const auto cell = parse_tool_args<SlideElementTableCellInput>(
      J(R"({"section": "columns", "column_index": 2, "text": ""})"));
  // Members carry the snake_case names. The empty `text` is accepted too.
  EXPECT_EQ(cell.column_index, 2);
  EXPECT_FALSE(cell.row_index);  // ignored for columns, so it may stay null
}

TEST(ToolArgs, JsonTextFieldsKeepTheirText) {
  const std::string content = "{\"title\": \"Hi\"} // the model's note";
  // Built as a Json value, not from text, so the quotes inside `content` need no second layer of
  // escaping.
  const auto args = parse_tool_args<SaveSlideInput>(
      Json{{"content", content}, {"layout_id", "intro"}, {"index", 0}, {"replaceOldSlideAtIndex", false}});
  // The stored text still includes the trailing note. Parsing is left to
  // `read_json_text_argument`, which drops the note and returns the object, so both forms stay
  // available.
  EXPECT_EQ(args.content, content);
  EXPECT_EQ(args.layout_id, "intro");
  EXPECT_EQ(read_json_text_argument(content), J(R"({"title": "Hi"})"));
}

TEST(ToolArgs, NormalisersFoldAliasesBeforeValidation) {
  // The alias `data` is renamed to `values` before the check, so the dump shows only the field's
  // real name.
  EXPECT_EQ(validated<SlideElementChartSeriesInput>(R"({"name": "Sales", "data": [1, 2.5]})"),
            J(R"({"name": "Sales", "values": [1, 2.5]})"));
  // With `values` already present, `data` is not folded over it; the failure text mentions it, so
  // neither list is silently lost.
  EXPECT_EQ(failure<SlideElementChartSeriesInput>(R"({"name": "Sales", "values": [1], "data": [2]})").find("data") !=
                std::string::npos,
            true);
  // Four spellings meet here: camelCase, snake_case, a hyphenated key and the alias `text_color`,
  // which ends up in `color`.
  const auto font = parse_tool_args<SlideElementFontInput>(J(R"({"fontFamily": "Inter", "fontSize": 18,
      "text_color": "#222222", "line-height": 1.2, "letter_spacing": 0.5})"));
  EXPECT_EQ(font.family, "Inter");
  // Number fields are optional wrappers, so the number itself is read through `value`.
  EXPECT_EQ(font.size->value, 18);
  EXPECT_EQ(font.color, "#222222");
  EXPECT_DOUBLE_EQ(font.line_height->value, 1.2);
  EXPECT_DOUBLE_EQ(font.letter_spacing->value, 0.5);
}

TEST(ToolArgs, UpdateElementFoldsFlatPatchKeys) {
  // Two folding steps work together: `chartType`, `categories` and `series` move into a new
  // `chart` object, then the series normaliser turns `data` into `values`.
  const auto chart = parse_tool_args<UpdateSlideElementInput>(J(R"({"index": 0, "elementPath": "components[0].elements[0]",
      "chartType": "line", "categories": ["Q1", "Q2"], "series": [{"name": "A", "data": [1, 2]}]})"));
  // Stops here if no chart was built, because the following lines dereference it.
  ASSERT_TRUE(chart.chart);
  EXPECT_EQ(chart.chart->chart_type->str(), "line");
  EXPECT_EQ(*chart.chart->categories, (std::vector<std::string>{"Q1", "Q2"}));
  EXPECT_EQ((*chart.chart->series)[0].values.size(), 2u);

  // One flat patch feeds four nested objects: `bold` and `fontSize` go to font, the two alignments
  // to alignment, `backgroundColor` and `fillOpacity` to fill, `borderColor` and `stroke_width` to
  // stroke.
  const Json styled = validated<UpdateSlideElementInput>(R"({"index": 1, "elementPath": "elements[0]",
      "bold": true, "textAlign": "center", "verticalAlign": "middle", "fontSize": 24, "color": "#FF0000",
      "backgroundColor": "#FFFFFF", "fillOpacity": 0.5, "borderColor": "#000000", "stroke_width": 2, "opacity": 0.8})");
  // The font colour is null because the flat `color` stays at the top level. Members that were not
  // sent appear as null.
  EXPECT_EQ(styled["font"], J(R"({"family": null, "size": 24, "color": null, "bold": true, "italic": null,
      "underline": null, "lineHeight": null, "letterSpacing": null, "wrap": null, "opacity": null})"));
  EXPECT_EQ(styled["alignment"], J(R"({"horizontal": "center", "vertical": "middle"})"));
  EXPECT_EQ(styled["fill"], J(R"({"color": "#FFFFFF", "opacity": 0.5})"));
  // The stroke opacity also stays null: neither the general `opacity` nor `fillOpacity` spills
  // into it.
  EXPECT_EQ(styled["stroke"], J(R"({"color": "#000000", "opacity": null, "width": 2, "dash": null})"));
  EXPECT_EQ(styled["color"], "#FF0000");  // a field of the record, not folded
  EXPECT_EQ(styled["opacity"], 0.8);

  // Flat keys join a given nested object; a second spelling of a key already set is left over
  // and fails as unknown.
  const Json joined = validated<UpdateSlideElementInput>(
      R"({"index": 0, "elementPath": "elements[0]", "font": {"italic": true}, "font_size": 12})");
  // The flat `font_size` is added to the given font without losing `italic`.
  EXPECT_EQ(joined["font"]["italic"], true);
  EXPECT_EQ(joined["font"]["size"], 12);
  // Here `align` sets the horizontal value and `textAlign` is the one left over, although it is
  // written first in the input.
  EXPECT_NE(failure<UpdateSlideElementInput>(
                R"({"index": 0, "elementPath": "elements[0]", "textAlign": "left", "align": "right"})")
                .find("[\"textAlign\"]: Extra inputs are not permitted"),
            std::string::npos);
  // Between the two spellings of the fill colour, `fillColor` is the one taken.
  EXPECT_NE(failure<UpdateSlideElementInput>(
                R"({"index": 0, "elementPath": "elements[0]", "fillColor": "#111111", "fill_color": "#222222"})")
                .find("[\"fill_color\"]: Extra inputs are not permitted"),
            std::string::npos);
  // With a `chart` given, flat chart keys are not moved and fail.
  EXPECT_NE(failure<UpdateSlideElementInput>(
                R"({"index": 0, "elementPath": "elements[0]", "chart": {"title": "T"}, "legend": true})")
                .find("[\"legend\"]: Extra inputs are not permitted"),
            std::string::npos);
  // `shadow` is neither a field of the record nor a key that folds, so it is reported as unknown.
  EXPECT_NE(failure<UpdateSlideElementInput>(R"({"index": 0, "elementPath": "elements[0]", "shadow": 2})")
                .find("[\"shadow\"]: Extra inputs are not permitted"),
            std::string::npos);
}

TEST(ToolArgs, FoldingLeavesNonObjectsAlone) {
  // A payload that is not an object comes back as it is, leaving the type error to validation.
  EXPECT_EQ(fold_update_element_payload(J("[1]")), J("[1]"));
  // With no flat key to fold, even a `font` of the wrong type is left in place.
  EXPECT_EQ(fold_update_element_payload(J(R"({"font": "bold"})")), J(R"({"font": "bold"})"));
  // Once a flat font key arrives, the string under `font` gives way to a new object, and the text
  // "bold" is dropped.
  EXPECT_EQ(fold_update_element_payload(J(R"({"font": "bold", "bold": true})")), J(R"({"font": {"bold": true}})"));
}

TEST(ToolArgs, TableValuesTakeEveryScalarKind) {
  // The row holds one cell of each kind, and the headers mix a plain string with an object that
  // has `text`.
  const auto table = parse_tool_args<SlideElementTableInput>(
      J(R"({"headers": ["Name", {"text": "Score"}], "rows": [["Ann", 3, 2.5, true, null]]})"));
  // `headers` alone satisfies the rule that one of the two must be given; it is not copied into
  // `columns`.
  EXPECT_FALSE(table.columns);
  ASSERT_EQ(table.rows[0].size(), 5u);
  // A cell is an optional around a variant, so the star unwraps the optional before the kind is
  // tested.
  EXPECT_TRUE(std::holds_alternative<std::string>(*table.rows[0][0]));
  // 3 is kept as an integer and 2.5 as a number, so the dump can write both back in their original
  // form.
  EXPECT_TRUE(std::holds_alternative<StrictInt>(*table.rows[0][1]));
  EXPECT_TRUE(std::holds_alternative<StrictNumber>(*table.rows[0][2]));
  EXPECT_TRUE(std::holds_alternative<StrictBool>(*table.rows[0][3]));
  // A null cell is an empty optional, not a further variant kind.
  EXPECT_FALSE(table.rows[0][4]);
  EXPECT_TRUE(std::holds_alternative<SlideElementTableValueInput>(*(*table.headers)[1]));
  EXPECT_EQ(records::dump(table)["rows"], J(R"([["Ann", 3, 2.5, true, null]])"));
  // Only the refusal is checked, not its wording.
  EXPECT_NE(failure<SlideElementTableInput>(R"({"columns": [{"label": "x"}], "rows": [[]]})"), "");
}

TEST(ToolArgs, ThemeSaveFlagDefaultsToTrue) {
  const auto only_custom = parse_tool_args<SetPresentationThemeInput>(
      J(R"({"customTheme": {"colors": {"primary": "#112233", "background": "#FFFFFF"},
                             "data": {"fonts": {"textFont": {"name": "Inter"}}}}})"));
  // The input has no `saveCustomTheme`, so a filled optional here shows that the default was put
  // in.
  ASSERT_TRUE(only_custom.save_custom_theme);
  // The optional itself converts to true as soon as it holds something, even a false flag. The
  // flag must be read through `value`.
  EXPECT_TRUE(only_custom.save_custom_theme->value);
  // A custom theme alone satisfies the rule that one of the two themes is given.
  EXPECT_FALSE(only_custom.theme);
  EXPECT_EQ(only_custom.custom_theme->colors->primary, "#112233");
  EXPECT_EQ(only_custom.custom_theme->data->fonts->text_font->name, "Inter");

  const auto named = parse_tool_args<SetPresentationThemeInput>(J(R"({"theme": "dark", "saveCustomTheme": false})"));
  // An explicit false survives and is not overwritten by the default.
  EXPECT_FALSE(named.save_custom_theme->value);
}

TEST(ToolArgs, InfographicAndComponentRecords) {
  const auto infographic = parse_tool_args<AddInfographicInput>(J(R"({"infographicType": "timeline",
      "target": "existing_slide", "slideIndex": 2, "data": {"items": [{"title": "A"}]},
      "position": {"x": 10, "y": 20.5}, "colors": ["#111111", "#222222"]})"));
  EXPECT_EQ(infographic.infographic_type, slides::InfographicType::timeline);
  EXPECT_EQ(infographic.slide_index->value, 2);
  // `data` is kept as free-form JSON, so its content is compared unchanged.
  EXPECT_EQ(infographic.data.value, J(R"({"items": [{"title": "A"}]})"));
  // The dump keeps 10 as an integer beside 20.5.
  EXPECT_EQ(records::dump(*infographic.position), J(R"({"x": 10, "y": 20.5})"));
  EXPECT_FALSE(infographic.size);

  const auto update = parse_tool_args<UpdateComponentInput>(
      J(R"({"index": 0, "componentId": "a", "action": "bringToFront", "size": {"width": 300, "height": 200}})"));
  // An action is stored as its text form, and a word outside the allowed set, such as "explode"
  // below, is refused.
  EXPECT_EQ(update.action->str(), "bringToFront");
  // A single `componentId` is enough; the list form stays empty.
  EXPECT_FALSE(update.component_ids);
  EXPECT_EQ(update.size->width.value, 300);
  EXPECT_NE(failure<UpdateComponentInput>(R"({"index": 0, "componentId": "a", "action": "explode"})"), "");
  // A width of 0 is refused even though the height of 1 is positive.
  EXPECT_NE(failure<UpdateComponentInput>(R"({"index": 0, "componentId": "a", "size": {"width": 0, "height": 1}})"),
            "");
}

}  // namespace
}  // namespace qv::chat
