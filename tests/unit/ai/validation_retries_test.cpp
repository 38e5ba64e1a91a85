/*
 * Checks generate_with_validation_retries, which asks a model for a record and, when the reply is
 * rejected, asks again with a repair prompt. A reply is parsed as bare JSON, must be an object,
 * must match the record, and must then pass the optional extra check; the stage that fails decides
 * the error type and the prompt. The conversation grows by the reply and the repair prompt, or by
 * the prompt alone when the provider failed and there is no reply. With n retries there are at
 * most n + 1 calls, and the last failure is thrown. The tests read all this from the requests that
 * the client recorded.
 */
#include "ai/validated_json/validation_retries.hpp"

#include <gtest/gtest.h>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/validated_json/repair_prompts.hpp"
#include "llm_fake_provider.hpp"
#include "scripted_llm_client.hpp"

namespace qv::ai::validated_json {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::message_text;
using test::ScriptedLlmClient;
using test::ScriptedReply;
using test::SettingsScope;

// The initial value of words does not make the field optional: a reply without it is rejected as
// missing, which the schema mismatch test uses.
struct Headline {
  std::string title;
  long long words = 0;
  static void describe(records::Describe<Headline>& d) {
    d.name("Headline");
    d.field("title", &Headline::title);
    d.field("words", &Headline::words);
  }
};

const std::vector<llm::Message> kGiven = {llm::SystemMessage{"You write headlines."}, llm::UserMessage::of_text("One please.")};

// The request keeps a pointer to the client, so the client must outlive it. An empty check means
// that the record alone decides. No output limit is set here, so these requests carry the default.
ValidationRetryRequest<Headline> request_for(llm::LlmClient& client, int retries,
                                             std::function<void(const Headline&)> check = {}) {
  return {.client = &client,
          .model = "m",
          .messages = kGiven,
          .label = "test headline",
          .response_name = "HeadlineResponse",
          .validation_retries = retries,
          .extra_validator = std::move(check)};
}

// Written out here, not taken from the prompt code, so that a change of wording there is noticed.
// Both kinds of repair prompt contain it.
const std::string kRawOnly =
    "Return raw JSON only. Do not include markdown fences, comments, explanations, or text outside the JSON object.";

// This loop does not strip markdown fences, so an otherwise good reply fails to parse each time.
// The client repeats its single scripted reply for all three calls.
TEST(ValidationRetries, FencedRepliesEndInTheLastParseErrorWithTheWholeConversation) {
  const std::string fenced = "```json\n{\"title\": \"A\", \"words\": 1}\n```";
  ScriptedLlmClient client({ScriptedReply::text(fenced)});
  EXPECT_THROW(generate_with_validation_retries(request_for(client, 2)), Json::parse_error);

  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto& third = requests[2].messages;
  // Two given messages plus two turns for each of the two failed replies: 2 + 2 * 2 = 6.
  ASSERT_EQ(third.size(), 6u);
  EXPECT_EQ(third[0], kGiven[0]);
  EXPECT_EQ(third[1], kGiven[1]);
  // Replies stand at 2 and 4, and the repair prompt for each comes right after, at 3 and 5.
  for (size_t i : {2u, 4u}) {
    // The reply is shown back as a JSON string.
    EXPECT_EQ(std::get<llm::AssistantMessage>(third[i]).texts, std::vector<std::string>{Json(fenced).dump()});
    const std::string repair = message_text(third[i + 1]);
    // The comparison stops at msg because what follows is the JSON parser's own wording.
    EXPECT_TRUE(repair.starts_with("The previous test headline response was not valid for this task.\n"
                                   "Return a complete replacement JSON object.\n" +
                                   kRawOnly + "\n\nerrors:\n[\n  {\n    \"type\": \"JSONDecodeError\",\n    \"msg\": "))
        << repair;
    EXPECT_TRUE(repair.ends_with("\n\ninvalid_response:\n" + Json(fenced).dump())) << repair;
  }
  // Every call asks for the record's schema under the response name, with the output limit.
  for (const auto& r : requests) {
    ASSERT_TRUE(r.response_format);
    EXPECT_EQ(r.response_format->name, "HeadlineResponse");
    EXPECT_FALSE(r.response_format->strict);
    EXPECT_EQ(r.response_format->schema, records::json_schema<Headline>());
    // The default limit, since request_for sets none.
    EXPECT_EQ(r.max_tokens, 8192);
  }
}

// An array parses without error, so the rejection comes from the object check and is named
// ValueError, not JSONDecodeError.
TEST(ValidationRetries, NonObjectReplyIsAValueError) {
  ScriptedLlmClient client({ScriptedReply::text("[1, 2]"), ScriptedReply::text(R"({"title": "B", "words": 2})")});
  EXPECT_EQ(generate_with_validation_retries(request_for(client, 1)), (Json{{"title", "B"}, {"words", 2}}));
  const auto second = client.requests().at(1).messages;
  ASSERT_EQ(second.size(), 4u);
  // The rejected reply is quoted as a JSON string, "[1, 2]" with its quotes, not embedded as an
  // array.
  EXPECT_EQ(message_text(second[3]),
            "The previous test headline response was not valid for this task.\nReturn a complete replacement JSON "
            "object.\n" + kRawOnly + "\n\nerrors:\n[\n  {\n    \"type\": \"ValueError\",\n    \"msg\": \"LLM response must "
            "be a JSON object\"\n  }\n]\n\ninvalid_response:\n\"[1, 2]\"");
}

TEST(ValidationRetries, ProviderErrorIsRetriedWithoutAnInvalidResponse) {
  ScriptedLlmClient client({ScriptedReply::error(503, "overloaded"), ScriptedReply::text(R"({"title": "C", "words": 3})")});
  EXPECT_EQ(generate_with_validation_retries(request_for(client, 1)), (Json{{"title", "C"}, {"words", 3}}));
  const auto second = client.requests().at(1).messages;
  // 2 + 1 messages: there was no reply to show back, so no assistant turn is added.
  ASSERT_EQ(second.size(), 3u);
  const std::string repair = message_text(second[2]);
  // The nullopt stands for the absent reply and drops the whole invalid_response section. Only the
  // error's message is passed on, not its status 503.
  EXPECT_EQ(repair, json_repair_prompt("test headline", named_error_list("LlmError", "overloaded"), std::nullopt));
  EXPECT_EQ(repair.find("invalid_response:"), std::string::npos);
}

TEST(ValidationRetries, SchemaMismatchGetsTheSchemaRepairPrompt) {
  ScriptedLlmClient client({ScriptedReply::text(R"({"title": "D"})"), ScriptedReply::text(R"({"title": "D", "words": 4})")});
  EXPECT_EQ(generate_with_validation_retries(request_for(client, 1)), (Json{{"title", "D"}, {"words", 4}}));
  const auto second = client.requests().at(1).messages;
  ASSERT_EQ(second.size(), 4u);
  // Once a reply has parsed as an object it is shown back indented, not as a quoted string like
  // the unparsable ones above.
  EXPECT_EQ(std::get<llm::AssistantMessage>(second[2]).texts, std::vector<std::string>{"{\n  \"title\": \"D\"\n}"});
  const Json errors = Json::parse(R"([{"type": "missing", "loc": ["words"], "msg": "Field required"}])");
  // This prompt also carries the schema. Its SlideLayout sentences are fixed text, so they appear
  // for a headline too.
  EXPECT_EQ(message_text(second[3]),
            "The previous test headline JSON did not match the required schema.\n"
            "Return a complete corrected replacement JSON object.\n"
            "For a SlideLayout, return id, description, and the complete components list in the same response.\n"
            "Each component must include position and local-coordinate elements. Do not include component size.\n" +
                kRawOnly + "\n\nvalidation_errors:\n" + errors.dump(2) + "\n\ninvalid_response:\n{\n  \"title\": \"D\"\n}" +
                "\n\nrequired_json_schema:\n" + records::json_schema<Headline>().dump(2));
}

// An empty title and zero words satisfy the record, so only the extra check can reject this reply.
// It runs on the finished Headline, and its rejection gets the general prompt without the schema.
TEST(ValidationRetries, ExtraCheckRejectionGetsTheJsonRepairPrompt) {
  ScriptedLlmClient client({ScriptedReply::text(R"({"title": "", "words": 0})"), ScriptedReply::text(R"({"title": "E", "words": 5})")});
  // A check rejects by throwing records::ValueError and accepts by returning; the exception text
  // becomes the msg the model sees.
  auto check = [](const Headline& h) {
    if (h.title.empty()) throw records::ValueError("title must not be empty");
  };
  EXPECT_EQ(generate_with_validation_retries(request_for(client, 1, check)), (Json{{"title", "E"}, {"words", 5}}));
  const std::string repair = message_text(client.requests().at(1).messages.at(3));
  EXPECT_TRUE(repair.starts_with("The previous test headline response was not valid for this task.")) << repair;
  EXPECT_NE(repair.find("\"type\": \"ValueError\",\n    \"msg\": \"title must not be empty\""), std::string::npos);
  // Json built from a text makes a JSON string and parses nothing, so the reply is expected quoted
  // and escaped.
  EXPECT_TRUE(repair.ends_with("invalid_response:\n" + Json(R"({"title": "", "words": 0})").dump()));
}

TEST(ValidationRetries, LastFailureIsRaised) {
  {
    ScriptedLlmClient client({ScriptedReply::text(R"({"title": 5})")});
    try {
      generate_with_validation_retries(request_for(client, 2));
      FAIL();
    } catch (const records::ValidationError& e) {
      // The reply has two faults, a number as title and no words; the title error is the first in
      // the list.
      EXPECT_EQ(e.errors().at(0).loc, Json::array({"title"}));
    }
    EXPECT_EQ(client.requests().size(), 3u);
  }
  {
    ScriptedLlmClient client({ScriptedReply::error(500, "down")});
    try {
      generate_with_validation_retries(request_for(client, 1));
      FAIL();
    } catch (const llm::LlmError& e) {
      // The provider's own exception comes out with its message unchanged, after 1 + 1 calls.
      EXPECT_EQ(e.message(), "down");
    }
    EXPECT_EQ(client.requests().size(), 2u);
  }
  {
    // An error that is no rejection ends the loop at once.
    ScriptedLlmClient client({ScriptedReply::text(R"({"title": "F", "words": 6})")});
    auto broken = [](const Headline&) { throw std::logic_error("bug"); };
    // Three retries are on offer, yet the single request shows that none was spent.
    EXPECT_THROW(generate_with_validation_retries(request_for(client, 3, broken)), std::logic_error);
    EXPECT_EQ(client.requests().size(), 1u);
  }
}

// Follows one request to the wire: the response name, the schema and a limit that overrides the
// default all have to show up in the HTTP body.
TEST(ValidationRetries, WorksAgainstTheConfiguredProvider) {
  FakeHttpServer server(CannedReply::json(
      200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"{\"title\": \"G\", \"words\": 7}"},"finish_reason":"stop"}]})"));
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = calls::make_configured_llm_client();
  auto request = request_for(*client, 2);
  request.max_tokens = 2000;
  EXPECT_EQ(generate_with_validation_retries(request), (Json{{"title", "G"}, {"words", 7}}));
  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = Json::parse(server.requests()[0].body);
  EXPECT_EQ(body["max_tokens"], 2000);
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "HeadlineResponse");
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"], records::json_schema<Headline>());
}

}  // namespace
}  // namespace qv::ai::validated_json
