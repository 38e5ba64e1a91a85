#include "llm/sse_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::llm {
namespace {

std::vector<std::string> read_in_pieces(const std::string& wire, size_t piece) {
  std::vector<std::string> out;
  SseDataReader reader;
  auto collect = [&](std::string_view data) {
    out.emplace_back(data);
    return true;
  };
  for (size_t i = 0; i < wire.size(); i += piece) reader.feed(std::string_view(wire).substr(i, piece), collect);
  reader.finish(collect);
  return out;
}

TEST(SseDataReader, SameEventsWhateverTheSplit) {
  const std::string wire =
      ": comment\n"
      "event: message\ndata: {\"a\":1}\n\n"
      "data:no-space\r\n\r\n"
      "data: line one\ndata: line two\nid: 7\n\n"
      "\n\n"
      "data: [DONE]";  // the last event is not closed by a blank line
  const std::vector<std::string> expected{"{\"a\":1}", "no-space", "line one\nline two", "[DONE]"};
  for (size_t piece : {1, 2, 3, 7, 1000}) EXPECT_EQ(read_in_pieces(wire, piece), expected) << piece;
}

TEST(SseDataReader, StopsWhenTheHandlerSaysSo) {
  SseDataReader reader;
  int seen = 0;
  auto stop_after_first = [&](std::string_view) { return ++seen < 1; };
  EXPECT_FALSE(reader.feed("data: a\n\ndata: b\n\n", stop_after_first));
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace qv::llm
