/*
 * Checks the small value types that requests and stream events are built from, by plain calls that
 * share no state, so the tests can run in any order. Names are parsed and turned back into text,
 * reasoning fields are merged, content is flattened into parts, and a record's description becomes
 * a tool's argument schema.
 */
#include <gtest/gtest.h>

#include "llm/generation.hpp"
#include "llm/messages.hpp"
#include "llm/provider_keys.hpp"
#include "llm/reasoning.hpp"
#include "llm/tools.hpp"

namespace qv::llm {
namespace {

TEST(ProviderKey, AliasesAndPassThrough) {
  // Matching is by exact case: "codex" becomes "chatgpt" but "Codex" stays as it is. A name
  // without an alias, the empty one included, comes back unchanged instead of failing.
  const std::pair<const char*, const char*> cases[] = {
      {"codex", "chatgpt"}, {"custom", "openai"}, {"ollama", "openai"}, {"together", "togetherai"},
      {"openai", "openai"}, {"anthropic", "anthropic"}, {"Codex", "Codex"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(provider_key(in), out) << in;
}

TEST(Vocabularies, EveryNameRoundTripsAndOthersAreRefused) {
  for (const char* name : {"default", "none", "minimal", "low", "medium", "high", "xhigh", "max"}) {
    auto effort = parse_reasoning_effort(name);
    ASSERT_TRUE(effort) << name;
    EXPECT_EQ(reasoning_effort_name(*effort), name);
  }
  for (const char* name : {"fast", "balanced", "deep", "model_max"}) {
    auto profile = parse_generation_profile(name);
    ASSERT_TRUE(profile) << name;
    EXPECT_EQ(generation_profile_name(*profile), name);
  }
  for (const char* bad : {"High", " low", "", "ultra"}) EXPECT_FALSE(parse_reasoning_effort(bad)) << bad;
  // "max" is a reasoning effort but not a profile, where the name is "model_max", so the two
  // parsers cannot share one table.
  for (const char* bad : {"Deep", "max", ""}) EXPECT_FALSE(parse_generation_profile(bad)) << bad;
}

TEST(Reasoning, RequestFieldsWinOverDefaultsOneByOne) {
  Reasoning defaults{true, ReasoningEffort::low, 1000};
  EXPECT_EQ(merge_reasoning(defaults, {}), defaults);
  // Being set decides, not being true: an explicit false replaces true, while the unset effort and
  // the unset number keep low and 1000.
  EXPECT_EQ(merge_reasoning(defaults, Reasoning{false, std::nullopt, std::nullopt}), (Reasoning{false, ReasoningEffort::low, 1000}));
  EXPECT_EQ(merge_reasoning({}, Reasoning{std::nullopt, ReasoningEffort::high, 0}), (Reasoning{std::nullopt, ReasoningEffort::high, 0}));
}

TEST(ContentNormalisation, TextAndListsBecomeTextParts) {
  using Parts = std::vector<TextPart>;
  // An empty string gives no parts at all, as absent content does, and not one part with empty
  // text.
  const std::pair<Content, Parts> cases[] = {
      {std::monostate{}, {}},
      {std::string("hello"), {{"hello"}}},
      {std::string(""), {}},
      {std::vector<ContentItem>{std::string("a"), TextPart{"b"}, std::string("c")}, {{"a"}, {"b"}, {"c"}}},
  };
  for (const auto& [content, parts] : cases) EXPECT_EQ(normalize_content(content), parts);
  EXPECT_EQ(content_text(std::vector<ContentItem>{std::string("x"), TextPart{"y"}}), "xy");
}

TEST(StreamEvents, TypeNames) {
  EXPECT_EQ(event_type(ContentEvent{"a"}), "content");
  EXPECT_EQ(event_type(ThinkingEvent{"b"}), "thinking");
  EXPECT_EQ(event_type(CompletionEvent{}), "completion");
}

struct SlideQuery {
  std::string query;
  long long count = 3;
  static void describe(records::Describe<SlideQuery>& d) {
    d.name("SlideQuery");
    d.field("query", &SlideQuery::query);
    d.field("count", &SlideQuery::count).optional();
  }
};

TEST(FunctionTool, ArgumentSchemaComesFromTheRecordAndIsNeverStrict) {
  FunctionTool tool = function_tool<SlideQuery>("search", "Find slides");
  EXPECT_EQ(tool.name, "search");
  EXPECT_FALSE(tool.strict);
  EXPECT_EQ(tool.parameters, records::json_schema<SlideQuery>());
  EXPECT_TRUE(tool.parameters["properties"].contains("query"));
}

}  // namespace
}  // namespace qv::llm
