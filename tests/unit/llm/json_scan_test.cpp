/*
 * Checks the fast path for streamed text: a small JSON scanner, the text_delta_of readers built
 * for each protocol, and the framing shortcut for events that differ only in their text. A reader
 * returns the decoded delta and reports where its literal lies in the event; RepeatedFraming
 * remembers the bytes around that place and reads later events by them. Where an answer can be had
 * elsewhere, from nlohmann or from the protocol's own reader, the tests compare against it. The
 * last test covers same_bytes, a plain byte comparison.
 */
#include "llm/json_scan.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "llm/anthropic/messages_response.hpp"
#include "llm/bedrock/converse_response.hpp"
#include "llm/gemini/gemini_response.hpp"
#include "llm/openai_chat/chat_response.hpp"
#include "llm/openai_responses/responses_response.hpp"
#include "llm/repeated_framing.hpp"
#include "llm/same_bytes.hpp"

namespace qv::llm {
namespace {

TEST(JsonScan, StringValuesDecodeLikeAJsonReader) {
  for (const char* raw : {R"("plain")", R"("tab\tand \"quote\" \\ \/")", R"("\u00e9\u4e2d")", R"("\ud83d\ude00 smile")", R"("")"}) {
    const auto value = json_scan::string_value(raw);
    ASSERT_TRUE(value) << raw;
    EXPECT_EQ(*value, nlohmann::json::parse(raw).get<std::string>()) << raw;
  }
  for (const char* raw : {R"("unterminated)", R"("bad \x escape")", R"("\ud83d alone")", R"("\ude00")", "12", "null"})
    EXPECT_FALSE(json_scan::string_value(raw)) << raw;
}

// The callback accepts each member without looking at it, so the result rests on the scanner's own
// checks. Values nobody reads must still be well formed: "tru" or an unclosed array fails the
// whole object. Blanks around the object are allowed, other text is not.
TEST(JsonScan, OnlyWellFormedObjectsAreRead) {
  for (const char* text : {R"({"a":1,"b":[1,{"c":null}],"d":"x"})", R"(  {}  )", R"({"a":true,"b":false})"})
    EXPECT_TRUE(json_scan::members(text, [](auto, auto) { return true; })) << text;
  for (const char* text : {R"({"a":1,})", R"({"a" 1})", R"({"a":1} trailing)", R"({"a":[1,2})", R"([1])", R"({"a":tru})", R"({"a":"x)", ""})
    EXPECT_FALSE(json_scan::members(text, [](auto, auto) { return true; })) << text;
}

// Strings are passed over several bytes at a time: what ends a plain run (a quote, an escape, a
// control character) is found at every offset from the literal's start.
TEST(JsonScan, StringEndsAndEscapesAtEveryOffset) {
  // The opening quote takes offset 0, so what ends the run sits at offset pad + 1: with pad 3, the
  // closing quote of "xxx" is at offset 4. The loop covers offsets 1 to 20.
  for (size_t pad = 0; pad < 20; ++pad) {
    const std::string run(pad, 'x');
    struct Case {
      std::string raw;
      // Empty when the literal must be refused.
      std::optional<std::string> value;
    } cases[] = {
        {"\"" + run + "\"", run},
        {"\"" + run + "\\\"q\"", run + "\"q"},
        {"\"" + run + "\\u00e9\"", run + "é"},
        {"\"" + run + "\\n" + run + "\\\\\"", run + "\n" + run + "\\"},
        {"\"" + run + "é\x7f中\"", run + "é\x7f中"},  // bytes above 0x7e are text
        {"\"" + run + "\x01\"", std::nullopt},         // a raw control character
        {"\"" + run + "\x1f" + run + "\"", std::nullopt},
        {"\"" + run + "\\x\"", std::nullopt},
        {"\"" + run + "\\u12g4\"", std::nullopt},
        {"\"" + run, std::nullopt},  // unterminated
        {"\"" + run + "\\", std::nullopt},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(json_scan::string_value(c.raw), c.value) << "offset " << pad << ": " << c.raw;
      json_scan::Cursor cursor(c.raw);
      EXPECT_EQ(cursor.string(), c.value) << "offset " << pad << ": " << c.raw;
      // The same literal as a value followed by more members, one of them a key of that length.
      std::optional<std::string> member;
      // With pad 3 the text is {"k":<literal>,"xxx":1}. Returning false from the callback stops
      // the reading and makes object() false, which is how a refused literal shows up in the
      // result.
      const bool read = json_scan::Cursor("{\"k\":" + c.raw + ",\"" + run + "\":1}").object([&](std::string_view, json_scan::Cursor& v) {
        // Only the first member is read as a string. On the second, whose value is the number 1, a
        // call to string() would fail; left unread, it is passed over by object().
        if (!member) member = v.string();
        return member.has_value();
      });
      EXPECT_EQ(read, c.value.has_value()) << "offset " << pad << ": " << c.raw;
      // The member counts only if the whole object was read. An unterminated "xxx borrows the
      // quote of the next key and yields "xxx,", but the object then breaks at the following x.
      if (read) {
        EXPECT_EQ(member, c.value);
      }
    }
  }
}

// Each protocol's fast reading gives the delta of a plain text event and nothing for any event
// that carries more, which then goes through the full reader.
TEST(TextDeltas, PlainDeltasOnlyPerProtocol) {
  struct Case {
    const char* label;
    // The readers share this signature, so one table can hold them all. The span is an output and
    // may be null when the caller doesn't need the place.
    std::optional<std::string> (*read)(std::string_view, json_scan::Span*);
    const char* data;
    // A null finish_reason still gives the text, but "length" gives nothing. A key spelled with an
    // escape also gives nothing, even though it decodes to "content".
    std::optional<std::string> expected;
  } cases[] = {
      {"chat", openai_chat::text_delta_of, R"({"id":"c","choices":[{"index":0,"delta":{"content":"Hi \u00e9"},"finish_reason":null}]})", "Hi é"},
      {"chat finish", openai_chat::text_delta_of, R"({"choices":[{"index":0,"delta":{"content":"x"},"finish_reason":"length"}]})", std::nullopt},
      {"chat usage", openai_chat::text_delta_of, R"({"choices":[{"delta":{"content":"x"}}],"usage":{"total_tokens":3}})", std::nullopt},
      {"chat error", openai_chat::text_delta_of, R"({"error":{"message":"m"}})", std::nullopt},
      {"chat thinking", openai_chat::text_delta_of, R"({"choices":[{"delta":{"content":"x","reasoning_content":"y"}}]})", std::nullopt},
      {"chat tool call", openai_chat::text_delta_of, R"({"choices":[{"delta":{"tool_calls":[]}}]})", std::nullopt},
      {"responses", openai_responses::text_delta_of, R"({"type":"response.output_text.delta","output_index":0,"delta":"ab"})", "ab"},
      {"responses other type", openai_responses::text_delta_of, R"({"type":"response.reasoning_summary_text.delta","delta":"ab"})", std::nullopt},
      {"anthropic", anthropic::text_delta_of, R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"cd"}})", "cd"},
      {"anthropic json delta", anthropic::text_delta_of, R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{"}})", std::nullopt},
      {"gemini", gemini::text_delta_of, R"({"candidates":[{"content":{"role":"model","parts":[{"text":"ef"}]},"index":0}],"modelVersion":"m"})", "ef"},
      {"gemini thought", gemini::text_delta_of, R"({"candidates":[{"content":{"parts":[{"text":"t","thought":true}]}}]})", std::nullopt},
      {"gemini last chunk", gemini::text_delta_of, R"({"candidates":[{"content":{"parts":[{"text":"e"}]},"finishReason":"STOP"}]})", std::nullopt},
      {"gemini usage", gemini::text_delta_of, R"({"candidates":[{"content":{"parts":[{"text":"e"}]}}],"usageMetadata":{}})", std::nullopt},
      {"broken", anthropic::text_delta_of, R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"cd"})", std::nullopt},
      // Members the readers pass over are still checked, and nothing may follow the object.
      {"chat broken skipped member", openai_chat::text_delta_of, R"({"id":tru,"choices":[{"delta":{"content":"x"}}]})", std::nullopt},
      {"chat broken role", openai_chat::text_delta_of, R"({"choices":[{"delta":{"role":[1,,2],"content":"x"}}]})", std::nullopt},
      {"chat trailing text", openai_chat::text_delta_of, R"({"choices":[{"delta":{"content":"x"}}]} x)", std::nullopt},
      {"chat two choices", openai_chat::text_delta_of, R"({"choices":[{"delta":{"content":"x"}},{"delta":{"content":"y"}}]})", std::nullopt},
      {"chat escaped key", openai_chat::text_delta_of, R"({"choices":[{"delta":{"con\u0074ent":"x"}}]})", std::nullopt},
      {"chat spaced out", openai_chat::text_delta_of, " { \"choices\" : [ { \"delta\" : { \"content\" : \"x y\" } , \"index\" : 0 } ] } ", "x y"},
      {"responses unterminated", openai_responses::text_delta_of, R"({"type":"response.output_text.delta","delta":"ab")", std::nullopt},
      {"responses broken later member", openai_responses::text_delta_of, R"({"type":"response.output_text.delta","delta":"ab","x":{"a":})", std::nullopt},
      {"anthropic type not a string", anthropic::text_delta_of, R"({"type":{"t":1},"delta":{"type":"text_delta","text":"cd"}})", std::nullopt},
      {"gemini two parts", gemini::text_delta_of, R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}}]})", std::nullopt},
      {"gemini bad surrogate", gemini::text_delta_of, R"({"candidates":[{"content":{"parts":[{"text":"\ud800"}]}}]})", std::nullopt},
      {"bedrock", bedrock::text_delta_of, R"({"contentBlockIndex":0,"delta":{"text":"gh \"q\""},"p":"abcdefgh"})", "gh \"q\""},
      {"bedrock tool input", bedrock::text_delta_of, R"({"contentBlockIndex":1,"delta":{"toolUse":{"input":"{"}}})", std::nullopt},
      {"bedrock reasoning", bedrock::text_delta_of, R"({"contentBlockIndex":0,"delta":{"reasoningContent":{"text":"r"}}})", std::nullopt},
      {"bedrock text and more", bedrock::text_delta_of, R"({"contentBlockIndex":0,"delta":{"text":"a","citation":{}}})", std::nullopt},
      {"bedrock unknown member", bedrock::text_delta_of, R"({"contentBlockIndex":0,"delta":{"text":"a"},"extra":1})", std::nullopt},
      {"bedrock text not a string", bedrock::text_delta_of, R"({"contentBlockIndex":0,"delta":{"text":7}})", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string_view data = c.data;
    json_scan::Span literal;
    EXPECT_EQ(c.read(data, &literal), c.expected) << c.label;
    // Without a delta there is no literal to build a framing around.
    if (!c.expected) continue;
    // A delta framed the same way around another literal reads as the full reader reads it.
    RepeatedFraming framing;
    framing.remember(data, literal);
    // The literals put in below bring their own quotes, so the span has to include both. For the
    // "responses" case, before ends in "delta": and after is a single closing brace.
    const std::string before(data.substr(0, literal.begin)), after(data.substr(literal.end));
    // Read by the framing alone: the full reader is not asked.
    const auto by_framing = [&](const std::string& event) -> std::optional<std::string> {
      // The fallback reader finds nothing, so any text returned must come from the framing.
      const auto text = framing.text_delta(event, [](std::string_view, json_scan::Span*) { return std::optional<std::string>(); });
      return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    // The later entries must be refused although they begin and end with a quote: a lone
    // surrogate, two literals in the place of one, a last quote that is escaped and so closes
    // nothing, and a raw tab. Matching the bytes on both sides is therefore not enough; the middle
    // has to be exactly one valid literal.
    for (const char* other : {R"("other")", R"("q \" \u00e9 \\")", R"("")", R"("\ud800")", R"("a","b")", R"("a\")", "\"tab\there\""}) {
      const std::string event = before + other + after;
      EXPECT_EQ(by_framing(event), c.read(event, nullptr)) << c.label << " around " << other;
    }
    // A trailing blank is valid JSON, but the bytes after the literal no longer match, so the
    // framing must decline and leave the event to its fallback.
    EXPECT_EQ(by_framing(before + R"("x")" + after + " "), std::nullopt) << c.label << ": framing changed";
  }
}

// Equal runs of every length up to a few blocks, and a single differing byte anywhere in them.
TEST(SameBytes, FindsADifferenceAtAnyPlace) {
  std::string a(300, 'x');
  // The letters a to w repeat every 23 bytes, a period that doesn't line up with blocks of 8, 16
  // or 32, so comparing the wrong block would show as a difference.
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>('a' + i % 23);
  for (size_t n = 0; n <= 100; ++n) {
    // A separate copy, so equality can't come from comparing a buffer with itself. It ends at n
    // while a goes on, so counting a byte too many would make equal runs differ. At n = 0 the
    // empty runs are equal and the inner loop does nothing.
    std::string b = a.substr(0, n);
    EXPECT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
    for (size_t at = 0; at < n; ++at) {
      // Flipping one bit always changes the byte: 'a', 0x61, becomes 0x21. The same flip
      // afterwards restores it, so each round has exactly one difference.
      b[at] ^= 0x40;
      EXPECT_FALSE(same_bytes(a.data(), b.data(), n)) << n << " at " << at;
      b[at] ^= 0x40;
    }
  }
}

}  // namespace
}  // namespace qv::llm
