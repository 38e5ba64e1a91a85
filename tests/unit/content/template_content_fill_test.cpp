/*
 * Checks how generated content is written into a template's element tree: component content is
 * matched by key, elements by name, and each element type takes its value in its own way. The fill
 * tests go through apply_template_content_to_ui, while others call the value writers, the Markdown
 * run builder and the image fit rule directly. hydrate_template_slide_ui comes last and adds the
 * step of choosing the tree from a layout payload. Across these tests, content that is missing or
 * unusable tends to leave the template as it was, whereas an empty array is taken as a real, empty
 * list. The fixtures from the support header give text elements the initial text "x", which is how
 * an untouched element is recognised.
 */
#include "slides/template_content_fill.hpp"

#include <gtest/gtest.h>

#include "content_test_support.hpp"
#include "slides/generated_image_fit.hpp"
#include "slides/template_markdown_runs.hpp"
#include "slides/template_value_writers.hpp"

namespace qv::slides {
namespace {

using testing::component;
using testing::group_el;
using testing::J;
using testing::join;
using testing::text_el;

// `root_elements` holds element literals without their brackets. When it is empty the "elements"
// key is left out altogether.
Json ui_of(const std::vector<std::string>& components, const std::string& root_elements = "") {
  std::string s = R"({"id":"main","description":"d","components":[)" + join(components) + "]";
  if (!root_elements.empty()) s += R"(,"elements":[)" + root_elements + "]";
  return J(s + "}");
}

// The text of every run of a text element.
std::string text_of(const Json& element) {
  // A run without "text", such as a formula, adds nothing. The element must have "runs", since a
  // const lookup of an absent key is undefined behaviour.
  std::string out;
  for (const auto& run : element["runs"]) out += run.value("text", "");
  return out;
}

// Returns a reference into `ui`, so the tree passed in must outlive it; a temporary would leave it
// dangling.
const Json& elements_of(const Json& ui, size_t component = 0) { return ui["components"][component]["elements"]; }

TEST(TemplateContentFill, ComponentKeysAndFallbackToTheBareId) {
  const Json ui = ui_of({component("card", {text_el("title")}), component("card", {text_el("title")}),
                         component("logo", {text_el("title")}), R"("not a component")", component("", {text_el("title")})});
  // Numbering matches the schema side: the repeated "card" counts from 0 and "logo" stays bare. An
  // entry that is not an object, or has an empty id, is keyed by its zero-based position, so index
  // 3 gives "component_3".
  EXPECT_EQ(template_component_content_keys(ui["components"]),
            (std::vector<std::string>{"card_0", "card_1", "logo", "component_3", "component_4"}));
  // Content written under the bare "card" reaches both card components, as neither finds its
  // numbered key.
  Json filled = apply_template_content_to_ui(ui, J(R"({"card":{"title":"Both"},"logo":{"title":"L"},
                                                     "component_4":{"title":"Unnamed"}})"));
  EXPECT_EQ(text_of(elements_of(filled, 0)[0]), "Both");
  EXPECT_EQ(text_of(elements_of(filled, 1)[0]), "Both");
  EXPECT_EQ(text_of(elements_of(filled, 2)[0]), "L");
  EXPECT_EQ(filled["components"][3], "not a component");
  EXPECT_EQ(text_of(elements_of(filled, 4)[0]), "Unnamed");
  // The numbered key wins over the bare id.
  filled = apply_template_content_to_ui(ui, J(R"({"card":{"title":"Both"},"card_1":{"title":"Second"}})"));
  EXPECT_EQ(text_of(elements_of(filled, 0)[0]), "Both");
  EXPECT_EQ(text_of(elements_of(filled, 1)[0]), "Second");
}

TEST(TemplateContentFill, NameLookupOrder) {
  using V = std::vector<std::string>;
  // From "card_2_title" come the exact name, then the name without its number, then the part after
  // the number.
  EXPECT_EQ(template_content_name_candidates("card_2_title"), (V{"card_2_title", "card_title", "title"}));
  EXPECT_EQ(template_content_name_candidates("title_1"), (V{"title_1", "title"}));
  // The optional second argument, the numbered key of a clashing name, is tried before the name
  // itself.
  EXPECT_EQ(template_content_name_candidates("title", std::string("title_2")), (V{"title_2", "title"}));
  // Dropping the number would leave nothing here, so no empty candidate is offered.
  EXPECT_EQ(template_content_name_candidates("_1"), (V{"_1"}));

  // `name` is the element's name in the template, and `content` is what the component receives.
  struct Case {
    const char* name;
    const char* content;
    const char* text;  // the element's text after the fill
  };
  // The order of the candidates decides, not the order in the content: the first case lists
  // "title" first, yet "card_title" wins. A result of "x" means that the element kept its template
  // text.
  const Case cases[] = {
      {"card_2_title", R"({"title":"T","card_title":"C"})", "C"},
      {"card_2_title", R"({"title":"T","card_2_title":"Exact"})", "Exact"},
      {"card_2_title", R"({"title":"T"})", "T"},
      {"card_2_title", R"({"card_title":null,"title":"T"})", "x"},  // a null value is found and keeps the text
      {"title_1", R"({"title":"T"})", "T"},
      {"title", R"({"heading":"H"})", "x"},
  };
  for (const auto& c : cases) {
    const Json filled = apply_template_content_to_ui(ui_of({component("c", {text_el(c.name)})}),
                                                     J(std::string(R"({"c":)") + c.content + "}"));
    EXPECT_EQ(text_of(elements_of(filled)[0]), c.text) << c.name << " " << c.content;
  }
}

TEST(TemplateContentFill, SecondNameInAScopePrefersItsNumberedKey) {
  // The unnamed container shares its parent's scope, as the schema lifts its field as "title_2".
  const std::string boxed = R"({"type":"container","child":)" + text_el("title") + "}";
  const Json ui = ui_of({component("c", {text_el("title"), boxed})});
  // The boxed title is the second of its name in this scope, so it asks for "title_2" first and
  // gets "Two".
  Json filled = apply_template_content_to_ui(ui, J(R"({"c":{"title":"One","title_2":"Two"}})"));
  EXPECT_EQ(text_of(elements_of(filled)[0]), "One");
  EXPECT_EQ(text_of(elements_of(filled)[1]["child"]), "Two");
  // Without the numbered key the second element falls back to the plain name and repeats "One".
  filled = apply_template_content_to_ui(ui, J(R"({"c":{"title":"One"}})"));
  EXPECT_EQ(text_of(elements_of(filled)[1]["child"]), "One");
}

TEST(TemplateContentFill, UntouchedParts) {
  // This element shares the name "title" with a filled one, so just its decorative flag keeps
  // "keep" in place.
  const std::string deco = R"({"type":"text","runs":[{"text":"keep"}],"decorative":true,"name":"title","max_length":1,"min_length":0})";
  const Json ui = ui_of({component("c", {text_el("title"), deco}), component("empty", {text_el("title")})}, text_el("title"));
  // "__speaker_note__" matches no component and changes nothing. The component without content and
  // the slide's root elements also stay as they were, although they contain titles.
  const Json filled = apply_template_content_to_ui(ui, J(R"({"c":{"title":"New"},"__speaker_note__":"n"})"));
  EXPECT_EQ(text_of(elements_of(filled)[0]), "New");
  EXPECT_EQ(elements_of(filled)[1], elements_of(ui)[1]);
  EXPECT_EQ(filled["components"][1], ui["components"][1]);
  EXPECT_EQ(filled["elements"], ui["elements"]);
  // Trees without components to fill come back equal, including null and a bare array.
  for (const char* tree : {"null", R"({"id":"x","components":[]})", R"({"id":"x"})", "[1]"})
    EXPECT_EQ(apply_template_content_to_ui(J(tree), J(R"({"c":{}})")), J(tree));
  // Content must be an object; an array is ignored.
  EXPECT_EQ(apply_template_content_to_ui(ui, J("[]")), ui);
}

TEST(TemplateContentFill, RepeatedChildrenAreClonedAndRenamed) {
  // The arguments are the item's index, the number of template children, the number of items and
  // whether to centre. Three items among five children start at (5 - 3) / 2 = 1, so index 2 reads
  // child 3; without centring it reads child 2. With two children and four items, index 3 stays at
  // the last child, 1.
  EXPECT_EQ(repeated_child_source_index(0, 5, 3, true), 1u);
  EXPECT_EQ(repeated_child_source_index(2, 5, 3, true), 3u);
  EXPECT_EQ(repeated_child_source_index(2, 5, 3, false), 2u);
  EXPECT_EQ(repeated_child_source_index(3, 2, 4, true), 1u);

  // Five cards marked as manually positioned make the fill choose from the middle of the row.
  std::vector<std::string> cards;
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    cards.push_back(group_el("card_" + n, {text_el("card_" + n + "_title")}, R"("__quorvalen_manual_position":true,)"));
  }
  Json filled = apply_template_content_to_ui(ui_of({component("c", {group_el("cards", cards)})}),
                                             J(R"({"c":{"cards":[{"card_title":"A"},{"card_title":"B"},{"card_title":"C"}]}})"));
  const Json& centred = elements_of(filled)[0]["children"];
  ASSERT_EQ(centred.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Items 0 to 2 take card_2 to card_4. The position marker is removed from these nested clones,
    // and the generated texts still follow the order of the items.
    EXPECT_EQ(centred[i]["name"], "card_" + std::to_string(i + 2));
    EXPECT_FALSE(centred[i].contains("__quorvalen_manual_position"));
    EXPECT_EQ(text_of(centred[i]["children"][0]), std::string(1, static_cast<char>('A' + i)));
  }

