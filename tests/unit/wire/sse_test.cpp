/*
 * Pins the exact text of server-sent event frames: an event line, a data line and the blank line
 * that ends the frame. Typed responses for status, trace, completion and errors turn into a
 * general response with an event name and a data text, which is then written out. The expected
 * strings are compared byte for byte, including the spaces after colons and commas in the JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/streams/sse.hpp"

namespace qv::core {
namespace {

TEST(SseFrame, StatusFrameIsExactBytes) {
  EXPECT_EQ(SSEStatusResponse{"Generating"}.to_string(),
            "event: response\ndata: {\"type\": \"status\", \"status\": \"Generating\"}\n\n");
}

TEST(SseFrame, CustomEventAndDataAreWrittenAsGiven) {
  EXPECT_EQ((SSEResponse{"progress", "{\"done\": 3}"}.to_string()),
            "event: progress\ndata: {\"done\": 3}\n\n");
}

TEST(SseFrame, DataIsPlainAsciiOnOneLine) {
  struct Case {
    std::string status;
    std::string escaped;
  };
  // A raw line break would end the data line early, so it has to be escaped. The emoji is U+1F600:
  // less 0x10000 that leaves 0xF600, whose upper bits give d83d and whose lower ten bits give
  // de00.
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\\u00e9"},
      {"line\nbreak\r", "line\\nbreak\\r"},
      {"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},  // beyond the BMP: a surrogate pair
      {"say \"hi\"", "say \\\"hi\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SSEStatusResponse{c.status}.to_string(),
              "event: response\ndata: {\"type\": \"status\", \"status\": \"" + c.escaped + "\"}\n\n")
        << c.escaped;
  }
}

TEST(SseFrame, TraceAndCompleteKeepTypeFirst) {
  const Json deck = Json::parse(R"({"id": "d1", "slides": [{"n": 1, "ok": true}], "x": 2.0})");
  // The first value names the member that carries the payload. Nested members keep their order,
  // and 2.0 keeps its fraction.
  EXPECT_EQ((SSECompleteResponse{"presentation", deck}.to_string()),
            "event: response\ndata: {\"type\": \"complete\", \"presentation\": "
            "{\"id\": \"d1\", \"slides\": [{\"n\": 1, \"ok\": true}], \"x\": 2.0}}\n\n");
  EXPECT_EQ(SSETraceResponse{Json::parse(R"({"step": "outline", "ms": 12})")}.to_string(),
            "event: response\ndata: {\"type\": \"trace\", \"trace\": {\"step\": \"outline\", \"ms\": 12}}\n\n");
  // The event's own type is never overwritten by a value key.
  EXPECT_EQ((SSECompleteResponse{"type", 1}.to_response().data), "{\"type\": \"complete\"}");
}

TEST(SseFrame, ErrorFrameListsOnlyGivenFieldsInOrder) {
  SSEErrorResponse only_detail;
  only_detail.detail = "boom";
  EXPECT_EQ(only_detail.to_response().data, "{\"type\": \"error\", \"detail\": \"boom\"}");

  SSEErrorResponse full;
  full.detail = "boom";
  // Set out of order on purpose: the frame follows the record's order.
  full.total_slides = 9;
  // A field is listed because it was set, not because it is true, so false still appears in the
  // frame.
  full.retryable = false;
  full.source = "llm";
  full.completed_slides = 4;
  full.status_code = 502;
  full.error_type = "upstream";
  EXPECT_EQ(full.to_response().data,
            "{\"type\": \"error\", \"detail\": \"boom\", \"source\": \"llm\", \"status_code\": 502, "
            "\"error_type\": \"upstream\", \"retryable\": false, \"completed_slides\": 4, \"total_slides\": 9}");
}

TEST(SseFrame, ErrorFieldsFromAnObjectIgnoreStrangersAndBadValues) {
  SSEErrorResponse e;
  e.detail = "d";
  // The detail set before stays. "503" is accepted as the number 503 and 7.0 as 7, while the list
  // and the null do not fit their fields, which remain unset and so are missing from the frame.
  e.set_fields(Json::parse(R"({"detail": "other", "type": "x", "unknown": 1, "status_code": "503",
                                "retryable": true, "completed_slides": [1], "source": null,
                                "total_slides": 7.0})"));
  EXPECT_EQ(e.to_response().data,
            "{\"type\": \"error\", \"detail\": \"d\", \"status_code\": 503, \"retryable\": true, "
            "\"total_slides\": 7}");
}

}  // namespace
}  // namespace qv::core
