// Reading a streamed Smart deck answer: the time per megabyte of answer from the first byte to
// the last block cut out (or refused), for answers of 1 and 4 MB in three shapes, read through
// the chat completions adapter from a loopback fake that answers at once, and the slide block
// reader alone on the same text handed over in the same pieces. Linear reading shows as the
// same time per megabyte at both sizes.
//   deck     ordinary slides of about 1 KB, in pieces of 16 bytes (a model's few tokens)
//   picture  one slide whose picture is a data address of the whole size: a long run with no
//            '<' in it, in pieces of 16 bytes
//   deep     the deep-nesting form a refusal must stop quickly, in pieces of 4 KiB
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "generation/smart_deck/smart_deck_parsing.hpp"
#include "json/writers.hpp"
#include "llm/openai_chat/openai_chat_client.hpp"

namespace {

using qv::Json;
using qv::test::CannedReply;
using qv::test::FakeHttpServer;
namespace llm = qv::llm;
namespace gen = qv::generation;

constexpr std::string_view CANVAS = "relative h-[720px] w-[1280px] overflow-hidden";

std::string slide(int position, const std::string& inside) {
  return "<section data-slide-type=\"" + std::string(position == 0 ? "title" : "content") + "\" class=\"" +
         std::string(CANVAS) + " bg-white\"><div class=\"flex h-full flex-col justify-center gap-6 p-16\"><h2 " +
         "class=\"text-5xl font-bold\">Heading " + std::to_string(position + 1) + "</h2>" + inside + "</div></section>";
}

std::string block(const std::string& html) { return "<!-- SLIDE_START -->\n" + html + "\n<!-- SLIDE_END -->\n"; }

std::string answer(const std::string& shape, size_t bytes) {
  std::string out = "<!-- PRESENTATION_TITLE: Bees -->\n";
  if (shape == "deck") {
    for (int i = 0; out.size() < bytes; ++i)
      out += block(slide(i, "<p class=\"text-2xl\">" + std::string(800, 'b') + "</p>"));
  } else if (shape == "picture") {
    out += block(slide(0, "<img class=\"h-64 w-64\" src=\"data:image/png;base64," + std::string(bytes, 'A') + "\">"));
  } else {
    std::string deep = "<!-->";
    while (deep.size() < bytes) deep += "<div>";
    out += block(slide(0, "<p>Kept</p>")) + block(slide(1, deep + "-->"));
  }
  return out;
}

std::vector<std::string> pieces_of(const std::string& text, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

size_t piece_size(const std::string& shape) { return shape == "deep" ? 4096 : 16; }

std::string chat_stream(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& piece : pieces)
    out += "data: " +
           qv::json::dumps_compact(Json{{"id", "c"}, {"object", "chat.completion.chunk"},
                                        {"choices", Json::array({Json{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}})}},
                                   false) +
           "\n\n";
  out += "data: " + qv::json::dumps_compact(Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}}, false);
  return out + "\n\ndata: [DONE]\n\n";
}

struct Fixture {
  std::string text;
  std::vector<std::string> pieces;
  std::unique_ptr<FakeHttpServer> server;
  std::unique_ptr<llm::LlmClient> client;
};

Fixture& fixture(const std::string& shape, size_t megabytes) {
  static std::map<std::pair<std::string, size_t>, Fixture> fixtures;
  const auto key = std::make_pair(shape, megabytes);
  if (auto it = fixtures.find(key); it != fixtures.end()) return it->second;
  Fixture f;
  f.text = answer(shape, megabytes << 20);
  f.pieces = pieces_of(f.text, piece_size(shape));
  f.server = std::make_unique<FakeHttpServer>(CannedReply::body(200, "text/event-stream", {chat_stream(f.pieces)}));
  llm::openai_chat::OpenAiChatConfig c;
  c.base_url = f.server->url("/v1");
  c.generation.max_output_tokens = 4096;
  f.client = std::make_unique<llm::openai_chat::OpenAiChatClient>(c);
  return fixtures.emplace(key, std::move(f)).first->second;
}

// Feeds one piece; false once a block was refused (the engine stops reading there).
bool take(gen::SmartSlideStreamParser& parser, std::string_view piece) {
  return !parser.feed(piece).failure;
}

// bytes_per_second is the reading speed; ms_per_MB its inverse, the figure the notes compare.
void report(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.text.size()));
  const double thousandths_of_megabytes = static_cast<double>(f.text.size()) / (1 << 20) / 1000;
  state.counters["ms_per_MB"] = benchmark::Counter(thousandths_of_megabytes,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BlockReader(benchmark::State& state, std::string shape) {
  Fixture& f = fixture(shape, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    gen::SmartSlideStreamParser parser;
    for (const auto& piece : f.pieces)
      if (!take(parser, piece)) break;
    if (parser.slide_count() == 0) state.SkipWithError("no block was read");
  }
  report(state, f);
}

void BM_StreamedAnswer(benchmark::State& state, std::string shape) {
  Fixture& f = fixture(shape, static_cast<size_t>(state.range(0)));
  llm::GenerateRequest request;
  request.model = "gpt-4o";
  request.messages = {llm::UserMessage::of_text("Write the deck.")};
  for (auto _ : state) {
    gen::SmartSlideStreamParser parser;
    llm::GenerationStream stream = f.client->stream(request);
    while (auto event = stream.next())
      if (const auto* content = std::get_if<llm::ContentEvent>(&*event))
        if (!take(parser, content->chunk)) break;
    if (parser.slide_count() == 0) state.SkipWithError("no block was read");
  }
  report(state, f);
}

}  // namespace

BENCHMARK_CAPTURE(BM_BlockReader, deck, std::string("deck"))->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockReader, picture, std::string("picture"))->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BlockReader, deep, std::string("deep"))->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamedAnswer, deck, std::string("deck"))->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamedAnswer, picture, std::string("picture"))->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamedAnswer, deep, std::string("deep"))->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
