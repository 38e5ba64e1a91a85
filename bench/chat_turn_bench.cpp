// The chat turn's own cost per tool round on a 30-slide template deck: a 10-round turn whose
// model answers at once (an in-process client, no network), so what is timed is the server's
// work of a round: tool dispatch (reading, repair, validation) plus the deck store. Peers in the
// same run: the same store operations called directly (what dispatch adds), and a one-round
// turn without tools (the turn's fixed cost: preparation and storing the chat rows).
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON
//   ninja -C build-release chat_turn_bench && build-release/bench/chat_turn_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_reads.hpp"
#include "chat/deck_store/element_operations.hpp"
#include "chat/deck_store/slide_mutations.hpp"
#include "chat/turn/chat_turn_service.hpp"
#include "core/app_data/installation_paths.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "util/source_dir.hpp"

namespace {

using namespace qv;
using namespace qv::core::db;

constexpr int kSlides = 30;
constexpr int kToolRounds = 10;
constexpr const char* kChartPath = "components[2].elements[0]";

Json general_template() {
  std::ifstream in(std::filesystem::path(util::source_dir()) / "templates" / "general" / "template.json");
  return Json::parse(in);
}

// Answers at once from a script: the tool calls of each round, then a closing text.
class InstantModel : public llm::LlmClient {
 public:
  explicit InstantModel(std::vector<std::vector<llm::ToolCall>> rounds)
      : llm::LlmClient(llm::GenerationDefaults{}), rounds_(std::move(rounds)) {}
  llm::GenerationResult generate(const llm::GenerateRequest&) override {
    llm::GenerationResult result;
    if (next_ < rounds_.size()) result.tool_calls = rounds_[next_++];
    else result.content = std::string("Done.");
    return result;
  }
  llm::GenerationStream stream(const llm::GenerateRequest&) override {
    throw std::logic_error("the benchmark uses the blocking form");
  }

