/*
 * Checks how model output is read and measured. The first test turns the different content shapes
 * into text or a JSON object, with lenient parsing for the JSON that models tend to write. The
 * rest cover token estimates from text length and the metrics built on them, where a count
 * reported by the provider comes first and an estimate fills the gaps. The metrics keep flags that
 * say which numbers were estimated.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/calls/content_readers.hpp"
#include "ai/calls/generation_metrics.hpp"
#include "json/lenient_reader.hpp"
#include "ai/calls/token_estimates.hpp"

namespace qv::ai::calls {
namespace {

TEST(ContentReaders, TextAndObjectsFromEveryContentShape) {
  EXPECT_EQ(extract_text(Json(nullptr)), std::nullopt);
  EXPECT_EQ(extract_text(Json("hi")), "hi");
  EXPECT_EQ(extract_text(Json("")), "");
  // Strings and string text fields are joined in order, and a number is skipped in either place,
  // which leaves "ab". A list with no text at all gives no value, which differs from the empty
  // string that an empty text gives.
  EXPECT_EQ(extract_text(Json::array({"a", Json{{"text", "b"}}, Json{{"text", 3}}, 4})), "ab");
  EXPECT_EQ(extract_text(Json::array({Json{{"type", "image"}}})), std::nullopt);
  EXPECT_EQ(extract_text(Json{{"text", "t"}}), "t");
  EXPECT_EQ(extract_text(Json(5)), std::nullopt);
  EXPECT_EQ(extract_text(llm::Content(std::vector<llm::ContentItem>{std::string("x"), llm::TextPart{"y"}})), "xy");

  EXPECT_EQ(extract_structured_content(Json{{"a", 1}}), (Json{{"a", 1}}));
  EXPECT_EQ(extract_structured_content(Json("```json\n{\"a\": 1}\n```")), (Json{{"a", 1}}));
  // The reader has to find the object after the prose and accept both the trailing comma and the
  // line comment.
  EXPECT_EQ(extract_structured_content(Json("Here it is: {\"a\": [1, 2,], // note\n}")), (Json{{"a", {1, 2}}}));
  // Valid JSON is not enough: structured content has to be an object, so an array gives no value.
  EXPECT_EQ(extract_structured_content(Json("[1, 2]")), std::nullopt);
  EXPECT_EQ(extract_structured_content(Json("not json")), std::nullopt);
  EXPECT_EQ(extract_structured_content(llm::Content(std::monostate{})), std::nullopt);
  // A comma inside a string is text, not a trailing comma.
  EXPECT_EQ(json::read_lenient_json("{\"a\": \"x,}\",}"), (Json{{"a", "x,}"}}));

  // Text that parses is written out again, which adds the space after the colon and leaves the
  // accented letter unescaped. Text that does not parse is returned unchanged.
  EXPECT_EQ(serialize_structured_content(llm::Content(std::string("{\"é\":1}"))), "{\"é\": 1}");
  EXPECT_EQ(serialize_structured_content(llm::Content(std::string("plain words"))), "plain words");
  EXPECT_EQ(serialize_structured_content(llm::Content(std::string(""))), std::nullopt);
  EXPECT_EQ(message_content_to_text(llm::Content(std::string(""))), std::nullopt);
  EXPECT_EQ(message_content_to_text(llm::Content(std::vector<llm::ContentItem>{llm::TextPart{"a"}, std::string("b")})), "ab");
}

TEST(TokenEstimates, RoundHalfToEvenAndCountBytesForThinking) {
  // The estimate is characters divided by 4, with halves going to the even number: 6 give 1.5 and
  // so 2, 10 give 2.5 and so 2, 14 give 3.5 and so 4. Text that is not empty counts at least 1,
  // hence 1 for "ab". The six accented letters count as 6 and not as their 12 bytes, which would
  // give 3.
  const std::vector<std::pair<std::string, long long>> text_cases = {
      {"", 0}, {"ab", 1}, {"abcdef", 2}, {"abcdefghij", 2}, {"abcdefghijklmn", 4}, {"é", 1}, {"éééééé", 2}};
  for (const auto& [text, expected] : text_cases) EXPECT_EQ(estimate_text_tokens(text), expected) << text;
  EXPECT_EQ(estimate_thinking_tokens(""), 0);
  // Thinking rounds up instead: 5 bytes are 1.25 tokens and count as 2.
  EXPECT_EQ(estimate_thinking_tokens("abcde"), 2);
  EXPECT_EQ(estimate_thinking_tokens("\xE2\x82\xAC\xE2\x82\xAC"), 2);  // two 3-byte characters
  EXPECT_EQ(estimate_message_tokens({llm::SystemMessage{"abcdefgh"}, llm::UserMessage::of_text("abcd"),
                                     llm::AssistantMessage{std::nullopt, {}}}),
            3);
}

TEST(TextGenerationMetrics, ExactEstimatedAndInferredCounts) {
  const auto start = std::chrono::steady_clock::now();
  llm::CompletionEvent completion;
  completion.usage = Json{{"prompt_tokens", 40}, {"completion_tokens", 100}};
  completion.duration_seconds = 2.0;
  // The 80 characters make an estimate of 20 tokens, so of the 100 output tokens reported below
  // the other 80 are inferred to be thinking.
  const std::string content(80, 'x');  // estimate 20

  auto m = build_text_generation_metrics("m1", {}, content, "", &completion, start, true);
  EXPECT_EQ(m.input_tokens, 40);
  EXPECT_EQ(m.output_tokens, 100);
  EXPECT_EQ(m.thinking_tokens, 80);
  EXPECT_TRUE(m.thinking_tokens_estimated);
  EXPECT_TRUE(m.supports_thinking);
  EXPECT_FALSE(m.estimated);
  EXPECT_EQ(m.total_tokens, 140);
  // 100 output tokens over the reported 2.0 seconds.
  EXPECT_DOUBLE_EQ(m.tokens_per_second, 50.0);
  EXPECT_EQ(m.to_dict(), (Json{{"model", "m1"},
                               {"input_tokens", 40},
                               {"output_tokens", 100},
                               {"total_tokens", 140},
                               {"tokens_per_second", 50.0},
                               {"duration_seconds", 2.0},
                               {"estimated", false},
                               {"thinking_tokens", 80},
                               {"thinking_tokens_estimated", true},
                               {"supports_thinking", true}}));

  // A reported count that is exact stays; a billed estimate smaller than the inference is raised.
  completion.usage = Json{{"prompt_tokens", 40}, {"completion_tokens", 100}, {"reasoning_tokens", 7}, {"total_tokens", 150}};
  m = build_text_generation_metrics("m1", {}, content, "", &completion, start, false);
  EXPECT_EQ(m.thinking_tokens, 7);
  EXPECT_FALSE(m.thinking_tokens_estimated);
  // The reported total wins over the sum of input and output, which would be 140.
  EXPECT_EQ(m.total_tokens, 150);
  completion.usage = Json{{"completion_tokens", 100}, {"reasoning", {{"billed_tokens", 30}, {"billed_estimated", true}}}};
  m = build_text_generation_metrics("m1", {}, content, "", &completion, start, false);
  // The billed 30 is itself marked as an estimate, so the larger inference of 100 - 20 = 80
  // replaces it.
  EXPECT_EQ(m.thinking_tokens, 80);
  EXPECT_TRUE(m.estimated);  // input was estimated

  // No usage at all: everything estimated; thinking absent without support, counted from the
  // streamed thinking text otherwise and added to the generated tokens.
  m = build_text_generation_metrics("m2", {llm::UserMessage::of_text("abcdefgh")}, "abcd", "", nullptr, start, false);
  EXPECT_EQ(m.input_tokens, 2);
  EXPECT_EQ(m.output_tokens, 1);
  EXPECT_EQ(m.thinking_tokens, std::nullopt);
  EXPECT_TRUE(m.estimated);
  // The key stays in the dictionary with a null value when thinking is unknown.
  EXPECT_EQ(m.to_dict()["thinking_tokens"], nullptr);
  EXPECT_GT(m.duration_seconds, 0);
  m = build_text_generation_metrics("m2", {}, "abcd", "abcdefgh", nullptr, start, false);
  EXPECT_EQ(m.thinking_tokens, 2);
  EXPECT_TRUE(m.supports_thinking);
  // No input, 1 token of content and 2 of thinking.
  EXPECT_EQ(m.total_tokens, 3);
  // Supported but nothing known: zero, estimated.
  m = build_text_generation_metrics("m2", {}, "abcd", "", nullptr, start, true);
  EXPECT_EQ(m.thinking_tokens, 0);
  EXPECT_TRUE(m.thinking_tokens_estimated);
}

TEST(TextGenerationMetrics, ToDictRounds) {
  TextGenerationMetrics m;
  m.tokens_per_second = 12.3456;
  m.duration_seconds = 1.23456;
  const Json d = m.to_dict();
  // Speed is rounded to two decimals and duration to three, only in the dictionary.
  EXPECT_DOUBLE_EQ(d["tokens_per_second"].get<double>(), 12.35);
  EXPECT_DOUBLE_EQ(d["duration_seconds"].get<double>(), 1.235);
  // Unlike thinking_tokens, a finish reason that was not set leaves no key behind.
  EXPECT_FALSE(d.contains("finish_reason"));
}

}  // namespace
}  // namespace qv::ai::calls
