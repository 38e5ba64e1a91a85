/*
 * Pins what the slide records accept, the exact text and path of their errors, and the form in
 * which valid input is stored. Two helpers carry most tests: one parses JSON and turns each error
 * into a line of text, the other validates and returns the stored JSON. Tests go from single
 * elements to whole layouts, merged components and raw layouts. The stored form is compared as
 * compact text where key order and number format matter, so reordering the fields of a record
 * changes expected strings here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "slides/slide_layout.hpp"
#include "slides/stored_form.hpp"

namespace qv::slides {
namespace {

// "loc: msg" of every error, or "ok".
template <class T>
std::vector<std::string> errors_of(const Json& input) {
  // Only validation errors become text; another exception passes through and fails the calling
  // test.
  try {
    records::parse<T>(input);
  } catch (const records::ValidationError& e) {
    std::vector<std::string> out;
    // The location is a JSON array of keys, indices and union tags, printed compactly. A full line
    // reads like ["text","runs",0,"latex"]: Field required.
    for (const auto& err : e.errors()) out.push_back(json::dumps_compact(err.loc) + ": " + err.msg);
    return out;
  }
  return {"ok"};
}

std::vector<std::string> element_errors(const char* element) { return errors_of<SlideElement>(Json::parse(element)); }

// Returns the JSON as it would be stored, with defaults filled in. Invalid input throws, so this
// helper is for elements expected to be valid.
Json stored_element(const char* element) { return validated_stored_json<SlideElement>(Json::parse(element)); }

using Errors = std::vector<std::string>;

TEST(SlideRecords, TextRuns) {
  // A plain run may carry type "text", type null or no type. All three mean the same, and the
  // stored form leaves the type out. The latex run keeps its type and gains the default
  // display_mode of false.
  const Json text = stored_element(R"({"type":"text","runs":[{"type":"text","text":"a"},{"type":"latex","latex":"x^2"},
      {"text":"b","type":null}],"decorative":false,"name":"body","max_length":80,"min_length":0})");
  EXPECT_EQ(json::dumps_compact(text["runs"]),
            R"([{"text":"a"},{"type":"latex","latex":"x^2","display_mode":false},{"text":"b"}])");

  // One character over the limit of 4000; the last check of this test uses exactly 4000.
  const std::string long_latex(4001, 'x');
  // Three runs, each wrong in its own way. Parsing does not stop at the first problem: each run
  // yields one error, in list order, with its index in the path.
  const Json bad = Json::parse(R"({"type":"text","runs":[{"type":"latex","latex":""},{"type":"bold","text":"a"},
      {"type":"latex"}],"decorative":false,"name":"t","max_length":1,"min_length":0})");
  EXPECT_EQ(errors_of<SlideElement>(bad),
            (Errors{R"(["text","runs",0,"latex"]: String should have at least 1 character)",
                    R"(["text","runs",1,"type"]: Value error, Text runs may only use type='text')",
                    R"(["text","runs",2,"latex"]: Field required)"}));
  // Reuses the surrounding element but replaces the whole run list, so the three earlier errors
  // are gone and only the length is tested.
  Json too_long = bad;
  too_long["runs"] = Json::array({Json{{"type", "latex"}, {"latex", long_latex}}});
  EXPECT_EQ(errors_of<SlideElement>(too_long),
            Errors{R"(["text","runs",0,"latex"]: String should have at most 4000 characters)"});
  too_long["runs"][0]["latex"] = std::string(4000, 'x');
  EXPECT_EQ(errors_of<SlideElement>(too_long), Errors{"ok"});
}

TEST(SlideRecords, ChartRules) {
  // The extra text is spliced in front of "decorative", so it must be empty or end with a comma.
  // Each chart gets three series, which makes trimming visible.
  auto chart = [](const char* chart_type, const char* extra) {
    return std::string(R"({"type":"chart","chart_type":")") + chart_type +
           R"(","series":[{"name":"a","values":[1]},{"name":"b","values":[2]},{"name":"c","values":[3]}],)" + extra +
           R"("decorative":false,"name":"sales"})";
  };
  // Pie and donut charts keep only the first of the three series, named "a". Extra series are
  // dropped silently, not reported, while a bar chart keeps all three.
  EXPECT_EQ(stored_element(chart("pie", "").c_str())["series"].size(), 1u);
  EXPECT_EQ(stored_element(chart("donut", "").c_str())["series"][0]["name"], "a");
  EXPECT_EQ(stored_element(chart("bar", "").c_str())["series"].size(), 3u);

  // Booleans are accepted for data_labels and converted: true becomes "top", and false removes the
  // key. Strings are trimmed and lowercased before the check, so " MID " is stored as "mid", but
  // "middle" is no alias and is refused.
  EXPECT_EQ(stored_element(chart("bar", R"("data_labels":true,)").c_str())["data_labels"], "top");
  EXPECT_FALSE(stored_element(chart("bar", R"("data_labels":false,)").c_str()).contains("data_labels"));
  EXPECT_EQ(stored_element(chart("bar", R"("data_labels":" MID ",)").c_str())["data_labels"], "mid");
  EXPECT_EQ(element_errors(chart("bar", R"("data_labels":"middle",)").c_str()),
            Errors{R"(["chart","data_labels"]: Input should be 'base', 'mid', 'top' or 'outside')"});
  EXPECT_EQ(element_errors(chart("bubble", "").c_str()).size(), 1u);

  // The minimum is inclusive: exactly 80x60 passes. A chart without a size is not measured at all,
  // as the next line shows.
  EXPECT_EQ(element_errors(chart("bar", R"("size":{"width":80,"height":60},)").c_str()), Errors{"ok"});
  EXPECT_EQ(element_errors(chart("line", "").c_str()), Errors{"ok"});
  // Each case is too small on one side only, so both sides are tested on their own. The width of
  // 79.5 also shows that sizes are not rounded up before the comparison. The error sits on the
  // chart, not on size, because the rule belongs to the whole element.
  for (const char* size : {R"("size":{"width":79.5,"height":60},)", R"("size":{"width":80,"height":59},)"})
    EXPECT_EQ(element_errors(chart("bar", size).c_str()),
              Errors{R"(["chart"]: Value error, chart size must be at least 80x60 px)"})
        << size;
}

TEST(SlideRecords, InfographicData) {
  // Data has a type tag of its own inside the element's, so error paths carry both, as in
  // "infographic","data","gauge".
  auto infographic = [](const char* data) {
    return std::string(R"({"type":"infographic","data":)") + data + R"(,"decorative":false,"name":"kpi"})";
  };
  // The element refuses an empty range but leaves the value's place to the catalogue normaliser.
  EXPECT_EQ(element_errors(infographic(R"({"type":"gauge","min_value":0,"max_value":100,"value":150})").c_str()),
            Errors{"ok"});
  // The range must be strictly positive: a minimum and maximum of 5 is refused even though the
  // value 5 fits both bounds.
  EXPECT_EQ(element_errors(infographic(R"({"type":"gauge","min_value":5,"max_value":5,"value":5})").c_str()),
            Errors{R"(["infographic","data","gauge"]: Value error, max_value must be greater than min_value)"});
  // Numeric infographics refuse keys they do not declare. The timeline below accepts and keeps
  // them.
  EXPECT_EQ(
      element_errors(infographic(R"({"type":"progress_bar","min_value":0,"max_value":1,"value":1,"label":"x"})").c_str()),
      Errors{R"(["infographic","data","progress_bar","label"]: Extra inputs are not permitted)"});
  EXPECT_EQ(element_errors(infographic(R"({"type":"timeline","items":[]})").c_str()),
            Errors{R"(["infographic","data","timeline"]: Value error, timeline requires a non-empty items array.)"});
  EXPECT_EQ(element_errors(infographic(R"({"type":"bubble","items":[1]})").c_str()).size(), 1u);
  // Without a type no record can be chosen, so the path ends at "data" and no tag follows.
  EXPECT_EQ(element_errors(infographic(R"({"items":[1]})").c_str()),
            Errors{R"(["infographic","data"]: Unable to extract tag using discriminator 'type')"});

  // The stored form writes type first although it came last in the input, then the remaining data
  // keys in their given order, my_key included. The element itself gains its default empty colors
  // list.
  const Json kept = stored_element(infographic(R"({"items":[{"heading":"a"}],"my_key":{"n":1},"type":"timeline"})").c_str());
  EXPECT_EQ(json::dumps_compact(kept),
            R"({"type":"infographic","data":{"type":"timeline","items":[{"heading":"a"}],"my_key":{"n":1}},"colors":[],"decorative":false,"name":"kpi"})");
}

TEST(SlideRecords, Vectors) {
  // Here the extra text goes after the last key, so it must begin with a comma, unlike in the
  // chart helper.
  auto vector = [](const char* extra) {
    return std::string(R"({"type":"vector","points":[{"x":0,"y":0},{"x":10,"y":5}])") + extra + "}";
  };
  EXPECT_EQ(element_errors(R"({"type":"vector","points":[{"x":0,"y":0}]})"),
            Errors{R"(["vector","points"]: List should have at least 2 items after validation, not 1)"});
  // The path carries the index of the bad radius: 4 at index 0 is fine, -1 at index 1 is not. The
  // two points of the helper already meet the minimum.
  EXPECT_EQ(element_errors(vector(R"(,"corner_radii":[4,-1])").c_str()),
            Errors{R"(["vector","corner_radii",1]: Input should be greater than or equal to 0)"});
  // Leaving segments out and setting it to null are different. An absent key gets the default of
  // 16, while an explicit null is kept as unset and vanishes from the stored form, as the next
  // check shows.
  EXPECT_EQ(stored_element(vector(R"(,"curve":{"type":"smooth"})").c_str())["curve"],
            Json::parse(R"({"type":"smooth","segments":16})"));
  EXPECT_EQ(stored_element(vector(R"(,"curve":{"type":"smooth","segments":null,"tension":0.5})").c_str())["curve"],
            Json::parse(R"({"type":"smooth","tension":0.5})"));
  // These two values lie just outside the accepted range of 1 to 96.
  for (const char* segments : {"0", "97"})
    EXPECT_EQ(element_errors(vector((std::string(R"(,"curve":{"type":"smooth","segments":)") + segments + "}").c_str())
                                 .c_str())
                  .size(),
              1u)
        << segments;
  EXPECT_EQ(element_errors(vector(R"(,"curve":{"type":"bezier"})").c_str()),
            Errors{R"(["vector","curve","type"]: Input should be 'smooth')"});
}

TEST(SlideRecords, ElementTypesAndUnknownKeys) {
  // The type is missing at the top level, so no tag or key has been entered yet and the path is an
  // empty array.
  EXPECT_EQ(element_errors(R"({"name":"x"})"),
            Errors{R"([]: Unable to extract tag using discriminator 'type')"});
  EXPECT_EQ(element_errors(R"({"type":"math","latex":"x"})").size(), 1u);
  // Containers have neither name nor decorative; content elements need both.
  EXPECT_EQ(element_errors(R"({"type":"container"})"), Errors{"ok"});
  // Errors for missing fields follow the field order of the record, so decorative and name come
  // before is_icon.
  EXPECT_EQ(element_errors(R"({"type":"image","data":"/static/a.png"})"),
            (Errors{R"(["image","decorative"]: Field required)", R"(["image","name"]: Field required)",
                    R"(["image","is_icon"]: Field required)"}));
  // The key starting with two underscores is undeclared and is dropped, and the null font size
  // goes too. Position moves ahead of type because the output follows the record's field order,
  // not the input's. An empty name and lengths of 0 are valid.
  const Json text = stored_element(R"({"type":"text","__quorvalen_manual_position":true,"position":{"x":1,"y":2},
      "runs":[],"decorative":true,"name":"","max_length":0,"min_length":0,"font":{"size":null,"bold":true}})");
  EXPECT_EQ(json::dumps_compact(text),
            R"({"position":{"x":1,"y":2},"type":"text","font":{"bold":true},"runs":[],"decorative":true,"name":"","max_length":0,"min_length":0})");
}

TEST(SlideRecords, NestedErrorsCarryTheirPath) {
  // A chart of 10x10 is buried under a flex, a container and a grid. It is the only fault, so
  // exactly one error is expected.
  const Json layout = Json::parse(R"({"id":"l","description":"d","components":[{"id":"c","description":"d",
      "position":{"x":0,"y":0},"elements":[{"type":"flex","direction":"row","name":"f","max_children":2,
      "min_children":1,"children":[{"type":"container","child":{"type":"grid","columns":2,"name":"g",
      "max_children":1,"min_children":1,"children":[{"type":"chart","chart_type":"bar","decorative":false,
      "name":"c","size":{"width":10,"height":10}}]}}]}]}]})");
  // Each step down adds to the path: a list adds its key and the index, a single child adds its
  // key, and a union adds the tag of the element chosen. That is why "child" is followed directly
  // by "grid", but "children" by 0 and then a tag.
  EXPECT_EQ(errors_of<SlideLayout>(layout),
            Errors{R"(["components",0,"elements",0,"flex","children",0,"container","child","grid","children",0,"chart"]: Value error, chart size must be at least 80x60 px)"});
}

TEST(SlideRecords, LayoutRules) {
  const char* hero = R"({"id":"hero","description":"d","position":{"x":0,"y":0},"elements":[{"type":"container"}]})";
  // The component is repeated unchanged, so a count of 2 or more gives duplicate ids on purpose.
  auto layout = [&](const char* id, int components) {
    Json l = Json{{"id", id}, {"description", "d"}, {"components", Json::array()}};
    for (int i = 0; i < components; ++i) l["components"].push_back(Json::parse(hero));
    return l;
  };
  // A layout may have no components at all, whereas a component needs at least one element, as
  // checked further down.
  EXPECT_EQ(errors_of<SlideLayout>(layout("a", 0)), Errors{"ok"});
  // Uniqueness is a rule of the list, so the path stops at "components" and does not single out
  // the second entry.
  EXPECT_EQ(errors_of<SlideLayout>(layout("a", 2)),
            Errors{R"(["components"]: Value error, component ids must be unique within a slide layout)"});
  Json empty = Json::parse(hero);
  empty["elements"] = Json::array();
  EXPECT_EQ(errors_of<Component>(empty),
            Errors{R"(["elements"]: List should have at least 1 item after validation, not 0)"});

  EXPECT_EQ(errors_of<SlideLayouts>(Json{{"layouts", Json::array()}}).size(), 1u);
  EXPECT_EQ(errors_of<SlideLayouts>(Json{{"layouts", {layout("a", 1), layout("b", 1)}}}), Errors{"ok"});
  // The two layouts differ in content, with one component against none, but share the id "a". Ids
  // alone decide whether layouts clash.
  EXPECT_EQ(errors_of<SlideLayouts>(Json{{"layouts", {layout("a", 1), layout("a", 0)}}}),
            Errors{R"(["layouts"]: Value error, slide layout ids must be unique)"});
  // Stored lists may arrive bare.
  EXPECT_EQ(slide_layouts_from_json(Json::array({layout("a", 1)})).layouts.size(), 1u);
  // A bare array skips the wrapper object but not the rules: an empty list of layouts still fails
  // validation.
  EXPECT_THROW(slide_layouts_from_json(Json::array()), records::ValidationError);

  const Json merged = Json{{"id", "m"}, {"description", "d"}, {"variants", {Json::parse(hero)}}};
  // An empty list is valid for merged components, unlike the list of layouts above.
  EXPECT_EQ(errors_of<MergedComponents>(Json{{"components", Json::array()}}), Errors{"ok"});
  EXPECT_EQ(errors_of<MergedComponents>(Json{{"components", {merged, merged}}}),
            Errors{R"(["components"]: Value error, merged component ids must be unique)"});
  Json no_variants = merged;
  no_variants["variants"] = Json::array();
  EXPECT_EQ(errors_of<MergedComponent>(no_variants).size(), 1u);
  EXPECT_EQ(merged_components_from_json(Json::array({merged})).components.size(), 1u);

  // A raw layout holds its elements directly, without components in between, and accepts an empty
  // description and an empty element list.
  EXPECT_EQ(errors_of<RawSlideLayouts>(Json::parse(R"({"layouts":[{"id":"1","description":"","elements":[]}]})")),
            Errors{"ok"});
}

TEST(SlideRecords, SimilarComponents) {
  // The list breaks two rules, a negative index and a duplicate, yet one error is reported: the
  // sign is checked before uniqueness.
  EXPECT_EQ(errors_of<SimilarComponents>(Json::parse(R"({"indices":[0,-1,-1]})")),
            Errors{R"(["indices"]: Value error, similar component indices must be non-negative)"});
  // The equal indices are not neighbours, so comparing adjacent entries alone would miss them.
  EXPECT_EQ(errors_of<SimilarComponents>(Json::parse(R"({"indices":[2,0,2]})")),
            Errors{R"(["indices"]: Value error, similar component indices must be unique)"});
  EXPECT_EQ(errors_of<SimilarComponents>(Json::parse(R"({"indices":[]})")).size(), 1u);
  // These records refuse undeclared keys, where layouts and elements drop them. The outer list
  // below is just as strict.
  EXPECT_EQ(errors_of<SimilarComponents>(Json::parse(R"({"indices":[1],"why":"same"})")),
            Errors{R"(["why"]: Extra inputs are not permitted)"});
  EXPECT_EQ(errors_of<SimilarComponentsList>(Json::parse(R"({"similar_components":[{"indices":[0,3]}],"note":1})")),
            Errors{R"(["note"]: Extra inputs are not permitted)"});
}

// A layout already in stored form is written back byte for byte: integers stay integers,
// fractions stay fractions, defaults are written, nothing unset appears.
TEST(SlideRecords, StoredFormIsAFixedPoint) {
  // The keys must stand in the order in which the records write them, and the defaults must
  // already be present, or the round trip would differ. A field added to one of these records with
  // a default value has to be added here at its place. Whole numbers and fractions are mixed on
  // purpose, such as x 40 beside y 120.5.
  const std::string stored = R"({"id":"two_column","description":"Two columns","components":[{"id":"body","description":"Body","position":{"x":40,"y":120.5},"elements":[)"
      R"({"position":{"x":0,"y":0},"size":{"width":600,"height":80.25},"rotation":0,"type":"text","font":{"size":24,"family":"Inter","color":"#111111","bold":true,"line_height":1.2},"alignment":{"horizontal":"left","vertical":"middle"},"runs":[{"text":"Hi ","font":{"italic":true}},{"type":"latex","latex":"x^2","display_mode":true}],"decorative":false,"name":"title","max_length":60,"min_length":10},)"
      R"({"position":{"x":0,"y":100},"size":{"width":300,"height":200},"type":"image","data":"/static/images/placeholder.jpg","fit":"cover","focus_x":0.5,"decorative":false,"name":"photo","prompt":"a city","is_icon":false},)"
      R"({"type":"text-list","marker":"bullet","gap":8,"items":[[{"text":"one"}],[{"text":"two"}]],"decorative":false,"name":"points","max_items":5,"min_items":2,"max_item_length":40,"min_item_length":5},)"
      R"({"type":"table","columns":[{"color":{"color":"#EEEEEE","opacity":0.5},"alignment":"center","borders":{"bottom":{"color":"#000000","width":1,"dash":[4,2.5]}},"runs":[{"text":"H"}]}],"rows":[[{"runs":[{"text":"v"}]}]],"decorative":false,"name":"grid","max_columns":4,"min_columns":1,"max_rows":6,"min_rows":1},)"
      R"({"type":"vector","shape":"polygon","points":[{"x":0,"y":0},{"x":1280,"y":0},{"x":1280,"y":720}],"closed":true,"corner_radii":[0,4.5,2],"fill":{"color":"#FFFFFF"},"stroke":{"color":"#000","width":2,"line_cap":"round","end_marker":{"type":"arrow","length":"med"}}},)"
      R"({"type":"chart","chart_type":"bar","categories":["a","b"],"series":[{"name":"s","values":[1,2.5]}],"data_labels":"top","legend":false,"decorative":false,"name":"sales"},)"
      R"({"type":"infographic","data":{"type":"gauge","max_value":100,"min_value":0,"value":76},"colors":["FF0000"],"decorative":false,"name":"kpi"},)"
      R"({"type":"container","fill":{"color":"#FAFAFA"},"border_radius":{"tl":4,"tr":4,"bl":0,"br":0},"padding":{"top":1,"right":2,"bottom":3,"left":4},"child":)"
      R"({"type":"flex","direction":"column","align_items":"flex-start","gap":12,"children":[{"type":"group","children":[{"type":"grid","columns":3,"children":[],"name":"cells","max_children":6,"min_children":3}],"name":"g"}],"name":"stack","max_children":4,"min_children":1}}]}]})";
  const Json in = Json::parse(stored);
  const Json out = validated_stored_json<SlideLayout>(in);
  // Compared as text, because JSON values that differ only as integer and fraction, such as 1 and
  // 1.0, compare equal, and key order would not be checked reliably either.
  EXPECT_EQ(json::dumps_compact(out), json::dumps_compact(in));
}

// Undeclared keys and nulls leave every record of a stored template; structural infographic
// data keeps its own keys as given (a null among them too, since it is data the renderer reads).
TEST(SlideRecords, StoredFormDropsUndeclaredKeysAndNulls) {
  // Undeclared keys are placed at each level: version at the top, note on the merged component, z
  // in the position, extra on the variant. The nulls are mixed in to separate record fields, which
  // lose them, from infographic data, which does not.
  const Json merged = Json::parse(R"({"components":[{"id":"m","description":"d","note":"x","variants":[
      {"id":"v","description":"d","position":{"x":0,"y":0,"z":1},"extra":null,"elements":[
        {"type":"vector","decorative":true,"name":null,"points":[{"x":0,"y":0},{"x":1,"y":1}],"fill":null},
        {"type":"infographic","data":{"type":"radial_cycle","center_image":null,"items":[{"heading":"a","k":null}]},
         "text_color":null,"decorative":false,"name":"cycle","__quorvalen_manual_position":true}]}]}],"version":2})");
  // The vector loses decorative even though it is true, since its record does not declare it,
  // while the infographic keeps its own. Inside the data both center_image and k survive as null.
  EXPECT_EQ(json::dumps_compact(validated_stored_json<MergedComponents>(merged)),
            R"({"components":[{"id":"m","description":"d","variants":[{"id":"v","description":"d","position":{"x":0,"y":0},"elements":[)"
            R"({"type":"vector","points":[{"x":0,"y":0},{"x":1,"y":1}]},)"
            R"({"type":"infographic","data":{"type":"radial_cycle","center_image":null,"items":[{"heading":"a","k":null}]},"colors":[],"decorative":false,"name":"cycle"}]}]}]})");

  // The same cleaning applies to raw layouts, down to an image inside a group: source goes at the
  // layout level, and the two nulls go at the image.
  const Json raw = Json::parse(R"({"layouts":[{"id":"1","description":"","source":"deck.pptx","elements":[
      {"type":"group","name":"g","children":[{"type":"image","data":"/app_data/a.png","decorative":true,"name":"logo",
       "is_icon":false,"icon_type":null,"prompt":null}]}]}]})");
  EXPECT_EQ(json::dumps_compact(validated_stored_json<RawSlideLayouts>(raw)),
            R"({"layouts":[{"id":"1","description":"","elements":[{"type":"group","children":[{"type":"image","data":"/app_data/a.png","decorative":true,"name":"logo","is_icon":false}],"name":"g"}]}]})");
}

// A bad element deep in a list fails the whole record: the caller gets errors, never a part.
TEST(SlideRecords, InvalidRecordsGiveNoPartialResult) {
  // The first layout is valid and the second is not, so a parser that kept the good part would be
  // caught.
  const Json raw = Json::parse(R"({"layouts":[{"id":"1","description":"","elements":[{"type":"container"}]},
      {"id":"2","description":"","elements":[{"type":"image","data":"x","decorative":false,"name":"p","is_icon":false,
       "icon_type":"medium"}]}]})");
  EXPECT_EQ(errors_of<RawSlideLayouts>(raw),
            Errors{R"(["layouts",1,"elements",0,"image","icon_type"]: Input should be 'bold', 'duotone', 'fill', 'light', 'regular' or 'thin')"});
  // Writing the stored form validates first, so the same input throws here too and no JSON is
  // returned.
  EXPECT_THROW(validated_stored_json<RawSlideLayouts>(raw), records::ValidationError);
}

}  // namespace
}  // namespace qv::slides
