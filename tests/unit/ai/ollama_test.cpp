/*
 * Exercises the Ollama support from address parsing up to the HTTP routes, with a fake HTTP server
 * in Ollama's place. Addresses and catalogue data are checked by direct calls; listing and pulling
 * are fed canned replies, and the parsed models, the HttpError or the event text gathered by
 * CapturedStream are compared. The last test runs the web app and reaches Ollama through the
 * shared OLLAMA_URL setting. OllamaUrlScope saves and restores that setting, so scopes have to
 * nest.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/ollama/ollama_catalog.hpp"
#include "ai/ollama/ollama_client.hpp"
#include "ai/ollama/ollama_routes.hpp"
#include "core/http/routers.hpp"
#include "core/settings/settings.hpp"
#include "fake_http_server.hpp"
#include "unit/web/test_http.hpp"
#include "web/app.hpp"
#include "web/http_error.hpp"
#include "web/stream.hpp"

namespace qv::ai {
namespace {

// Collects what a stream producer writes.
class CapturedStream : public web::StreamWriter {
 public:
  // Reports success on each write, so a producer runs to its own end and text holds its whole
  // output in write order.
  bool write(std::string_view data) override {
    text += data;
    return true;
  }
  bool disconnected() const noexcept override { return false; }
  bool wait_disconnected(std::chrono::milliseconds) override { return false; }
  std::string text;
};

struct OllamaUrlScope {
  // The old value is read in the initialiser list, before the body overwrites the setting; nullopt
  // as argument means unset, not blank.
  explicit OllamaUrlScope(std::optional<std::string> value) : saved(core::settings::get("OLLAMA_URL")) {
    if (value) core::settings::set("OLLAMA_URL", *value);
    else core::settings::unset("OLLAMA_URL");
  }
  ~OllamaUrlScope() {
    if (saved) core::settings::set("OLLAMA_URL", *saved);
    else core::settings::unset("OLLAMA_URL");
  }
  std::optional<std::string> saved;
};

// Turns an HttpError from f into its status and detail text; status 0 with "" means f returned
// normally. Other exceptions pass through, as does the JSON type error raised if the detail is not
// a string.
std::string ollama_http_detail(const std::function<void()>& f, int* status) {
  try {
    f();
  } catch (const web::HttpError& e) {
    *status = e.status;
    return e.detail.get<std::string>();
  }
  *status = 0;
  return "";
}

TEST(Ollama, ServerAddressesAreNormalisedOrRefused) {
  // Keeps an address configured outside the test from answering the nullopt case, which has to
  // reach the default.
  OllamaUrlScope none(std::nullopt);
  struct Case {
    std::optional<std::string> given;
    std::string url;  // empty: refused
  };
  for (const Case& c : {Case{std::nullopt, "http://127.0.0.1:11434"}, Case{"  ", "http://127.0.0.1:11434"},
                        Case{"10.0.0.5:11434", "http://10.0.0.5:11434"}, Case{"https://ollama.lan/", "https://ollama.lan"},
                        Case{"ftp://host", ""}, Case{"ollama.lan:11434", ""}, Case{"http://a\tb", ""},
                        Case{"http://", ""}}) {
    int status = 0;
    std::string url;
    const std::string detail = ollama_http_detail([&] { url = resolve_ollama_url(c.given); }, &status);
    // Both branches notice the wrong outcome: an accepted address leaves status at 0, and a
    // refused one leaves url empty because the throw comes before the assignment.
    if (c.url.empty()) {
      EXPECT_EQ(status, 400) << c.given.value_or("<none>");
      EXPECT_EQ(detail, "Invalid Ollama URL");
    } else {
      EXPECT_EQ(url, c.url) << c.given.value_or("<none>");
    }
  }
}

TEST(Ollama, CatalogueParametersAndSizes) {
  // The route test below builds on this count (54 and 55), so a change to the catalogue has to be
  // carried there too.
  ASSERT_EQ(SUPPORTED_OLLAMA_MODELS().size(), 54u);
  EXPECT_EQ(find_supported_ollama_model("gpt-oss:20b")->label, "GPT-OSS 20b");
  EXPECT_EQ(find_supported_ollama_model("llama3.1:8b")->label, "Llama 3.1:8b");
  EXPECT_EQ(find_supported_ollama_model("gemma4:e2b-it-q4_K_M")->size, "7.2GB");
  const Json& library = OLLAMA_LIBRARY_MODELS();
  ASSERT_EQ(library.size(), 54u);
  std::vector<std::string> names;
  for (const auto& e : library) names.push_back(e["name"]);
  // Iterator comparison compares positions: 14b comes before 7b, as in text order, where '1' sorts
  // before '7'.
  EXPECT_LT(std::find(names.begin(), names.end(), "deepseek-r1:14b"), std::find(names.begin(), names.end(), "deepseek-r1:7b"));
  // The size is the number part that opens the tag, upper-cased, with a suffix such as "-instruct"
  // cut off. "e2b" and "latest" do not open with a number and give nothing, and the 3.5 before the
  // colon is not picked up.
  for (const auto& [ref, params] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"llama4:16x17b", "16X17B"}, {"qwen3:0.6b", "0.6B"}, {"gemma4:e2b", std::nullopt},
           {"qwen3.5:latest", std::nullopt}, {"mistral:7B-instruct", "7B"}}) {
    EXPECT_EQ(ollama_parameter_text(ref), params) << ref;
  }
  // Units step by 1024 and bytes have no decimal: 5000000000 / 1024^3 is 4.66, shown as 4.7GB. TB
  // is the largest unit, so 2^51 bytes stay 2048.0TB.
  for (const auto& [bytes, text] : std::vector<std::pair<std::optional<long long>, std::string>>{
           {std::nullopt, "Unknown size"}, {0, "0B"}, {1023, "1023B"}, {1024, "1.0KB"}, {1536, "1.5KB"},
           {5000000000LL, "4.7GB"}, {2LL << 50, "2048.0TB"}}) {
    EXPECT_EQ(format_ollama_model_size(bytes), text);
  }
}

TEST(Ollama, PulledModelsAndTheirErrors) {
  // Four entries go in and two come out: the string and the entry with an empty name are skipped
  // without failing the list. The name may come under "model" or "name".
  qv::test::FakeHttpServer server(qv::test::CannedReply::json(200, R"({"models": [
      {"model": "mistral:7b", "size": 4100000000, "details": {"parameter_size": "7.2b"}},
      {"name": "llama3:8b"}, "junk", {"name": ""}]})"));
  auto models = list_available_ollama_models(server.url(""));
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "mistral:7b");
  // The reported parameter_size wins over the 7b in the tag; the next model has no details, so its
  // 8B comes from the tag.
  EXPECT_EQ(models[0].parameters, "7.2B");
  EXPECT_EQ(models[0].size, 4100000000LL);
  EXPECT_EQ(models[1].parameters, "8B");
  EXPECT_EQ(models[1].size, 0);
  EXPECT_EQ(models[1].status, "pulled");
  EXPECT_NE(server.requests().at(0).request_line().find("GET /api/tags"), std::string::npos);

  struct Case {
    qv::test::CannedReply reply;
    int status;
    std::string detail_start;
  };
  // A 500 keeps its status, valid JSON of the wrong shape becomes 502, and an unreadable body
  // counts as a failed connection, 503. Only the start of the detail is compared because the
  // server's port varies.
  for (const Case& c : {Case{qv::test::CannedReply::json(500, "{}"), 500, "Failed to list Ollama models: 500"},
                        Case{qv::test::CannedReply::json(403, "{}"), 403, "Forbidden: Please check your Ollama Configuration"},
                        Case{qv::test::CannedReply::json(200, R"({"models": {}})"), 502, "Ollama returned an invalid models response"},
                        Case{qv::test::CannedReply::json(200, "not json"), 503, "Could not connect to Ollama at http://127.0.0.1:"}}) {
    qv::test::FakeHttpServer s(c.reply);
    int status = 0;
    EXPECT_TRUE(ollama_http_detail([&] { list_available_ollama_models(s.url("")); }, &status).starts_with(c.detail_start));
    EXPECT_EQ(status, c.status);
  }
}

TEST(Ollama, PullStreamsProgressUntilSuccess) {
  qv::test::CannedReply ndjson;
  ndjson.content_type = "application/x-ndjson";
  // One object is split inside the key "completed", so the reader has to buffer up to the newline.
  // The blank and non-JSON lines give no event, a total of 0 gives a status event instead of a
  // division, and nothing after "success" is passed on. Progress is 50 / 200, so 25.0.
  ndjson.pieces = {"{\"status\": \"pulling manifest\"}\n", "\n{\"status\": \"downloading\", \"total\": 200, \"comp",
                   "leted\": 50}\nnot json\n{\"total\": 0, \"completed\": 0}\n", "{\"status\": \"success\"}\n",
                   "{\"status\": \"after the end\"}\n"};
  qv::test::FakeHttpServer server(ndjson);
  CapturedStream out;
  pull_ollama_model("llama3:8b", server.url(""), out);
  EXPECT_EQ(out.text,
            "event: response\ndata: {\"type\": \"status\", \"status\": \"pulling manifest\"}\n\n"
            "event: response\ndata: {\"type\": \"progress\", \"status\": \"downloading\", \"total\": 200, "
            "\"completed\": 50, \"progress\": 25.0}\n\n"
            "event: response\ndata: {\"type\": \"status\", \"status\": \"\"}\n\n"
            "event: response\ndata: {\"type\": \"complete\", \"status\": \"success\", \"model\": \"llama3:8b\"}\n\n");
  EXPECT_EQ(Json::parse(server.requests().at(0).body), (Json{{"name", "llama3:8b"}, {"stream", true}, {"insecure", false}}));

  // The failure arrives as an error event, not as an exception; with an empty body there is no
  // reason to quote, so the text is generic.
  qv::test::FakeHttpServer missing(qv::test::CannedReply::empty(404));
  CapturedStream failed;
  pull_ollama_model("nope", missing.url(""), failed);
  EXPECT_EQ(failed.text, "event: error\ndata: {\"detail\": \"Pull failed\"}\n\n");

  qv::test::CannedReply error_line;
  error_line.content_type = "application/x-ndjson";
  error_line.pieces = {"{\"error\": \"pull model manifest: file does not exist\"}\n"};
  qv::test::FakeHttpServer refusing(error_line);
  CapturedStream refused;
  pull_ollama_model("nope", refusing.url(""), refused);
  EXPECT_EQ(refused.text, "event: error\ndata: {\"detail\": \"pull model manifest: file does not exist\"}\n\n");
}

TEST(Ollama, SupportedModelsAddPulledOnesAndSurviveADownServer) {
  // Runs before the include so that the router has its routes when the app takes it in.
  register_ollama_routes();
  web::App app;
  app.include(core::OLLAMA_ROUTER());
  web::test::RunningServer running(app);
  qv::test::FakeHttpServer ollama(qv::test::CannedReply::json(200, R"({"models": [{"name": "llama3:8b"}, {"name": "mistral:7b"}]})"));
  {
    OllamaUrlScope scope(ollama.url(""));
    const Json list = Json::parse(web::test::fetch(running.port(), "GET", "/ollama/models/supported").body);
    // llama3:8b is already in the catalogue, so only mistral:7b is added: 54 + 1. Its "0B" comes
    // from the missing size in the reply.
    ASSERT_EQ(list.size(), 55u);
    EXPECT_EQ(list.back(), (Json{{"label", "mistral:7b"}, {"value", "mistral:7b"}, {"size", "0B"}, {"tested", false}}));
  }
  // The block above has already restored the setting, so this scope saves the original value and
  // not the fake server's address.
  OllamaUrlScope down("http://127.0.0.1:9");
  EXPECT_EQ(Json::parse(web::test::fetch(running.port(), "GET", "/ollama/models/supported").body).size(), 54u);
  auto pull = web::test::fetch(running.port(), "POST", "/ollama/models/pull?model_name=x");
  EXPECT_EQ(pull.status, 503);  // before any event
  // The Ollama address is still the dead one, so 422 rather than 503 shows that the missing
  // parameter is noticed first.
  EXPECT_EQ(web::test::fetch(running.port(), "POST", "/ollama/models/pull").status, 422);
}

}  // namespace
}  // namespace qv::ai