  const std::string flex = R"({"type":"flex","direction":"row","name":"items","min_children":1,"max_children":6,"children":[)" +
                           text_el("item_1") + "," + text_el("item_2") + "]}";
  // Two children must serve four items, so the last one is cloned for the third and fourth. An
  // item may be a bare string or an object keyed by the child's name without its number, here
  // "item".
  filled = apply_template_content_to_ui(ui_of({component("c", {flex})}), J(R"({"c":{"items":["a","b",{"item":"c"},"d"]}})"));
  const Json& flow = elements_of(filled)[0]["children"];
  ASSERT_EQ(flow.size(), 4u);
  std::vector<std::string> names, texts;
  for (const auto& child : flow) {
    names.push_back(child["name"]);
    texts.push_back(text_of(child));
  }
  // The extra clones are renumbered onwards from the template's names, so that no two siblings are
  // both called "item_2".
  EXPECT_EQ(names, (std::vector<std::string>{"item_1", "item_2", "item_3", "item_4"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d"}));

  // An empty list removes the children even though min_children is 1; the limit is not enforced
  // during the fill.
  filled = apply_template_content_to_ui(ui_of({component("c", {flex})}), J(R"({"c":{"items":[]}})"));
  EXPECT_EQ(elements_of(filled)[0]["children"], Json::array());
}

TEST(TemplateContentFill, TopLevelGroupRepeat) {
  // These groups carry the same position marker as the nested cards above, to show that the top
  // level treats it differently.
  std::vector<std::string> steps;
  for (int i = 1; i <= 3; ++i) {
    const std::string p = "step_" + std::to_string(i);
    steps.push_back(group_el(p, {text_el(p + "_title"), text_el(p + "_body")}, R"("__quorvalen_manual_position":true,)"));
  }
  const Json ui = ui_of({component("steps", steps)});
  // The outer "steps" is the component's key and the inner "step" is the array field named after
  // the repeated groups.
  const Json content = J(R"({"steps":{"step":[{"step_title":"T1","step_body":"B1"},{"step_title":"T2","step_body":"B2"}]}})");
  const Json filled = apply_template_content_to_ui(ui, content);
  const Json& groups = elements_of(filled);
  // Two items leave two of the three groups. The size is asserted first because the checks below
  // index into the result.
  ASSERT_EQ(groups.size(), 2u);
  // Top-level clones keep their names and manual positions.
  EXPECT_EQ(groups[0]["name"], "step_1");
  EXPECT_TRUE(groups[1].contains("__quorvalen_manual_position"));
  EXPECT_EQ(text_of(groups[1]["children"][0]), "T2");
  EXPECT_EQ(text_of(groups[1]["children"][1]), "B2");

  // This writer just records the item on the element, so the pairing of groups and items can be
  // checked apart from the filling of texts.
  const TemplateItemWriter tag = [](const Json& element, const Json& item) {
    Json out = element;
    out["item"] = item;
    return out;
  };
  const auto direct = hydrate_repeated_top_level_groups(ui["components"][0]["elements"], content["steps"], tag);
  ASSERT_TRUE(direct);
  EXPECT_EQ((*direct)[1]["item"]["step_title"], "T2");
  // No result means that this is not a repeat to fill: here the value is an object instead of an
  // array, and below the elements are not groups.
  EXPECT_FALSE(hydrate_repeated_top_level_groups(ui["components"][0]["elements"], J(R"({"step":{}})"), tag));
  EXPECT_FALSE(hydrate_repeated_top_level_groups(J(R"([)" + text_el("t") + "]"), J(R"({"t":[1]})"), tag));
  // An empty array is different from no result: the repeat is recognised and yields no groups.
  const auto none = hydrate_repeated_top_level_groups(ui["components"][0]["elements"], J(R"({"step":[]})"), tag);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(TemplateMarkdownRuns, SegmentsAndStyles) {
  // The template and the fallback disagree on size and just the fallback has a family, so the
  // expected runs show the merge: size 20 from the template, "Inter" from the fallback. The link
  // is carried onto each run.
  const Json tmpl = J(R"({"text":"old","font":{"size":20,"bold":true},"link":"x"})");
  const Json fallback = J(R"({"family":"Inter","size":12})");
  struct Case {
    const char* text;
    const char* runs;
  };
  // Once a text contains paired marks, the template's bold is dropped from the plain parts, so
  // "Use " is not bold while "bold" is. Underscores pair up inside words too, which makes "case"
  // italic in snake_case_name. "****" has nothing between its marks and stays literal. An empty
  // text becomes a single space, so there is still one styled run.
  const Case cases[] = {
      {"Use **bold** and *it*",
       R"([{"text":"Use ","font":{"family":"Inter","size":20},"link":"x"},
           {"text":"bold","font":{"family":"Inter","size":20,"bold":true},"link":"x"},
           {"text":" and ","font":{"family":"Inter","size":20},"link":"x"},
           {"text":"it","font":{"family":"Inter","size":20,"italic":true},"link":"x"}])"},
      {"snake_case_name",
       R"([{"text":"snake","font":{"family":"Inter","size":20},"link":"x"},
           {"text":"case","font":{"family":"Inter","size":20,"italic":true},"link":"x"},
           {"text":"name","font":{"family":"Inter","size":20},"link":"x"}])"},
      // Nothing styled: the template's own bold stays, and unpaired marks stay in the text.
      {"a * b and c_d", R"([{"text":"a * b and c_d","font":{"family":"Inter","size":20,"bold":true},"link":"x"}])"},
      {"****", R"([{"text":"****","font":{"family":"Inter","size":20,"bold":true},"link":"x"}])"},
      {"", R"([{"text":" ","font":{"family":"Inter","size":20,"bold":true},"link":"x"}])"},
      {"__a__ __b__", R"([{"text":"a","font":{"family":"Inter","size":20,"bold":true},"link":"x"},
                         {"text":" ","font":{"family":"Inter","size":20},"link":"x"},
                         {"text":"b","font":{"family":"Inter","size":20,"bold":true},"link":"x"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(template_text_runs_from_markdown(c.text, &tmpl, &fallback), J(c.runs)) << c.text;
  // Adjacent runs of one style are joined.
  EXPECT_EQ(template_text_runs_from_markdown("*a**b*", nullptr, nullptr),
            J(R"([{"text":"ab","font":{"italic":true}}])"));
  // LaTeX tags, a formula template and a lone leading "**" take the tagged-text road.
  EXPECT_EQ(template_text_runs_from_markdown("E = <latex>mc^2</latex>", nullptr, nullptr),
            J(R"([{"text":"E = "},{"type":"latex","latex":"mc^2","display_mode":false}])"));
  // The opening mark has no partner, yet it is removed and the whole text becomes bold, unlike the
  // unpaired marks in the table above.
  EXPECT_EQ(template_text_runs_from_markdown("**Key point", nullptr, nullptr),
            J(R"([{"text":"Key point","font":{"bold":true}}])"));
  const Json formula = J(R"({"type":"latex","latex":"y","display_mode":true})");
  // A formula template makes the whole text one formula: the dollar signs are taken off and
  // display_mode comes from the template.
  EXPECT_EQ(template_text_runs_from_markdown("$$x^2$$", &formula, nullptr),
            J(R"([{"type":"latex","latex":"x^2","display_mode":true}])"));
}

TEST(TemplateValueWriters, TextAndMath) {
  // The element carries both runs and a direct "text" member. Filling it removes the latter, so
  // that the old wording cannot survive beside the new runs.
  const Json text = J(R"({"type":"text","font":{"size":18},"runs":[{"text":"old"}],"text":"legacy"})");
  EXPECT_EQ(apply_template_content_value(text, J(R"("new")"))["runs"], J(R"([{"text":"new","font":{"size":18}}])"));
  EXPECT_FALSE(apply_template_content_value(text, J(R"("new")")).contains("text"));
  // Numbers are accepted as text and keep their short form, "3" and "2.5".
  EXPECT_EQ(apply_template_content_value(text, J("3"))["runs"][0]["text"], "3");
  EXPECT_EQ(apply_template_content_value(text, J("2.5"))["runs"][0]["text"], "2.5");
  EXPECT_EQ(apply_template_content_value(text, J(R"({"text":"obj"})"))["runs"][0]["text"], "obj");
  // None of these gives a usable text, so the element must come back equal, its "text" member
  // included. Table cells are less strict: there true becomes the word "true".
  for (const char* keep : {R"("")", "null", "true", "[]", R"({"value":"v"})"})
    EXPECT_EQ(apply_template_content_value(text, J(keep)), text) << keep;

  const Json math = J(R"({"type":"math","latex":"a"})");
  EXPECT_EQ(apply_template_content_value(math, J(R"("$$x^2$$")"))["latex"], "x^2");
  // With nothing between the dollar signs there is no formula to unwrap, so the text is stored
  // whole.
  EXPECT_EQ(apply_template_content_value(math, J(R"("$$$$")"))["latex"], "$$$$");
  EXPECT_EQ(apply_template_content_value(math, J(R"("  ")")), math);
}

TEST(TemplateValueWriters, ImagesAndTheFitRule) {
  const Json picture = J(R"({"type":"image","data":"/old.png","fit":"contain","is_icon":false,"prompt":"old"})");
  // Empty and blank values are passed over: the address comes from "__image_url__" and the prompt
  // from "image_prompt", which also goes before "query".
  Json out = apply_template_content_value(picture, J(R"({"image_url":"","__image_url__":"/app_data/a.png","prompt":" ",
                                                         "image_prompt":"sunrise","query":"q"})"));
  EXPECT_EQ(out["data"], "/app_data/a.png");
  // A generated raster picture is switched from "contain" to "cover" so that it fills its frame.
  EXPECT_EQ(out["fit"], "cover");
  EXPECT_EQ(out["prompt"], "sunrise");
  out = apply_template_content_value(picture, J(R"({"image_url":"/static/x.svg"})"));
  // An SVG keeps the template's fit, and without a new prompt the old one stays.
  EXPECT_EQ(out["data"], "/static/x.svg");
  EXPECT_EQ(out["fit"], "contain");
  EXPECT_EQ(out["prompt"], "old");
  // A prompt alone changes nothing: without an address the element keeps both its picture and the
  // prompt belonging to it.
  EXPECT_EQ(apply_template_content_value(picture, J(R"({"image_prompt":"no url"})")), picture);
  const Json icon = J(R"({"type":"image","data":"/i.svg","is_icon":true})");
  // For an icon the icon query is taken over the image prompt, and no fit is added.
  out = apply_template_content_value(icon, J(R"({"__icon_url__":"/icons/a.png","__icon_query__":"rocket","image_prompt":"p"})"));
  EXPECT_EQ(out["prompt"], "rocket");
  EXPECT_FALSE(out.contains("fit"));

  struct Case {
    const char* element;
    const char* url;
    bool cover;
  };
  // An icon is recognised by the boolean true, so the string "true" does not count. A clip path
  // blocks "cover" unless it is blank or "none", whatever its case, surrounding spaces or the
  // spelling of the key. SVG is judged by the data prefix or the extension of the path, without
  // query or fragment: "/a.SVG?v=1#top" is one, "/a.png?f=x.svg" is not. The circle case needs the
  // raw string delimiter j because its text contains the sequence that would end a plain raw
  // string.
  const Case cases[] = {
      {R"({"fit":"contain"})", "/a.png", true},
      {R"({"fit":"contain","is_icon":true})", "/a.png", false},
      {R"({"fit":"contain","is_icon":"true"})", "/a.png", true},
      {R"j({"clip_path":"circle(50%)"})j", "/a.png", false},
      {R"({"clipPath":" NONE "})", "/a.png", true},
      {R"({"clippath":"  "})", "/a.png", true},
      {"{}", " DATA:image/svg+xml;base64,xx", false},
      {"{}", "/a.SVG?v=1#top", false},
      {"{}", "/a.svg.png", true},
      {"{}", "/a.png?f=x.svg", true},
  };
  for (const auto& c : cases) {
    Json e = J(c.element);
    normalize_generated_image_fit(e, c.url);
    // An element without a fit reads as empty here, so "not cover" takes in both an untouched
    // value and an absent one.
    EXPECT_EQ(e.value("fit", "") == "cover", c.cover) << c.element << " " << c.url;
  }
}

TEST(TemplateValueWriters, TextListItems) {
  const Json list = J(R"({"type":"text-list","font":{"size":14},"items":[[{"text":"a","font":{"color":"#111"}}],[]]})");
  // The empty string and null are dropped, so five values give three items. "One" merges the
  // list's size 14 with the colour of the first template item. The second template item is empty,
  // so the later ones get just the list's font, plus bold where it was marked.
  const Json out = apply_template_content_value(list, J(R"(["One", "", null, "**Two**", 3])"));
  EXPECT_EQ(out["items"], J(R"([[{"text":"One","font":{"size":14,"color":"#111"}}],
                                [{"font":{"size":14,"bold":true},"text":"Two"}],
                                [{"font":{"size":14},"text":"3"}]])"));
  EXPECT_EQ(apply_template_content_value(list, J("[]"))["items"], Json::array());
  // A value that is not an array leaves the list as it was, whereas an empty array above clears
  // it.
  EXPECT_EQ(apply_template_content_value(list, J(R"("text")")), list);
}

TEST(TemplateValueWriters, TableRowsAreStyledFromTheTemplate) {
  const Json table = J(R"({"type":"table",
      "columns":[{"color":{"color":"#000"},"font":{"size":16,"bold":true},"runs":[{"text":"H"}]}],
      "rows":[[{"fill":{"color":"#AAA"},"runs":[{"text":"r1","font":{"size":11}}],"text":"r1"}],
              [{"runs":[{"text":"r2"}]},{"color":{"color":"#BBB"},"stroke":{"color":"#CCC","width":2},"runs":[]}],
              "not a row"]})");
  // Each row tries another kind of cell: a row shorter than the header, Markdown, a boolean and
  // numbers with one cell too many, objects with runs or a value, and empty values.
  const Json value = J(R"({"columns":["Name","Score"],
      "rows":[["a"],["b","**c**"],[true, 2.5, 7],[{"runs":[{"text":"x"},{"text":"y"}]}, {"value":"v"}],["", null]]})");
  const Json out = apply_template_content_value(table, value);
  ASSERT_EQ(out["columns"].size(), 2u);
  // Both header cells are styled from the one template header cell.
  for (const auto& cell : out["columns"]) {
    EXPECT_EQ(cell["color"], J(R"({"color":"#000"})"));
    // The template's header cell has no stroke, so the generated one is used for both cells.
    EXPECT_EQ(cell["stroke"], GENERATED_TABLE_CELL_STROKE);
    EXPECT_EQ(cell["runs"][0]["font"], J(R"({"size":16,"bold":true})"));
  }
  EXPECT_EQ(out["columns"][1]["runs"][0]["text"], "Score");
  const Json& rows = out["rows"];
  ASSERT_EQ(rows.size(), 5u);
  // Row 1: the former fill becomes the colour, the first run's font the cell font.
  EXPECT_EQ(rows[0][0]["color"], J(R"({"color":"#AAA"})"));
  EXPECT_EQ(rows[0][0]["font"], J(R"({"size":11})"));
  EXPECT_FALSE(rows[0][0].contains("fill"));
  EXPECT_FALSE(rows[0][0].contains("text"));
  // Row 2 and rows 3-5 after it take template row 2; extra cells take that row's last cell.
  for (size_t r = 1; r < 5; ++r) {
    EXPECT_EQ(rows[r][0]["color"], GENERATED_TABLE_CELL_FILL) << r;
    EXPECT_EQ(rows[r][0]["font"], GENERATED_TABLE_TEXT_FONT) << r;
    EXPECT_EQ(rows[r][1]["color"], J(R"({"color":"#BBB"})")) << r;
    EXPECT_EQ(rows[r][1]["stroke"], J(R"({"color":"#CCC","width":2})")) << r;
  }
  // The third cell lies beyond the template row's two and takes the style of its last cell.
  EXPECT_EQ(rows[2][2]["color"], J(R"({"color":"#BBB"})"));
  EXPECT_EQ(rows[1][1]["runs"], J(R"([{"font":{"family":"Sniglet","size":12,"color":"#082314","bold":true},"text":"c"}])"));
  auto cell_texts = [](const Json& row) {
    std::vector<std::string> t;
    for (const auto& c : row) t.push_back(text_of(c));
    return t;
  };
  EXPECT_EQ(cell_texts(rows[2]), (std::vector<std::string>{"true", "2.5", "7"}));
  EXPECT_EQ(cell_texts(rows[3]), (std::vector<std::string>{"xy", "v"}));
  // Empty and null cells become a single space, so each cell keeps one run that carries its font.
  EXPECT_EQ(cell_texts(rows[4]), (std::vector<std::string>{" ", " "}));

  // No template cells at all: generated styles, header cells bold.
  const Json bare = apply_template_content_value(J(R"({"type":"table","columns":[],"rows":[]})"),
                                                 J(R"({"columns":["h"],"rows":[["b"]]})"));
  EXPECT_EQ(bare["columns"][0], J(R"({"color":{"color":"#F8F4E9","opacity":1},"stroke":{"color":"#D8D3C4","opacity":1,"width":1},
      "font":{"family":"Sniglet","size":12,"color":"#082314","bold":true},
      "runs":[{"font":{"family":"Sniglet","size":12,"color":"#082314","bold":true},"text":"h"}]})"));
  EXPECT_EQ(bare["rows"][0][0]["font"], GENERATED_TABLE_TEXT_FONT);
  // Without generated rows the template's stay; long cell texts are cut to 80 characters.
  const Json header_only = apply_template_content_value(table, J(R"({"columns":[")" + std::string(100, 'h') + R"("]})"));
  EXPECT_EQ(header_only["rows"], table["rows"]);
  EXPECT_EQ(text_of(header_only["columns"][0]).size(), 80u);
  // A text of words is cut at its last whole word within them.
  std::string words = "honey";
  while (words.size() < 100) words += " honey";
  std::string kept = "honey";
  // Thirteen words make 5 + 12 * 6 = 77 characters; a fourteenth would need 83, so the cut falls
  // after the thirteenth.
  for (int i = 1; i < 13; ++i) kept += " honey";
  const Json worded = apply_template_content_value(table, Json{{"columns", {words}}});
  EXPECT_EQ(text_of(worded["columns"][0]), kept);
}

TEST(TemplateValueWriters, Charts) {
  const Json chart = J(R"({"type":"chart","chart_type":"bar","title":"Old","categories":["a"],"grid":true,
                           "data_labels_color":"#000","data_labels":"top","x_axis":true})");
  // Most settings come in two spellings with conflicting values, so the results show which is
  // used. For the axis colour "axis_color" wins, while for the axis switch "no" is not a boolean
  // and "xAxis" supplies false. Empty categories keep the template's, and " MID " is trimmed and
  // lowered.
  Json out = apply_template_content_value(chart, J(R"({"chartType":"sunburst","chart_type":"line","title":"New",
      "categories":[],"series":[{"name":"s","values":[1]}],"axisColor":"#111","axis_color":"#222","xAxis":false,
      "x_axis":"no","dataLabels":" MID ","source":"Survey"})"));
  EXPECT_EQ(out["chart_type"], "bar");  // chartType is present, so chart_type is not read
  EXPECT_EQ(out["title"], "New");
  EXPECT_EQ(out["categories"], J(R"(["a"])"));
  EXPECT_EQ(out["series"], J(R"([{"name":"s","values":[1]}])"));
  EXPECT_EQ(out["axis_color"], "#222");
  EXPECT_EQ(out["x_axis"], false);
  EXPECT_EQ(out["data_labels"], "mid");
  EXPECT_EQ(out["source"], "Survey");
  // The template's grid and label colour are removed during the fill, although the value mentions
  // neither.
  EXPECT_FALSE(out.contains("grid"));
  EXPECT_FALSE(out.contains("data_labels_color"));
  out = apply_template_content_value(chart, J(R"({"chart_type":"bubble","dataLabels":true,"data_labels":false})"));
  EXPECT_EQ(out["chart_type"], "bubble");
  EXPECT_TRUE(out["data_labels"].is_null());
  // A value that is not an object changes no chart data, but the grid is still taken out.
  out = apply_template_content_value(chart, J(R"("x")"));
  EXPECT_FALSE(out.contains("grid"));
  EXPECT_EQ(out["title"], "Old");
}

TEST(TemplateValueWriters, Infographics) {
  const Json info = J(R"({"type":"infographic","data":{"type":"timeline","items":[{"heading":"a"}],"style":"dots"},
                          "colors":["#111"]})");
  Json out = apply_template_content_value(info, J(R"({"data":{"type":"pyramid","items":[{"heading":"b"}]},"colors":[]})"));
  // The generated "pyramid" is ignored because the template already has a type. Its items are
  // replaced, its style stays, and an empty colour list keeps the template's colours.
  EXPECT_EQ(out["data"], J(R"({"type":"timeline","items":[{"heading":"b"}],"style":"dots"})"));
  EXPECT_EQ(out["colors"], J(R"(["#111"])"));
  // With null as the template's data there is no type to protect, so the generated "gauge" is
  // used.
  out = apply_template_content_value(J(R"({"type":"infographic","data":null})"), J(R"({"data":{"type":"gauge"},"colors":["#2"]})"));
  EXPECT_EQ(out["data"], J(R"({"type":"gauge"})"));
  EXPECT_EQ(out["colors"], J(R"(["#2"])"));
  // Its texts are drawn as plain strings: the generated Markdown marks come out, nothing else.
  out = apply_template_content_value(info, J(R"({"data":{"title":"The *plan*","items":[
      {"heading":"**Launch** day","description":"Growth **customers** market *planning*","label":"Q_1_","icon":{"url":"/i/a_b_c.svg"}},
      "Bare **item**", {"rows":[{"label":"__Row__"}],"values":["x_y_z"]}, {"description":"a * b, c_d, <latex>x_1</latex>"}]}})"));
  EXPECT_EQ(out["data"], J(R"({"type":"timeline","items":[
      {"heading":"Launch day","description":"Growth customers market planning","label":"Q1","icon":{"url":"/i/a_b_c.svg"}},
      "Bare item", {"rows":[{"label":"Row"}],"values":["x_y_z"]}, {"description":"a * b, c_d, <latex>x_1</latex>"}],
      "style":"dots","title":"The plan"})"));
}

// hydrate_template_slide_ui accepts this local type, so it is generic over the slide and needs no
// more than these three members here.
struct FakeSlide {
  Json ui;
  std::string layout;
  Json content;
};

TEST(TemplateContentFill, HydrateSlideFromThePayload) {
  const Json payload = J(R"({"layouts":[{"id":7,"components":[]},{"id":"hero","description":"d","components":[)" +
                         component("c", {text_el("title")}) + "]}]}");
  EXPECT_TRUE(is_template_layout_payload(payload));
  EXPECT_FALSE(is_template_layout_payload(J(R"({"slides":[]})")));
  // The layout's id is the number 7, and both the number and the string "7" find it, as ids are
  // matched by their text.
  EXPECT_EQ(template_slide_ui(payload, J("7"))["id"], 7);
  EXPECT_EQ(template_slide_ui(payload, J(R"("7")"))["id"], 7);
  EXPECT_TRUE(template_slide_ui(payload, J(R"("none")")).is_null());

  // The slide starts without a tree, so the fill has to take one from the payload by the layout id
  // "hero".
  FakeSlide slide{nullptr, "hero", J(R"({"c":{"title":"Hello"}})")};
  hydrate_template_slide_ui(slide, payload);
  EXPECT_EQ(text_of(slide.ui["components"][0]["elements"][0]), "Hello");
  // A later fill starts from the slide's own tree.
  slide.content = J(R"({"c":{"title":"Again"}})");
  hydrate_template_slide_ui(slide, payload);
  EXPECT_EQ(text_of(slide.ui["components"][0]["elements"][0]), "Again");
  // The second fill replaced the run of the first instead of adding another.
  EXPECT_EQ(slide.ui["components"][0]["elements"][0]["runs"].size(), 1u);

  // An unknown layout is no error: the slide's tree stays null.
  FakeSlide missing{nullptr, "gone", J("{}")};
  hydrate_template_slide_ui(missing, payload);
  EXPECT_TRUE(missing.ui.is_null());
  FakeSlide untouched{J(R"({"id":"own"})"), "hero", J("{}")};
  // This payload has no layouts, so it is not a template payload and the slide keeps its own tree.
  hydrate_template_slide_ui(untouched, J(R"({"slides":[]})"));
  EXPECT_EQ(untouched.ui, J(R"({"id":"own"})"));
}

}  // namespace
}  // namespace qv::slides
