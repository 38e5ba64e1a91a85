/*
 * Runs generate_structured_with_schema_retries against prepared replies, either over HTTP from a
 * fake server or straight from a scripted client, and checks the feedback text it sends. Two loops
 * are nested: within a pass, an answer that holds no JSON object is asked for again with the same
 * messages; between passes, an object with schema errors adds one user message describing them.
 * The tests tell the loops apart by counting requests and the messages in each. Every test that
 * calls the generator opens a SettingsScope first, because provider settings are read during the
 * call.
 */
#include "ai/calls/structured_output.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/json_schema_utils.hpp"
#include "core/streams/sse_stream.hpp"
#include "llm_fake_provider.hpp"
#include "scripted_llm_client.hpp"

namespace qv::ai::calls {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;
using test::ScriptedLlmClient;
using test::ScriptedReply;
using test::SettingsScope;

// One required integer makes {"count": "many"} fail with exactly one error, which the first test
// relies on.
const Json kSchema = Json::parse(R"({"type": "object", "properties": {"count": {"type": "integer"}}, "required": ["count"]})");

// What the provider is told and what the answer is checked against are separate arguments; the
// test with a fit callback pairs this format with a wider schema of its own.
llm::JsonSchemaFormat format() { return llm::JsonSchemaFormat{"Counter", kSchema, false}; }

// Two messages are the base of the counts below: 2 in a first request, 3 after one feedback
// message, 5 after three.
std::vector<llm::Message> conversation() { return {llm::SystemMessage{"You count."}, llm::UserMessage::of_text("Count.")}; }

// Spells the feedback out by hand so that a change of wording fails a test. It covers the short
// form only, with neither the cap on listed errors nor the cut of long JSON.
std::string expected_feedback(const Json& object, const std::vector<std::string>& errors) {
  std::string text = "The previous JSON response did not match the required response schema.\n\nValidation errors:\n";
  for (const auto& e : errors) text += "- " + e + "\n";
  return text + "\nPrevious invalid JSON:\n```json\n" + object.dump(2) +
         "\n```\n\nReturn corrected JSON only. Make sure it fully matches the required schema.";
}

// The server gives the same wrong object to every request, so there is one first call plus three
// feedback passes, 4 requests. The object then comes back although it still breaks the schema, so
// a caller can't take a normal return as proof of a match.
TEST(StructuredOutput, InvalidObjectGetsThreeFeedbackPassesThenIsReturned) {
  FakeHttpServer server(test::streamed_answer(R"({"count": "many"})"));
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  // The factory takes no arguments: the fake server reaches the client only through the settings
  // put in place on the line before, so the order matters.
  auto client = make_configured_llm_client();

  const Json result = generate_structured_with_schema_retries(*client, "fake-model", conversation(), format(), kSchema, nullptr);
  EXPECT_EQ(result, (Json{{"count", "many"}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The last request is the one to look at, since it carries all the feedback gathered so far.
  const Json last = Json::parse(requests[3].body);
  EXPECT_EQ(last["stream"], true);
  EXPECT_EQ(last["response_format"]["json_schema"]["name"], "Counter");
  ASSERT_EQ(last["messages"].size(), 5u);  // the two given messages and three feedback messages
  const auto errors = get_schema_validation_errors(kSchema, result);
  ASSERT_EQ(errors.size(), 1u);
  // Indexes 2 to 4 follow the system and user messages. All three texts are equal because the
  // model repeated the same object.
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(last["messages"][i]["role"], "user");
    EXPECT_EQ(last["messages"][i]["content"], expected_feedback(result, errors));
  }
  // The second request has 2 + 1 messages: feedback is added one pass at a time.
  EXPECT_EQ(Json::parse(requests[1].body)["messages"].size(), 3u);
}

// The scripted client stands in for the configured one; the extra request body is still read
// from the provider settings.
void select_custom_provider(SettingsScope& scope) {
  scope.apply({{"LLM", "custom"}, {"CUSTOM_LLM_URL", "http://127.0.0.1:9/v1"}});
}

// Prose and an array both count as unreadable, since the answer must be an object. The third
// answer is read through its markdown fence and arrives on the last of the three attempts a pass
// allows.
TEST(StructuredOutput, UnreadableAnswersAreAskedAgainWithinAPass) {
  SettingsScope scope;
  select_custom_provider(scope);
  ScriptedLlmClient client({ScriptedReply::text("I cannot do JSON"), ScriptedReply::text("[1, 2]"),
                            ScriptedReply::text("```json\n{\"count\": 3}\n```")});
  const Json result = generate_structured_with_schema_retries(client, "m", conversation(), format(), kSchema, nullptr);
  EXPECT_EQ(result, (Json{{"count", 3}}));
  const auto requests = client.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) EXPECT_EQ(r.messages.size(), 2u);  // retries within a pass add nothing
}

TEST(StructuredOutput, AnAnswerTheFitMendsCostsNoRepairCallAndWhatItCannotMendStill) {
  SettingsScope scope;
  select_custom_provider(scope);
  const Json schema = Json::parse(
      R"({"type": "object", "properties": {"value": {"type": "string", "maxLength": 6}, "count": {"type": "integer"}},
          "required": ["value", "count"]})");
  // A fit edits the object in place and returns the errors that remain; an empty list ends the
  // loop. It sees the object before it is known to be valid, so it checks that the key exists and
  // holds a string. "4,800 hives" has 11 characters and is cut to the 5 of "4,800", within the
  // limit of 6.
  const auto cut_value = [&schema](Json& o) {
    if (o.contains("value") && o["value"].is_string()) o["value"] = o["value"].get<std::string>().substr(0, 5);
    return ai::get_schema_validation_errors(schema, o);
  };
  {
    ScriptedLlmClient client({ScriptedReply::text(R"({"value": "4,800 hives", "count": 2})")});
    const Json result = generate_structured_with_schema_retries(client, "m", conversation(), format(), schema, nullptr, cut_value);
    EXPECT_EQ(result, (Json{{"value", "4,800"}, {"count", 2}}));
    EXPECT_EQ(client.requests().size(), 1u) << "fitted, not repaired";
  }
  {
    // The cut mends the length; the wrong count still goes back to the model, with the fitted object.
    ScriptedLlmClient client({ScriptedReply::text(R"({"value": "4,800 hives", "count": "two"})"),
                              ScriptedReply::text(R"({"value": "4,800", "count": 2})")});
    const Json result = generate_structured_with_schema_retries(client, "m", conversation(), format(), schema, nullptr, cut_value);
    EXPECT_EQ(result, (Json{{"value", "4,800"}, {"count", 2}}));
    const auto requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& feedback = requests[1].messages.back();
    // std::get throws if the last message is not a user message starting with text, so a wrong
    // message kind fails the test here.
    const std::string text = std::get<llm::TextPart>(std::get<llm::UserMessage>(feedback).parts[0]).text;
    EXPECT_EQ(text.find("maxLength"), std::string::npos) << text;
    // The closing quote right after 4,800 shows that the model was sent the fitted value, not its
    // original longer text.
    EXPECT_NE(text.find("\"value\": \"4,800\""), std::string::npos) << text;
  }
  {
    // A fit that holds the text by its own limits (a smaller type size) keeps it whole and asks
    // nothing of the model.
    Json roomier = schema;
    // The 11 characters fit 12 but not the 6 of the schema passed to the call. Getting them back
    // whole shows that the fit's verdict replaces the plain schema check.
    roomier["properties"]["value"]["maxLength"] = 12;
    ScriptedLlmClient client({ScriptedReply::text(R"({"value": "4,800 hives", "count": 2})")});
    const Json result = generate_structured_with_schema_retries(
        client, "m", conversation(), format(), schema, nullptr,
        [&roomier](Json& o) { return ai::get_schema_validation_errors(roomier, o); });
    EXPECT_EQ(result, (Json{{"value", "4,800 hives"}, {"count", 2}}));
    EXPECT_EQ(client.requests().size(), 1u);
  }
}

// A stream whose chunks and completion content disagree.
class SplitStreamClient : public llm::LlmClient {
 public:
  SplitStreamClient(std::string chunks, llm::Content completion) : llm::LlmClient({}), chunks_(std::move(chunks)), completion_(std::move(completion)) {}
  llm::GenerationResult generate(const llm::GenerateRequest&) override { throw std::logic_error("not used"); }
  llm::GenerationStream stream(const llm::GenerateRequest&) override {
    // The lambda holds copies, not this, so the stream does not depend on the client staying
    // alive.
    return llm::GenerationStream::start([chunks = chunks_, content = completion_](llm::EventSink& sink) {
      sink.push(llm::ContentEvent{chunks});
      llm::CompletionEvent completion;
      completion.content = content;
      sink.push(std::move(completion));
    });
  }