 private:
  std::vector<std::vector<llm::ToolCall>> rounds_;
  size_t next_ = 0;
};

// Ten rounds of one call each: reads, a chart edit, a text edit, a slide added and deleted.
std::vector<std::vector<llm::ToolCall>> ten_rounds() {
  const std::string chart = std::string(R"({"index": 5, "elementPath": ")") + kChartPath +
                            R"(", "chart": {"categories": ["A", "B", "C"], "series": [{"name": "S", "values": [1, 2, 3]}]}})";
  const std::vector<std::pair<const char*, std::string>> calls{
      {"getSlideAtIndex", R"({"index": 5, "includeFullContent": true})"},
      {"searchSlide", R"({"query": "revenue region", "limit": 5})"},
      {"updateElement", chart},
      {"getSlideAtIndex", R"({"index": 12})"},
      {"updateElement", R"({"index": 12, "elementPath": "components[1].elements[0]", "text": "A new title"})"},
      {"addNewSlide", R"({"index": 30})"},
      {"getSlideAtIndex", R"({"index": 30})"},
      {"deleteSlide", R"({"index": 30})"},
      {"getAvailableLayouts", "{}"},
      {"getContentSchemaFromLayoutId", R"({"layoutId": "chart_with_commentary"})"},
  };
  std::vector<std::vector<llm::ToolCall>> rounds;
  for (size_t i = 0; i < calls.size(); ++i)
    rounds.push_back({llm::ToolCall{"call_" + std::to_string(i), calls[i].first, calls[i].second}});
  return rounds;
}

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;
  std::string owner;
  std::string deck;

  Fixture() {
    core::settings::set("MEM0_ENABLED", "false");
    // The call arguments name the selected provider's extra request body; any provider will do.
    core::settings::set("LLM", "openai");
    dir = std::filesystem::temp_directory_path() / ("qv-chat-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    DatabaseAddress address;
    address.sqlite_path = (dir / "bench.db").string();
    PoolSettings pool;
    pool.pre_ping = false;
    engine = std::make_unique<Engine>(address, pool);
    auto s = engine->session();
    create_all_tables(s);
    User user;
    user.username = "bench";
    user.hashed_password = "x";
    Table<User>::insert(s, user);
    owner = user.id;
    core::OwnerScope scope(owner, false);
    const Json tpl = general_template();
    PresentationModel p;
    p.version = "v1-standard";
    p.content = "A deck about regional revenue";
    p.n_slides = kSlides;
    p.language = "English";
    p.title = "Bench deck";
    p.layout = Json{{"layouts", tpl["layouts"]}, {"name", "general"}, {"template_id", "general"},
                    {"icon_type", "bold"}, {"icon_weight", "bold"}};
    p.theme = Json{{"name", "General"}, {"data", {{"colors", tpl["theme"]["colors"]}}}};
    Table<PresentationModel>::insert(s, p);
    deck = p.id;
    const Json& layouts = tpl["layouts"];
    for (int i = 0; i < kSlides; ++i) {
      // Every fifth slide (5, 10, ...) carries the chart layout.
      const Json& layout = i % 5 == 0 ? layouts[8] : layouts[static_cast<size_t>(i) % layouts.size()];
      SlideModel slide;
      slide.presentation = deck;
      slide.layout_group = "general";
      slide.layout = layout["id"];
      slide.index = i;
      slide.content = Json{{"title", "Slide " + std::to_string(i)}};
      slide.ui = layout;
      Table<SlideModel>::insert(s, slide);
    }
  }
  ~Fixture() {
    engine.reset();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

chat::ChatModelSource instant(std::vector<std::vector<llm::ToolCall>> rounds) {
  return chat::ChatModelSource{[rounds] { return std::make_unique<InstantModel>(rounds); }, [] { return std::string("m"); }};
}

// A fresh thread per iteration, so the replayed history stays empty and every turn is the same.
void BM_TenRoundTurn(benchmark::State& state) {
  auto& f = fixture();
  auto session = f.engine->session();
  core::OwnerScope scope(f.owner, false);
  for (auto _ : state) {
    chat::PresentationChatService service(session, f.deck, std::nullopt, "standard", instant(ten_rounds()));
    auto result = service.generate_reply("Update the chart on slide 6 and tidy slide 13", {});
    if (result.tool_calls.size() != static_cast<size_t>(kToolRounds)) state.SkipWithError("the turn did not run ten rounds");
    benchmark::DoNotOptimize(result);
  }
  state.counters["ms_per_round"] =
      benchmark::Counter(static_cast<double>(kToolRounds * state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenRoundTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneRoundTurnWithoutTools(benchmark::State& state) {
  auto& f = fixture();
  auto session = f.engine->session();
  core::OwnerScope scope(f.owner, false);
  for (auto _ : state) {
    chat::PresentationChatService service(session, f.deck, std::nullopt, "standard", instant({}));
    benchmark::DoNotOptimize(service.generate_reply("Hello", {}));
  }
}
BENCHMARK(BM_OneRoundTurnWithoutTools)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ten store operations, called directly with the values the tools would pass.
void BM_TenStoreOperationsDirect(benchmark::State& state) {
  auto& f = fixture();
  auto session = f.engine->session();
  core::OwnerScope scope(f.owner, false);
  for (auto _ : state) {
    chat::PresentationContextStore store(session, f.deck);
    benchmark::DoNotOptimize(chat::get_slide_at_index(store, 5, true));
    benchmark::DoNotOptimize(chat::search(store, "revenue region", 5));
    chat::SlideElementUpdate chart;
    chart.index = 5;
    chart.element_path = kChartPath;
    chart.chart = Json::parse(R"({"categories": ["A", "B", "C"], "series": [{"name": "S", "values": [1, 2, 3]}]})");
    benchmark::DoNotOptimize(chat::update_slide_ui_element(store, chart));
    benchmark::DoNotOptimize(chat::get_slide_at_index(store, 12, false));
    chat::SlideElementUpdate text;
    text.index = 12;
    text.element_path = "components[1].elements[0]";
    text.text = "A new title";
    benchmark::DoNotOptimize(chat::update_slide_ui_element(store, text));
    benchmark::DoNotOptimize(chat::add_blank_slide(store, 30));
    benchmark::DoNotOptimize(chat::get_slide_at_index(store, 30, false));
    benchmark::DoNotOptimize(chat::delete_slide(store, 30));
    benchmark::DoNotOptimize(chat::get_available_layouts(store));
    benchmark::DoNotOptimize(chat::get_content_schema_from_layout_id(store, "chart_with_commentary"));
  }
}
BENCHMARK(BM_TenStoreOperationsDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
