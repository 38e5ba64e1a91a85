// Validating a template layout and writing its stored form: the work done for every layout a
// template import, template creation or a model's layout proposal hands in.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "slides/slide_layout.hpp"
#include "slides/stored_form.hpp"

namespace {

using qv::Json;

// 40 components, each a title, a bullet list, an image, a chart and a framed vector.
Json forty_component_layout() {
  Json layout = {{"id", "bench_layout"}, {"description", "Forty components of mixed elements."}, {"components", Json::array()}};
  for (int i = 0; i < 40; ++i) {
    Json c = Json::parse(R"({"description":"A card with text, a list, a picture and a chart.",
      "position":{"x":32,"y":48.5},"elements":[
      {"type":"text","position":{"x":0,"y":0},"size":{"width":400,"height":60},"font":{"size":28,"bold":true,"color":"#101010"},
       "runs":[{"text":"Quarterly "},{"type":"latex","latex":"\\frac{a}{b}"}],"decorative":false,"name":"title","max_length":60,"min_length":10},
      {"type":"text-list","position":{"x":0,"y":70},"size":{"width":400,"height":200},"marker":"bullet","gap":8,
       "items":[[{"text":"First point"}],[{"text":"Second point"}],[{"text":"Third point"}]],
       "decorative":false,"name":"points","max_items":5,"min_items":2,"max_item_length":80,"min_item_length":10},
      {"type":"image","position":{"x":420,"y":0},"size":{"width":300,"height":200},"data":"/static/images/placeholder.jpg",
       "fit":"cover","decorative":false,"name":"photo","prompt":"office","is_icon":false},
      {"type":"chart","position":{"x":420,"y":210},"size":{"width":300,"height":180},"chart_type":"bar",
       "categories":["Q1","Q2","Q3"],"series":[{"name":"Revenue","values":[1,2.5,3]}],"data_labels":true,"decorative":false,"name":"sales"},
      {"type":"container","fill":{"color":"#FAFAFA"},"child":{"type":"vector","points":[{"x":0,"y":0},{"x":720,"y":0},{"x":720,"y":400},{"x":0,"y":400}],
       "closed":true,"stroke":{"color":"#DDDDDD","width":1}}}]})");
    c["id"] = "card_" + std::to_string(i);
    layout["components"].push_back(std::move(c));
  }
  return layout;
}

void BM_ValidateAndDumpLayout(benchmark::State& state) {
  const Json layout = forty_component_layout();
  for (auto _ : state) {
    auto record = qv::records::parse<qv::slides::SlideLayout>(layout);
    Json stored = qv::slides::to_stored_json(record);
    benchmark::DoNotOptimize(stored);
  }
}
BENCHMARK(BM_ValidateAndDumpLayout)->Unit(benchmark::kMicrosecond);

void BM_ValidateLayout(benchmark::State& state) {
  const Json layout = forty_component_layout();
  for (auto _ : state) benchmark::DoNotOptimize(qv::records::parse<qv::slides::SlideLayout>(layout));
}
BENCHMARK(BM_ValidateLayout)->Unit(benchmark::kMicrosecond);

// From text to text: what a template import does with a stored layout file.
void BM_LayoutTextToStoredText(benchmark::State& state) {
  const std::string text = forty_component_layout().dump();
  for (auto _ : state) {
    auto record = qv::records::parse<qv::slides::SlideLayout>(Json::parse(text));
    std::string stored = qv::slides::to_stored_json(record).dump();
    benchmark::DoNotOptimize(stored);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LayoutTextToStoredText)->Unit(benchmark::kMicrosecond);

// The peer: reading and writing the same text with the JSON library alone, no validation.
void BM_PeerJsonParseAndDump(benchmark::State& state) {
  const std::string text = forty_component_layout().dump();
  for (auto _ : state) {
    std::string out = Json::parse(text).dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PeerJsonParseAndDump)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
