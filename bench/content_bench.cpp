// Content schemas, the layout catalogue and the content fill for a 30-layout template: the
// work generation does once per deck (schema and catalogue) and once per slide (the fill).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "slides/layout_catalog.hpp"
#include "slides/layout_content_schema.hpp"
#include "slides/template_content_fill.hpp"

namespace {

using qv::Json;

// Builds the JSON of one text element. The name is pasted in unescaped, so it must hold no quote
// or backslash, or the later parse throws.
std::string text(const std::string& name) {
  return R"({"type":"text","size":{"width":400,"height":60},"font":{"size":20},"runs":[{"text":"Placeholder"}],
      "decorative":false,"name":")" + name + R"(","max_length":80,"min_length":5})";
}

// Five kinds of layout, each with the content a model would write for it.
struct Kind {
  // Component objects joined by commas, without the enclosing brackets; thirty_layout_deck puts
  // them inside an array before parsing.
  std::string components;
  // A complete JSON object, keyed first by component id and then by element name.
  std::string content;
};

// The sample content differs on purpose-relevant counts from the placeholders it goes into: five
// features for four groups (the flex allows 2 to 6), three steps for four groups, and a table of
// three columns and four rows over one of two columns and one row. The fill therefore has to
// resize repeated parts as well as replace text. Ids and names in the two strings of a kind must
// stay in step, since the content addresses the layout by them.
std::vector<Kind> kinds() {
  std::string features, steps;
  // Group and child names carry a number, as in feature_2_title, while the content uses the
  // unnumbered feature_title for the items of its list. Changing one naming form means changing
  // the other.
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    // The comma goes before each group but the first, so the joined text is valid between the
    // array brackets added below.
    features += std::string(i > 1 ? "," : "") + R"({"type":"group","name":"feature_)" + n + R"(","children":[)" +
                text("feature_" + n + "_title") + "," + text("feature_" + n + "_body") +
                R"(,{"type":"image","data":"/static/i.svg","decorative":false,"name":"feature_)" + n +
                R"(_icon","is_icon":true}]})";
    // These groups sit directly in the component's elements, not inside a flex as the features do,
    // so the repetition shows only in their numbered names: step_1 to step_4.
    steps += std::string(i > 1 ? "," : "") + R"({"type":"group","name":"step_)" + n + R"(","children":[)" +
             text("step_" + n + "_title") + "]}";
  }
  return {
      {R"({"id":"header","description":"d","position":{"x":0,"y":0},"elements":[)" + text("title") + "," +
           text("subtitle") + R"(]},{"id":"visual","description":"d","position":{"x":600,"y":0},"elements":[
           {"type":"image","data":"/static/p.jpg","fit":"contain","decorative":false,"name":"hero","is_icon":false}]})",
       R"({"header":{"title":"Quarterly **results**","subtitle":"A *short* summary"},
           "visual":{"hero":{"image_prompt":"city","__image_url__":"/app_data/images/a.png"}}})"},
      {R"({"id":"features","description":"d","position":{"x":0,"y":0},"elements":[{"type":"flex","direction":"row",
           "name":"features","min_children":2,"max_children":6,"children":[)" + features + "]}]}",
       R"({"features":{"features":[{"feature_title":"Fast","feature_body":"Quick to run","feature_icon":{"icon_query":"bolt"}},
           {"feature_title":"Safe","feature_body":"Checked inputs","feature_icon":{"icon_query":"shield"}},
           {"feature_title":"Small","feature_body":"Few parts","feature_icon":{"icon_query":"box"}},
           {"feature_title":"Open","feature_body":"Plain JSON","feature_icon":{"icon_query":"book"}},
           {"feature_title":"Kind","feature_body":"Clear errors","feature_icon":{"icon_query":"heart"}}]}})"},
      {R"({"id":"steps","description":"d","position":{"x":0,"y":0},"elements":[)" + steps + "]}",
       R"({"steps":{"step":[{"step_title":"Plan"},{"step_title":"Build"},{"step_title":"Ship"}]}})"},
      {R"({"id":"data","description":"d","position":{"x":0,"y":0},"elements":[
           {"type":"table","size":{"width":960,"height":400},"decorative":false,"name":"results","max_columns":4,"min_columns":2,
            "max_rows":5,"min_rows":1,"columns":[{"runs":[{"text":"A","font":{"size":12,"bold":true}}]},{"runs":[{"text":"B"}]}],
            "rows":[[{"runs":[{"text":"1"}]},{"runs":[{"text":"2"}]}]]},
           {"type":"chart","chart_type":"bar","title":"Sales","decorative":false,"name":"sales"}]})",
       R"({"data":{"results":{"columns":["Region","Revenue","Growth"],"rows":[["North","12","**4%**"],["South","9","2%"],
           ["East","7","1%"],["West","11","3%"]]},"sales":{"chart_type":"line","title":"Revenue","categories":["Q1","Q2","Q3"],
           "series":[{"name":"2024","values":[1,2,3]}]}}})"},
      {R"({"id":"list","description":"d","position":{"x":0,"y":0},"elements":[)" + text("heading") +
           R"(,{"type":"text-list","items":[[{"text":"a"}]],"decorative":false,"name":"points","max_items":6,"min_items":2,
            "max_item_length":90,"min_item_length":5},{"type":"infographic","data":{"type":"timeline","items":[{"heading":"a"}]},
            "decorative":false,"name":"timeline"}]})",
       R"({"list":{"heading":"Agenda","points":["One","Two **bold**","Three"],
           "timeline":{"data":{"type":"timeline","items":[{"heading":"Jan"},{"heading":"Feb"}]}}}})"},
  };
}

