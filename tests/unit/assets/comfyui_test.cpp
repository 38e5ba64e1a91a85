/*
 * Checks the ComfyUI picture source on two levels. The first tests call the workflow rewriting
 * directly: where the prompt text lands and which seed inputs get fresh numbers. The later ones
 * run generate_image_comfyui as a whole against a fake HTTP server, whose canned replies answer
 * the submit, the history polls and the image download in that order. ComfySetup is built after
 * the server, since it points the settings at the server's address.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assets/images/comfyui_client.hpp"
#include "assets/images/comfyui_workflow.hpp"
#include "assets/images/image_source_http.hpp"
#include "fake_http_server.hpp"
#include "image_test_support.hpp"
#include "util/concat.hpp"

namespace qv::assets {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::ScopedSettings;
using test::ScratchFolder;

// Without a title the node has no _meta at all, so a title search passes it by and the prompt gets
// there only through a link.
Json node(Json inputs, std::optional<std::string> title = std::nullopt) {
  Json n{{"inputs", std::move(inputs)}, {"class_type", "X"}};
  if (title) n["_meta"] = {{"title", *title}};
  return n;
}

// Takes the workflow by value because the injection edits its argument in place. If nothing is
// thrown, the returned text matches none of the expected messages, so a wrongful success fails the
// caller's comparison.
std::string failure_of(Json workflow) {
  try {
    _inject_prompt_into_workflow(workflow, "a red fox");
  } catch (const ImageSourceError& e) {
    return e.what();
  }
  return "";
}

TEST(ComfyUiPrompt, FindsThePromptFieldDirectlyOrThroughLinks) {
  struct Case {
    std::string name;
    Json workflow;
    std::string path;  // JSON pointer of the field that must hold the prompt
  };
  // A link is a pair of node id and output index, so {"4", 1} points at node 4. The list of links
  // needs Json::array spelled out: nlohmann reads a braced list of string-led pairs as an object,
  // here {"9": 0, "4": 0}. That case also links first to node 9, which the workflow lacks, so the
  // search must go on to node 4.
  const std::vector<Case> cases{
      {"title trimmed and any case", {{"6", node({{"text", "old"}, {"clip", {"4", 1}}}, "  INPUT PROMPT ")}}, "/6/inputs/text"},
      {"preferred keys first", {{"6", node({{"caption", "c"}, {"prompt", "p"}, {"value", "v"}}, "Input Prompt")}}, "/6/inputs/value"},
      {"through a link", {{"6", node({{"clip", {"4", 1}}}, "Input Prompt")}, {"4", node({{"text", "old"}})}}, "/4/inputs/text"},
      {"integer link id", {{"6", node({{"clip", {4, 0}}}, "Input Prompt")}, {"4", node({{"text", "old"}})}}, "/4/inputs/text"},
      {"the one free text input", {{"6", node({{"model", "m"}, {"caption", "old"}}, "Input Prompt")}}, "/6/inputs/caption"},
      {"a list holding links", {{"6", node({{"many", Json::array({Json::array({"9", 0}), Json::array({"4", 0})})}}, "Input Prompt")}, {"4", node({{"text", "t"}})}},
       "/4/inputs/text"},
      {"node lists with ids", {{"nodes", {Json{{"id", 12}, {"inputs", {{"text", "x"}}}, {"_meta", {{"title", "input prompt"}}}}}}},
       "/nodes/0/inputs/text"},
  };
  for (const auto& c : cases) {
    Json workflow = c.workflow;
    _inject_prompt_into_workflow(workflow, "a red fox");
    EXPECT_EQ(workflow.at(Json::json_pointer(c.path)), "a red fox") << c.name << ": " << workflow.dump();
  }
}

TEST(ComfyUiPrompt, Failures) {
  EXPECT_EQ(failure_of({{"6", node({{"text", "x"}}, "Positive Prompt")}}),
            "Could not find node with title 'Input Prompt'. Rename your prompt node to 'Input Prompt'.");
  const std::string unwritable =
      "Found 'Input Prompt', but no writable prompt string field was found directly or through linked nodes.";
  // Both a and b hold text and neither key is preferred, so picking one would be a guess and the
  // search fails instead.
  EXPECT_EQ(failure_of({{"6", node({{"a", "x"}, {"b", "y"}}, "Input Prompt")}}), unwritable);
  // Two nodes linking to each other end the search instead of looping.
  EXPECT_EQ(failure_of({{"6", node({{"clip", {"4", 0}}}, "Input Prompt")}, {"4", node({{"back", {"6", 0}}, {"n", 3}})}}), unwritable);
}

TEST(ComfyUiSeeds, RandomisesSeedInputsKeepingTheirForm) {
  // Run several times: a fresh 64-bit seed equals the old one practically never.
  Json workflow{{"1", node({{"seed", 42}, {"noise_seed", "42"}, {"Noise Seed", -7}, {"steps", 20}})},
                {"2", node({{"seed", true}, {"SEED", 1.5}, {"seed_mode", "fixed"}})},
                {"3", node({{"seed", {"7", 0}}})},
                {"7", node({{"value", 5}, {"other", "x"}})},
                {"8", node({{"seed", {"9", 0}}})},
                {"9", node({{"noise_seed", 11}, {"value", 5}})}};
  // Five inputs change: seed, noise_seed and Noise Seed in node 1, value in node 7 through the
  // link from node 3, and noise_seed in node 9. That last one is both a seed input itself and the
  // target of node 8's link, yet counts once. Node 2 adds nothing, as a boolean, a fraction and a
  // mode name are not seeds.
  const std::size_t changed = _inject_random_seeds_into_workflow(workflow);
  EXPECT_EQ(changed, 5u) << workflow.dump();
  EXPECT_TRUE(workflow["1"]["inputs"]["seed"].is_number_integer());
  EXPECT_NE(workflow["1"]["inputs"]["seed"], 42);
  ASSERT_TRUE(workflow["1"]["inputs"]["noise_seed"].is_string());
  const std::string text = workflow["1"]["inputs"]["noise_seed"];
  EXPECT_TRUE(!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit)) << text;
  EXPECT_NE(workflow["1"]["inputs"]["Noise Seed"], -7);
  EXPECT_EQ(workflow["1"]["inputs"]["steps"], 20);
  EXPECT_EQ(workflow["2"]["inputs"]["seed"], true);
  EXPECT_EQ(workflow["2"]["inputs"]["SEED"], 1.5);
  EXPECT_EQ(workflow["2"]["inputs"]["seed_mode"], "fixed");
  EXPECT_EQ(workflow["3"]["inputs"]["seed"], Json({"7", 0}));  // the link stays
  EXPECT_NE(workflow["7"]["inputs"]["value"], 5);               // its single number-like input
  EXPECT_NE(workflow["9"]["inputs"]["noise_seed"], 11);          // its own seed input ...
  EXPECT_EQ(workflow["9"]["inputs"]["value"], 5);                // ... and nothing else
  Json none{{"1", node({{"steps", 20}})}};
  EXPECT_EQ(_inject_random_seeds_into_workflow(none), 0u);
}

// The workflow with a prompt node and a sampler, as exported in API form.
std::string api_workflow() {
  // Node 4 is linked to but not present, so a dangling link must not stop a run. The seed 1 and
  // the text "placeholder" are the values the run test expects to find replaced.
  return Json{{"3", node({{"seed", 1}, {"model", {"4", 0}}, {"positive", {"6", 0}}}, "KSampler")},
              {"6", node({{"text", "placeholder"}, {"clip", {"4", 1}}}, "Input Prompt")}}
      .dump();
}

struct ComfySetup {
  ScopedSettings s;
  ScratchFolder folder;
  ComfyUiTimings fast;
  explicit ComfySetup(const FakeHttpServer& fake, const std::string& path = "/") {
    s.set("COMFYUI_URL", fake.url(path));
    s.set("COMFYUI_WORKFLOW", api_workflow());
    // With a limit of 300 ms a run that never finishes ends quickly, and its message says 0
    // seconds because the limit is below one whole second.
    fast.poll_interval = std::chrono::milliseconds(5);
    fast.overall_limit = std::chrono::milliseconds(300);
  }
};

// At the host's root and behind a path prefix (a ComfyUI behind a reverse proxy): every call,
// the image download included, goes below the configured address.
TEST(ComfyUiRun, SubmitsPollsAndDownloadsTheFirstImage) {
  // The key abc has to match the prompt_id of the submit reply. The status says not completed, yet
  // the image listed in outputs is enough to end the polling.
  const Json done{{"abc",
                   {{"status", {{"completed", false}}},
                    {"outputs",
                     {{"9", {{"images", {{{"filename", "ComfyUI_00001_.webp"}, {"subfolder", "run 1"}, {"type", "output"}}}}}}}}}}};
  CannedReply picture;
  picture.content_type = "image/webp";
  picture.pieces = {test::webp_bytes()};
  // Trailing slashes of the configured address are dropped before a call's path is added, so
  // /a/b// gives /a/b/prompt.
  for (const auto& [configured, prefix] : std::vector<std::pair<std::string, std::string>>{
           {"/", ""}, {"/comfy/", "/comfy"}, {"/a/b//", "/a/b"}}) {
    SCOPED_TRACE(configured);
    // A failed poll (500) and a history without the id ({}) both mean not ready yet, so polling
    // goes on to the third answer. The server is new for each address, so the requests counted
    // below belong to one run.
    FakeHttpServer fake(std::vector<CannedReply>{CannedReply::json(200, R"({"prompt_id":"abc","number":1})"),
                                                 CannedReply::json(500, "busy"), CannedReply::json(200, "{}"),
                                                 CannedReply::json(200, done.dump()), picture});
    ComfySetup setup(fake, configured);
    const std::string path = generate_image_comfyui("a red fox", setup.folder.path(), setup.fast);
    EXPECT_EQ(std::filesystem::path(path).extension(), ".webp");
    EXPECT_EQ(test::read_file(path), test::webp_bytes());

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].request_line(), "POST " + prefix + "/prompt HTTP/1.1");
    const Json submitted = Json::parse(requests[0].body);
    EXPECT_EQ(submitted["prompt"]["6"]["inputs"]["text"], "a red fox");
    EXPECT_NE(submitted["prompt"]["3"]["inputs"]["seed"], 1);
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(submitted["client_id"].get<std::string>().size(), 36u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(requests[i].request_line(), util::concat("GET ", prefix, "/history/abc HTTP/1.1"));
    EXPECT_EQ(requests[4].request_line(),
              util::concat("GET ", prefix, "/view?filename=ComfyUI_00001_.webp&type=output&subfolder=run%201 HTTP/1.1"));
  }
}

TEST(ComfyUiRun, EveryFailureHasItsMessage) {
  struct Case {
    std::string name;
    std::vector<CannedReply> replies;
    std::string message;
  };
  const auto submitted = CannedReply::json(200, R"({"prompt_id":"abc"})");
  // Each reply list goes as far as the run should get: a refused submit needs one reply, a refused
  // download three. In the last case the download succeeds with status 200, which alone is not
  // enough for its body to be kept.
  const std::vector<Case> cases{
      {"refused", {CannedReply::json(400, "bad node")}, "Failed to submit workflow to ComfyUI: bad node"},
      {"no id", {CannedReply::json(200, R"({"prompt_id":""})")}, "No prompt_id returned from ComfyUI"},
      {"workflow error", {submitted, CannedReply::json(200, R"({"abc":{"status":{"error":"out of memory"}}})")},
       "ComfyUI workflow error: out of memory"},
      {"never finishes", {submitted, CannedReply::json(200, "{}")}, "ComfyUI workflow timed out after 0 seconds"},
      {"no outputs", {submitted, CannedReply::json(200, R"({"abc":{"status":{"completed":true},"outputs":{}}})")},
       "No outputs found in ComfyUI response"},
      {"download refused",
       {submitted, CannedReply::json(200, R"({"abc":{"outputs":{"9":{"images":[{"filename":"a.png"}]}}}})"),
        CannedReply::json(404, "gone")},
       "Failed to download image: 404"},
      {"not a picture",
       {submitted, CannedReply::json(200, R"({"abc":{"outputs":{"9":{"images":[{"filename":"a.png"}]}}}})"),
        CannedReply::json(200, "{\"json\": true}")},
       "The image download is not an image"},
  };
  for (const auto& c : cases) {
    FakeHttpServer fake(c.replies);
    ComfySetup setup(fake);
    try {
      generate_image_comfyui("fox", setup.folder.path(), setup.fast);
      ADD_FAILURE() << c.name;
    } catch (const ImageSourceError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    // A failed run must leave no file behind, even when the download had already been answered.
    EXPECT_TRUE(setup.folder.entries().empty()) << c.name;
  }
}

TEST(ComfyUiRun, OutputsWithoutImagesGiveNoPath) {
  FakeHttpServer fake(std::vector<CannedReply>{CannedReply::json(200, R"({"prompt_id":"abc"})"),
                                               CannedReply::json(200, R"({"abc":{"outputs":{"9":{"text":["hi"]}}}})")});
  ComfySetup setup(fake);
  // Node 9 has an output but no images, which ends the run normally; the empty outputs object in
  // the test above is an error instead.
  EXPECT_EQ(generate_image_comfyui("fox", setup.folder.path(), setup.fast), "");
}

TEST(ComfyUiRun, SettingsAndWorkflowAreCheckedFirst) {
  FakeHttpServer fake;
  ComfySetup setup(fake);
  struct Case {
    std::optional<std::string> url, workflow;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "{}", "COMFYUI_URL environment variable is not set"},
           {fake.url("/"), "", "COMFYUI_WORKFLOW environment variable is not set. Please provide a ComfyUI workflow JSON."},
           {fake.url("/"), "{not json", "Invalid workflow JSON: "},
       }) {
    setup.s.set("COMFYUI_URL", c.url);
    setup.s.set("COMFYUI_WORKFLOW", c.workflow);
    try {
      generate_image_comfyui("fox", setup.folder.path(), setup.fast);
      ADD_FAILURE() << c.message;
    } catch (const ImageSourceError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
  // No request went out, so these checks come before the submit.
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace qv::assets