 private:
  std::string chunks_;
  llm::Content completion_;
};

// The two sources carry different numbers, so the result shows which was read: 1 from the chunks
// when the completion is empty, 2 from the completion when both exist.
TEST(StructuredOutput, CompletionContentWinsAndChunksStandInWhenItIsEmpty) {
  SettingsScope scope;
  select_custom_provider(scope);
  SplitStreamClient chunks_only(R"({"count": 1})", std::monostate{});
  EXPECT_EQ(generate_structured_with_schema_retries(chunks_only, "m", conversation(), format(), kSchema, nullptr),
            (Json{{"count", 1}}));
  SplitStreamClient both(R"({"count": 1})", std::string(R"({"count": 2})"));
  EXPECT_EQ(generate_structured_with_schema_retries(both, "m", conversation(), format(), kSchema, nullptr),
            (Json{{"count", 2}}));
}

// Without an object there is nothing to give feedback on, so the first pass ends the call: 3
// requests, not 3 for each of four passes.
TEST(StructuredOutput, ThreeEmptyAnswersEndInA400) {
  FakeHttpServer server(test::streamed_answer(""));
  SettingsScope scope;
  test::use_fake_provider(scope, server);
  auto client = make_configured_llm_client();
  try {
    generate_structured_with_schema_retries(*client, "fake-model", conversation(), format(), kSchema, nullptr);
    FAIL() << "no error";
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.detail, "LLM did not return any content");
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(StructuredOutput, ClientLeavingBetweenAttemptsCancelsInsteadOf400) {
  SettingsScope scope;
  select_custom_provider(scope);
  ScriptedLlmClient client({ScriptedReply::text("")});
  std::atomic<bool> gone{false};
  // The client leaves once the first attempt has been sent.
  auto checker = [&] {
    // False until a request is recorded, then true for good. The first attempt therefore goes out,
    // and the check before the second one raises the cancellation.
    if (!client.requests().empty()) gone = true;
    return gone.load();
  };
  EXPECT_THROW(generate_structured_with_schema_retries(client, "m", conversation(), format(), kSchema, checker),
               core::SseCancelled);
  EXPECT_EQ(client.requests().size(), 1u);
}

TEST(StructuredOutput, FeedbackMessageCutsLongErrorListsAndLongJson) {
  std::vector<std::string> errors;
  // Eleven errors are one more than the ten that are listed: f0 to f9 appear and f10 is only
  // counted.
  for (int i = 0; i < 11; ++i) errors.push_back("$.f" + std::to_string(i) + ": bad");
  const auto message = structured_validation_feedback_user_message(Json{{"é", 1}}, errors);
  const std::string text = test::message_text(message);
  EXPECT_NE(text.find("- $.f9: bad\n- ...and 1 more validation errors.\n\nPrevious invalid JSON:\n```json\n{\n  \"é\": 1\n}\n```"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("$.f10"), std::string::npos);

  // Pretty-printed: 13 characters around the value.
  const Json big{{"k", std::string(5988, 'x')}};
  // 5988 + 13 = 6001, one character over the limit.
  const std::string pretty = big.dump(2);
  ASSERT_EQ(pretty.size(), 6001u);
  const std::string cut = test::message_text(structured_validation_feedback_user_message(big, {"$: bad"}));
  // Only the final brace is lost here; the marker gets its own line so the closing fence stays
  // intact.
  EXPECT_NE(cut.find("```json\n" + pretty.substr(0, 6000) + "\n... (truncated)\n```"), std::string::npos);
  // 5987 + 13 = 6000 is exactly the limit and stays whole.
  const std::string whole = test::message_text(structured_validation_feedback_user_message(Json{{"k", std::string(5987, 'x')}}, {"$: bad"}));
  EXPECT_EQ(whole.find("(truncated)"), std::string::npos);
}

}  // namespace
}  // namespace qv::ai::calls
