#include "json/compact_memo.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "json/spaced_to_compact.hpp"
#include "json/writers.hpp"
#include "util/concat.hpp"

namespace qv::json {
namespace {

// A stored slide tree of about `size` bytes, told apart by `seed`.
std::string stored_text(int seed, size_t size = 2000) {
  Json value = Json::object();
  value["seed"] = seed;
  value["title"] = util::concat("Résumé \"", std::to_string(seed), "\"");
  Json items = Json::array();
  for (size_t i = 0; i < size / 60; ++i)  // about 60 bytes an item
    items.push_back({{"heading", util::concat("Point ", std::to_string(i))}, {"value", static_cast<double>(i) * 0.25},
                     {"tags", {"a", "ü"}}});
  value["items"] = std::move(items);
  return dumps_spaced(value);
}

std::string direct(std::string_view text) {
  std::string out;
  EXPECT_TRUE(append_compact_from_spaced(out, text));
  return out;
}

TEST(CompactMemo, GivesWhatTheRewriteGivesFirstAndLaterTimesAndKeepsNothingStale) {
  std::vector<std::string> texts = {stored_text(1), stored_text(2), R"({"short": [1, 2]})"};
  // One byte apart, same length: a lookup must compare the text, not only its hash or size.
  std::string changed = texts[0];
  changed[changed.find("Point 3")] = 'Q';
  texts.push_back(changed);
  for (int round = 0; round < 3; ++round) {
    for (const auto& text : texts) {
      std::string out = "[";
      ASSERT_TRUE(append_compact_from_spaced_memoized(out, text));
      EXPECT_EQ(out, util::concat("[", direct(text)));
    }
  }
  // Text in another form is refused every time and leaves the output as it was.
  const std::string other_form = nlohmann::json::parse(texts[1]).dump();
  for (int round = 0; round < 2; ++round) {
    std::string out = "kept";
    EXPECT_FALSE(append_compact_from_spaced_memoized(out, other_form));
    EXPECT_EQ(out, "kept");
  }
}

TEST(CompactMemo, StaysWithinItsBudgetWhenFarMoreTextsPassThrough) {
  const size_t many = 2 * COMPACT_MEMO_BUDGET / 3000;  // both forms of a text: about 3,800 bytes
  // Texts made from one by its seed's digits, each still in the stored form.
  const std::string base = stored_text(100000000);
  const size_t seed_at = base.find("100000000");
  auto text_of = [&](size_t i) {
    std::string text = base;
    text.replace(seed_at, 9, std::to_string(100000000 + i));
    return text;
  };
  for (size_t i = 0; i < many; ++i) {
    const std::string text = text_of(i);
    std::string out;
    ASSERT_TRUE(append_compact_from_spaced_memoized(out, text));
    if (i % 997 == 0) {
      EXPECT_EQ(out, direct(text));
    }
  }
  const CompactMemoSize size = compact_memo_size();
  EXPECT_LE(size.bytes, COMPACT_MEMO_BUDGET);
  EXPECT_GT(size.entries, 0u);
  // What lists keep asking for is still found and still right.
  const std::string recent = text_of(many - 1);
  std::string out;
  ASSERT_TRUE(append_compact_from_spaced_memoized(out, recent));
  EXPECT_EQ(out, direct(recent));
}

TEST(CompactMemo, ConcurrentListsEachGetTheirOwnTexts) {
  std::vector<std::string> texts, expected;
  for (int i = 0; i < 64; ++i) {
    texts.push_back(stored_text(5000 + i, 600 + 40 * static_cast<size_t>(i)));
    expected.push_back(direct(texts.back()));
  }
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        const size_t i = static_cast<size_t>(round * 7 + t) % texts.size();
        std::string out;
        if (!append_compact_from_spaced_memoized(out, texts[i]) || out != expected[i]) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// Readings share the memo with the compact forms: each entry answers only for what made it, so a
// text read two ways and rewritten gives each its own, first and later times alike.
bool read_length(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  return true;
}
bool read_first_byte(std::string& out, std::string_view text) {
  out += text.substr(0, 1);
  return true;
}
bool read_nothing_from_brackets(std::string& out, std::string_view text) {
  out += "partial";  // a refusing reading leaves the output as it was, whatever it wrote
  return text.front() != '[';
}

TEST(CompactMemo, ReadingsAreKeptApartFromEachOtherAndFromTheCompactForm) {
  const std::string text = stored_text(7);
  for (int round = 0; round < 3; ++round) {
    std::string out;
    ASSERT_TRUE(append_compact_from_spaced_memoized(out, text));
    EXPECT_EQ(out, direct(text));
    out = "<";
    ASSERT_TRUE(append_reading_memoized(out, text, read_length));
    EXPECT_EQ(out, util::concat("<", std::to_string(text.size())));
    out.clear();
    ASSERT_TRUE(append_reading_memoized(out, text, read_first_byte));
    EXPECT_EQ(out, "{");
    for (const std::string& refused : {std::string("[1]"), util::concat("[", text, "]")}) {
      out = "kept";
      EXPECT_FALSE(append_reading_memoized(out, refused, read_nothing_from_brackets));
      EXPECT_EQ(out, "kept");
    }
  }
}

}  // namespace
}  // namespace qv::json