// The two members run in parallel: contents[i] is written for payload["layouts"][i], so both must
// grow together.
struct Deck {
  Json payload;
  std::vector<Json> contents;  // one per layout
};

// Built on the first call and then shared by the benchmarks, which call it before their timed
// loops; building and parsing are thus not measured. It is handed out const, so one benchmark
// cannot change the input of the next.
const Deck& thirty_layout_deck() {
  static const Deck deck = [] {
    Deck d;
    // The layouts value starts as an empty array for the push_back calls below.
    d.payload = {{"layouts", Json::array()}, {"icon_type", "bold"}, {"icon_weight", "bold"}};
    const auto all = kinds();
    for (int i = 0; i < 30; ++i) {
      // With five kinds, each is used six times; i = 7 takes kind 2, the steps.
      const Kind& k = all[i % all.size()];
      Json layout = Json::parse(R"({"description":"A layout of the benchmark deck.","components":[)" + k.components + "]}");
      // Layouts of the same kind are otherwise identical, so the running number is what gives each
      // its own id, layout_0 to layout_29.
      layout["id"] = "layout_" + std::to_string(i);
      d.payload["layouts"].push_back(std::move(layout));
      d.contents.push_back(Json::parse(k.content));
    }
    return d;
  }();
  return deck;
}

// One iteration handles the whole payload, so the time is for 30 layouts together.
void BM_TemplateSchema(benchmark::State& state) {
  const Deck& deck = thirty_layout_deck();
  for (auto _ : state) benchmark::DoNotOptimize(qv::slides::get_template_schema(deck.payload));
}
BENCHMARK(BM_TemplateSchema)->Unit(benchmark::kMicrosecond);

void BM_LayoutCatalogWithText(benchmark::State& state) {
  const Deck& deck = thirty_layout_deck();
  // Both building the model and rendering it to text fall inside the timing.
  for (auto _ : state) {
    const auto model = qv::slides::build_template_layout_model(deck.payload, "bench");
    benchmark::DoNotOptimize(model.to_string(true));
  }
}
BENCHMARK(BM_LayoutCatalogWithText)->Unit(benchmark::kMicrosecond);

// The reported time is for 50 fills; divide by 50 for the cost of one slide.
void BM_Fill50Slides(benchmark::State& state) {
  const Deck& deck = thirty_layout_deck();
  for (auto _ : state) {
    for (int s = 0; s < 50; ++s) {
      // One index picks both layout and content, which keeps the pairs matched. Slide 30 wraps to
      // layout 0, so the first 20 layouts are filled twice, yet each of the five kinds still comes
      // up ten times.
      const size_t i = static_cast<size_t>(s) % deck.contents.size();
      benchmark::DoNotOptimize(
          qv::slides::apply_template_content_to_ui(deck.payload["layouts"][i], deck.contents[i]));
    }
  }
}
BENCHMARK(BM_Fill50Slides)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
