// Reading a streamed Smart deck answer: the time per megabyte of answer from the first byte to
// the last block cut out (or refused), for answers of 0.25 and 1 MB in three shapes, read
// through the chat completions adapter from a loopback fake that answers at once, and the slide
// block reader alone on the same text handed over in the same pieces. Linear reading shows as
// the same time per megabyte at both sizes. The peer is the marker search the reader had
// before, kept here: a pattern search resumed at the last '<' it had seen.
//   deck     ordinary slides of about 1 KB, in pieces of 16 bytes (a model's few tokens)
//   picture  one slide whose picture is a data address of the whole size (within the longest
//            slide): a long run with no '<' in it, in pieces of 16 bytes
//   deep     the deep-nesting form a refusal must stop quickly, in pieces of 4 KiB
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <memory>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "generation/smart_deck/smart_deck_parsing.hpp"
#include "generation/smart_slide/smart_slide_validation.hpp"
#include "json/writers.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"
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

// The reader before the marker scanner: each feed searched for the next marker from where the
// last search had left off, at the last '<' it had seen.
class ResumedSearchReader {
 public:
  bool feed(std::string_view chunk) {
    buffer_.append(chunk);
    while (true) {
      if (!open_) {
        auto found = find(true, start_scan_);
        if (!found) return true;
        open_ = found->second;
        end_scan_ = found->second;
      }
      auto end = find(false, end_scan_);
      if (!end) return true;
      const std::string fragment = qv::util::utf8::strip(std::string_view(buffer_).substr(*open_, end->first - *open_));
      start_scan_ = end->second;
      open_.reset();
      ++blocks_;
      try {
        (void)gen::_slide_from_html(Json(fragment), blocks_ - 1);
      } catch (...) {
        return false;
      }
    }
  }
  int blocks() const { return blocks_; }

 private:
  std::optional<std::pair<size_t, size_t>> find(bool start, size_t& scan_from) const {
    const auto& marker = qv::util::cached_regex(start ? R"(<!--\s*SLIDE_START\s*-->)" : R"(<!--\s*SLIDE_END\s*-->)",
                                                qv::util::REGEX_IGNORECASE);
    if (auto m = marker.search(buffer_, scan_from)) return std::make_pair(m->start, m->end);
    const size_t last_open = buffer_.rfind('<');
    scan_from = last_open != std::string::npos && last_open >= scan_from ? last_open : buffer_.size();
    return std::nullopt;
  }
  std::string buffer_;
  std::optional<size_t> open_;
  size_t start_scan_ = 0, end_scan_ = 0;
  int blocks_ = 0;
};

std::string answer(const std::string& shape, size_t bytes) {
  std::string out = "<!-- PRESENTATION_TITLE: Bees -->\n";
  if (shape == "deck") {
    std::string points;
    for (int p = 1; p <= 5; ++p)
      points += "<div class=\"flex items-center gap-4 rounded-xl bg-slate-50 px-6 py-3 text-lg text-slate-700\">Point " +
                std::to_string(p) + " about bees</div>";
    for (int i = 0; out.size() < bytes; ++i) out += block(slide(i, points));
  } else if (shape == "picture") {
    // One slide holds at most MAX_SMART_SLIDE_HTML_BYTES: the pictures of slides of that size.
    const size_t picture = gen::MAX_SMART_SLIDE_HTML_BYTES - 1000;
    for (int i = 0; out.size() < bytes; ++i)
      out += block(slide(i, "<img class=\"h-64 w-64\" src=\"data:image/png;base64," +
                                std::string(std::min(picture, bytes - out.size()), 'A') + "\">"));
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

Fixture& fixture(const std::string& shape, size_t kibibytes) {
  static std::map<std::pair<std::string, size_t>, Fixture> fixtures;
  const auto key = std::make_pair(shape, kibibytes);
  if (auto it = fixtures.find(key); it != fixtures.end()) return it->second;
  Fixture f;
  f.text = answer(shape, kibibytes << 10);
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

// Only the deep answer is refused: the others are read to their end, every block accepted.
bool read_as_meant(const std::string& shape, bool refused) { return refused == (shape == "deep"); }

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
    bool refused = false;
    for (const auto& piece : f.pieces)
      if ((refused = !take(parser, piece))) break;
    if (!read_as_meant(shape, refused)) state.SkipWithError("the answer was not read as meant");
  }
  report(state, f);
}

void BM_ResumedSearchPeer(benchmark::State& state, std::string shape) {
  Fixture& f = fixture(shape, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ResumedSearchReader reader;
    bool refused = false;
    for (const auto& piece : f.pieces)
      if ((refused = !reader.feed(piece))) break;
    if (!read_as_meant(shape, refused)) state.SkipWithError("the answer was not read as meant");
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
    bool refused = false;
    llm::GenerationStream stream = f.client->stream(request);
    while (auto event = stream.next())
      if (const auto* content = std::get_if<llm::ContentEvent>(&*event))
        if ((refused = !take(parser, content->chunk))) break;
    if (!read_as_meant(shape, refused)) state.SkipWithError("the answer was not read as meant");
  }
  report(state, f);
}

}  // namespace

#define SMART_CASES(bm)                                                                              \
  BENCHMARK_CAPTURE(bm, deck, std::string("deck"))->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);       \
  BENCHMARK_CAPTURE(bm, picture, std::string("picture"))->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(bm, deep, std::string("deep"))->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)

// The argument is the answer's size in KiB.
SMART_CASES(BM_BlockReader);
SMART_CASES(BM_ResumedSearchPeer);
SMART_CASES(BM_StreamedAnswer);

BENCHMARK_MAIN();
