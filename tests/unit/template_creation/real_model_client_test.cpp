// Template certification through the configured model client against a loopback fake of an
// OpenAI-compatible provider: the requests the real client sends for each loop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_http_server.hpp"
#include "layout_compiler_fixture.hpp"
#include "template_creation/certified_loop/certified_json_loop.hpp"
#include "template_creation/clustering/component_clustering.hpp"
#include "template_creation/slide_generation/generate_slide_layout.hpp"
#include "unit/ai/llm_fake_provider.hpp"

namespace qv::template_creation {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;

std::string chat_completion(const std::string& content) {
  // The extra braces around the choice make "choices" an array holding one object. The content is
  // a string, as in a real chat completion, even when it carries JSON.
  return Json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}}
      .dump();
}

// The value is serialized twice: once into the message text, then again as part of the response
// body.
CannedReply answer(const Json& value) { return CannedReply::json(200, chat_completion(value.dump())); }
// Sends the text untouched, for replies that are not bare JSON.
CannedReply answer_text(const std::string& text) { return CannedReply::json(200, chat_completion(text)); }

Json body_of(const qv::test::RecordedRequest& request) { return Json::parse(request.body); }

// A rejected answer is repaired inside the same conversation. The first reply wraps its JSON in a
// code fence, which fails to parse; the second is bare JSON and is returned as the plan.
TEST(CertifiedLoopThroughTheModelClient, RepairsByConversationAndAsksForTheSchema) {
  ai::test::SettingsScope scope;
  FakeHttpServer server({answer_text("```json\n{}\n```"), answer({{"regions", Json::array()}})});
  ai::test::use_fake_provider(scope, server);
  CertifiedLoopRequest request;
  request.messages = {llm::SystemMessage{"Plan the flows."}, llm::UserMessage::of_text("{}")};
  request.label = "slide 1 flexible regions";
  request.response_name = "FlexibleSlidePlanResponse";
  EXPECT_EQ(generate_certified_plan<FlexibleSlidePlan>(request), Json({{"regions", Json::array()}}));

  const auto requests = server.requests();
  // Fatal, because both requests are indexed next.
  ASSERT_EQ(requests.size(), 2u);
  const Json first = body_of(requests[0]);
  const Json second = body_of(requests[1]);
  EXPECT_EQ(first["model"], "fake-model");
  EXPECT_EQ(first["response_format"]["type"], "json_schema");
  EXPECT_EQ(first["response_format"]["json_schema"]["name"], "FlexibleSlidePlanResponse");
  // The schema is sent along, but strict enforcement by the provider is not requested.
  EXPECT_EQ(first["response_format"]["json_schema"]["strict"], false);
  EXPECT_EQ(first["messages"].size(), 2u);
  // The two original messages come first, then the failed answer as the assistant's turn, then a
  // message carrying the parse error.
  ASSERT_EQ(second["messages"].size(), 4u);
  EXPECT_EQ(second["messages"][2]["role"], "assistant");
  EXPECT_NE(second["messages"][3].dump().find("JSONDecodeError"), std::string::npos);
}

TEST(CertifiedLoopThroughTheModelClient, ASlideCertifiesInThreeCalls) {
  using compiler_fixture::source;
  using compiler_fixture::text;
  ai::test::SettingsScope scope;
  // One component claims both elements. The indices and the "elements.N" paths count positions in
  // the source array below, so 0 is the title and 1 the body.
  const Json manifest{{"id", "title_and_body"},
                      {"description", "A title above one body text."},
                      {"components", {{{"id", "copy"}, {"description", "Title and body copy."}, {"element_indices", {0, 1}},
                                       {"repeated_items", nullptr}}}},
                      {"annotations", {{{"path", "elements.0"}, {"name", "title"}, {"decorative", false}},
                                       {{"path", "elements.1"}, {"name", "body"}, {"decorative", false}}}}};
  // Replies are listed in the order of the passes: semantic manifest, flexible regions, text
  // capacity. Empty "regions" and "adjustments" are valid answers and cause no retry. A slide with
  // an image element would need a visual data reply in front of these.
  FakeHttpServer server({answer(manifest), answer({{"regions", Json::array()}}), answer({{"adjustments", Json::array()}})});
  ai::test::use_fake_provider(scope, server);
  const slides::SlideLayout layout = generate_slide_layout(
      source(Json::array({text(40, 40, 600, 60, "title"), text(40, 140, 600, 200, "body")})), 0,
      "https://img.example.test/slide-1.png");
  EXPECT_EQ(layout.id, "title_and_body");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Message 0 is the system prompt, so the slide's content is in message 1. A remote image address
  // is passed on as it stands, whereas a local file is sent as base64 data.
  const Json user = body_of(requests[0])["messages"][1]["content"];
  EXPECT_NE(user.dump().find("https://img.example.test/slide-1.png"), std::string::npos) << user.dump();
  EXPECT_EQ(body_of(requests[2])["response_format"]["json_schema"]["name"], "TextCapacityPlanResponse");
}

TEST(CertifiedLoopThroughTheModelClient, ClusteringAsksOnce) {
  ai::test::SettingsScope scope;
  // Indices 0 and 1 stand for the two components built below, one from each layout.
  FakeHttpServer server(answer({{"similar_components", {{{"indices", {0, 1}}}}}}));
  ai::test::use_fake_provider(scope, server);
  const Json component_json{{"id", "title"}, {"description", "A title text."}, {"position", {{"x", 0}, {"y", 0}}},
                            {"elements", {compiler_fixture::text(0, 0, 600, 60, "title")}}};
  slides::SlideLayouts layouts;
  for (int i = 0; i < 2; ++i)
    layouts.layouts.push_back(records::parse<slides::SlideLayout>(
        Json{{"id", "l" + std::to_string(i)}, {"description", "A layout."}, {"components", {component_json}}}));
  const slides::MergedComponents merged = merge_similar_components(layouts);
  ASSERT_EQ(merged.components.size(), 1u);
  // Both inputs are identical, yet each is kept as a variant of the single merged component;
  // duplicates are not collapsed.
  EXPECT_EQ(merged.components[0].variants.size(), 2u);
  // Counting the requests shows that the grouping was accepted at once, with no repair round.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(body_of(server.requests()[0])["response_format"]["json_schema"]["name"], "SimilarComponentsResponse");
}

}  // namespace
}  // namespace qv::template_creation
