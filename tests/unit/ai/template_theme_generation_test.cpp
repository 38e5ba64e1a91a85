// Theme roles chosen by the model for a template's profile: the conversation it is given, the
// id checks the loop repairs, and the deterministic roles whenever the model path fails.
#include "ai/template_theme/template_theme_generation.hpp"

#include <gtest/gtest.h>

#include "ai/calls/llm_client_factory.hpp"
#include "llm_fake_provider.hpp"
#include "scripted_llm_client.hpp"

namespace qv::ai::template_theme {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::message_text;
using test::ScriptedLlmClient;
using test::ScriptedReply;
using test::SettingsScope;

// A white page with a blue banner carrying white text, dark text on the page, and a chart.
Json layouts() {
  // The ids used in the replies depend on the order in which the profile ranks these colours:
  // white becomes c0 and the banner blue c1. Changing a colour or a size here can move them. Inter
  // is the only font, so f0 is the id to use for it.
  return Json::parse(R"({"layouts": [{"id": "a", "description": "d", "components": [{"id": "c", "description": "d",
    "position": {"x": 0, "y": 0}, "elements": [
      {"type": "container", "size": {"width": 1280, "height": 720}, "fill": {"color": "#FFFFFF"}},
      {"type": "container", "size": {"width": 1280, "height": 160}, "fill": {"color": "#1D4ED8"},
       "child": {"type": "text", "font": {"color": "#FFFFFF", "family": "Inter", "size": 40}, "runs": [{"text": "T"}],
                 "decorative": false, "name": "title", "max_length": 9, "min_length": 1}},
      {"type": "text", "font": {"color": "#0F172A", "family": "Inter", "size": 20}, "runs": [{"text": "B"}],
       "decorative": false, "name": "body", "max_length": 9, "min_length": 1},
      {"type": "chart", "chart_type": "bar", "colors": ["#F97316", "#1D4ED8"], "decorative": false, "name": "chart"}]}]}]})");
}

// Answers with profile ids, never with hex values. Each argument fills several roles: an unknown
// primary also lands in stroke and graph_colors, an unknown background in card and primary_text.
std::string reply(const std::string& background, const std::string& primary) {
  return Json{{"primary", primary}, {"background", background}, {"card", background}, {"stroke", primary},
              {"background_text", "c2"}, {"primary_text", background}, {"graph_colors", {primary}}, {"text_font", "f0"}}
      .dump();
}

// The body of a reply that is not streamed. The content goes in as a string, so a role object is
// encoded twice: once by reply() and again here.
std::string chat_completion(const std::string& content) {
  return Json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}}.dump();
}

// The deterministic roles give this page a white background, as the last test asserts. A blue
// background can therefore only come from the model's answer, which shows that the fallback was
// not taken.
TEST(TemplateThemeGeneration, TheConfiguredModelChoosesTheRoles) {
  const auto profile = slides::build_theme_profile(layouts());
  // Fixes what c0 and c1 mean before the reply uses them; if the ranking changes, the test stops
  // here and not at a confusing colour mismatch.
  ASSERT_EQ(profile.colors[0].hex, "#FFFFFF");
  ASSERT_EQ(profile.colors[1].hex, "#1D4ED8");
  FakeHttpServer server(CannedReply::json(200, chat_completion(reply("c1", "c0"))));  // an inverted, but valid, choice
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = calls::make_configured_llm_client();
  const auto theme = generate_template_theme(*client, "fake-model", layouts());
  EXPECT_EQ(theme.colors.background, "#1D4ED8");
  EXPECT_EQ(theme.colors.primary, "#FFFFFF");
  EXPECT_EQ(theme.fonts.textFont.name, "Inter");

  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = Json::parse(server.requests()[0].body);
  // The role selection sets its own output limit, and the request body is where it can be seen to
  // arrive.
  EXPECT_EQ(body["max_tokens"], 2000);
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "TemplateThemeRoleSelection");
  const std::string system = body["messages"][0]["content"].get<std::string>();
  EXPECT_TRUE(system.starts_with("Select semantic presentation theme roles from the compact style profile.\n\nReturn only"));
  const std::string user = body["messages"][1]["content"].get<std::string>();
  // Parsing the whole user message shows that it is the profile as bare JSON with no prose around
  // it.
  EXPECT_EQ(Json::parse(user)["colors"][0]["id"], "c0");
  // A dump without indentation puts no space after a colon. The check holds only while no text
  // inside the profile contains a colon followed by a space.
  EXPECT_EQ(user.find(": "), std::string::npos) << "compact JSON";
  EXPECT_EQ(user.find("\"url\""), std::string::npos) << "font URLs are not shown";
}

// c20 is a well-formed answer that the schema alone would not stop; the check against the
// profile's ids rejects it, and the second reply is taken.
TEST(TemplateThemeGeneration, UnknownIdsAreRepairedByTheLoop) {
  const auto profile = slides::build_theme_profile(layouts());
  ScriptedLlmClient client({ScriptedReply::text(reply("c0", "c20")), ScriptedReply::text(reply("c0", "c1"))});
  const auto roles = select_theme_roles_with_llm(client, "m", profile);
  EXPECT_EQ(roles.primary, "c1");
  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The closing bracket right after 'c20' matters: the id stands in three roles of the reply but
  // is reported once.
  EXPECT_NE(message_text(requests[1].messages.back()).find("unknown theme color IDs: ['c20']"), std::string::npos);
}

TEST(TemplateThemeGeneration, AFailingModelFallsBackToTheDeterministicRoles) {
  const auto profile = slides::build_theme_profile(layouts());
  // Built with no model at all, then compared as dumped JSON, so every field of the fallback theme
  // has to match.
  const auto expected = records::dump(slides::materialize_theme(profile, slides::select_theme_roles_deterministically(profile)));
  struct Case {
    std::string name;
    CannedReply answer;
    size_t calls;
  };
  // A count of 0 means that the number of calls is not checked, not that no call is made. The
  // other cases expect 1 + 2 = 3.
  const std::vector<Case> cases{{"provider error", CannedReply::json(500, R"({"error": {"message": "down"}})"), 0},
                                {"ids that stay unknown", CannedReply::json(200, chat_completion(reply("c0", "c20"))), 3},
                                {"no JSON", CannedReply::json(200, chat_completion("I cannot help")), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts the request count at zero.
    FakeHttpServer server(c.answer);
    SettingsScope scope;
    test::use_fake_provider(scope, server);
    auto client = calls::make_configured_llm_client();
    EXPECT_EQ(records::dump(generate_template_theme(*client, "fake-model", layouts())), expected);
    if (c.calls) {
      EXPECT_EQ(server.requests().size(), c.calls) << "one call and two retries";
    }
  }
  // The deterministic page colour is the white page, whatever the model said.
  EXPECT_EQ(expected["colors"]["background"], "#FFFFFF");
}

}  // namespace
}  // namespace qv::ai::template_theme
