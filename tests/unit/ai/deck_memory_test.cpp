// The deck memory over the real memory store with a tiny encoder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/settings/settings.hpp"
#include "memory/shared_memory_client.hpp"
#include "unit/memory/memory_fixture.hpp"
#include "util/child_process.hpp"
#include "util/utf8.hpp"

namespace qv::ai {
namespace {

namespace fs = std::filesystem;

// Fixed ids for two decks, different so that text leaking from one into the other shows up. One
// test below also spells the first id in braces and without hyphens.
const std::string kDeck = "11111111-1111-4111-8111-111111111111";
const std::string kOtherDeck = "22222222-2222-4222-8222-222222222222";

// Each test gets its own store directory, named after the test, so the entries one test writes
// never add to the counts and orders another one checks.
class DeckMemoryTest : public memory::test_support::MemoryStoreTest {
 protected:
  // The settings go in first and the shared client is dropped last, so a client opened on an
  // earlier test's directory is not used again.
  void SetUp() override {
    dir_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    core::settings::set("MEM0_DIR", dir_.string());
    core::settings::set("MEM0_EMBEDDING_DIMS", "32");
    core::settings::set("MEM0_EMBEDDER_CACHE_DIR", cache_.string());
    memory::reset_shared_mem0_client_for_tests();
  }
  // Clears the settings that only single tests make as well, because a test ended early by a
  // failed ASSERT never reaches its own clean-up. QUORVALEN_MODEL_DOWNLOADS is not in the list:
  // the one test that sets it unsets it itself.
  void TearDown() override {
    memory::reset_shared_mem0_client_for_tests();
    for (const char* name : {"MEM0_DIR", "MEM0_EMBEDDING_DIMS", "MEM0_EMBEDDER_CACHE_DIR", "MEM0_TOP_K",
                             "MEM0_MAX_CONTEXT_CHARS", "MEM0_ENABLED"}) {
      core::settings::unset(name);
    }
  }

  // Reads a deck's entries through the shared client instead of the service, so the tests see the
  // stored text itself, untouched by the service's top-k and context limits.
  static std::vector<std::string> stored(const std::string& deck) {
    auto client = memory::get_shared_mem0_client();
    std::vector<std::string> out;
    // No client means the embedding helper did not start (e.g. its packages are missing): a
    // failure to report, not a pointer to follow.
    if (!client) {
      ADD_FAILURE() << "the memory store did not start";
      return out;
    }
    // The prefix has to match the key the service writes under, otherwise the list comes back
    // empty. The 0 does not mean "none": the next test gets seven entries back through this call.
    const Json all = client->get_all("presentation:" + deck, 0);
    for (const auto& item : all["results"]) out.push_back(item["memory"]);
    return out;
  }

  fs::path dir_;
};

// The whole list is compared, so a missing entry, an extra one or a changed order fails. The
// prompt is expected ahead of the extracted text although it is passed after it.
TEST_F(DeckMemoryTest, WritesTaggedTextsInOrderAndSkipsEmptyOnes) {
  Mem0PresentationMemoryService service;
  service.store_generation_context(kDeck, std::nullopt, "", "extracted text", "the prompt", std::nullopt);
  service.store_generated_outlines(kDeck, nullptr);
  // A null pointer and a pointer to a JSON null are separate inputs, and neither may leave an
  // entry.
  const Json null_outline;
  service.store_generated_outlines(kDeck, &null_outline);
  // Parsing turns the escape into the character itself, and the stored text is expected to hold
  // that character, with a space after each colon, unlike the compact form dump() gives by
  // default.
  const Json outline = Json::parse(R"({"slides": [{"title": "Caf\u00e9"}]})");
  service.store_generated_outlines(kDeck, &outline);
  // An object is stored as JSON text and a plain string without quotes. A missing slide index is
  // written as "unknown".
  service.store_slide_edit(kDeck, std::nullopt, "make it blue", Json::parse(R"({"a": 1, "b": [true]})"));
  service.store_slide_edit(kDeck, 3, "shorter", "plain text");
  service.store_slide_edit(kDeck, 4, "   ", "  ");  // not blank as a whole: the tag lines count
  service.store_generation_context(kDeck, "   ", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(stored(kDeck), (std::vector<std::string>{
                               "[presentation_source_prompt]\nthe prompt",
                               "[document_extracted_text]\nextracted text",
                               "[generated_outlines]\n{\"slides\": [{\"title\": \"Caf\u00e9\"}]}",
                               "[slide_edit]\nslide_index=unknown\nuser_edit_prompt=make it blue\n"
                               "edited_slide_content={\"a\": 1, \"b\": [true]}",
                               "[slide_edit]\nslide_index=3\nuser_edit_prompt=shorter\nedited_slide_content=plain text",
                               "[slide_edit]\nslide_index=4\nuser_edit_prompt=   \nedited_slide_content=  ",
                               "[outline_system_prompt]\n   ",
                           }));
  EXPECT_TRUE(stored(kOtherDeck).empty());
}

TEST_F(DeckMemoryTest, LongTextsAreCutAtTwentyThousandCharacters) {
  Mem0PresentationMemoryService service;
  std::string document;
  // The 25000 characters take 37500 bytes, so a cut that counted bytes would keep far fewer
  // characters and might split one in half.
  for (int i = 0; i < 25000; ++i) document += i % 2 ? "\xc3\xa9" : "x";  // two-byte characters count as one
  service.store_generation_context(kDeck, std::nullopt, std::nullopt, document, std::nullopt, std::nullopt);
  const auto texts = stored(kDeck);
  ASSERT_EQ(texts.size(), 1u);
  // The tag counts towards the limit: it is 26 characters long, so 19974 characters of the
  // document remain.
  const std::string tag = "[document_extracted_text]\n";
  EXPECT_EQ(texts[0], cut_memory_text(tag + document));
  // The 13 is the length of the marker, two line breaks plus "[TRUNCATED]", which is added on top
  // of the 20000.
  EXPECT_EQ(util::utf8::code_point_count(texts[0]), 20000u + 13u);
  EXPECT_EQ(texts[0].substr(texts[0].size() - 13), "\n\n[TRUNCATED]");
  // A 10 MB text is cut the same way before it reaches the store.
  service.store_generation_context(kDeck, std::string(10 << 20, 'y'), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt);
  // This text is plain ASCII, so bytes and characters agree and size() is enough. The newest entry
  // is the last one.
  EXPECT_EQ(stored(kDeck).back().size(), 20000u + 13u);
}

TEST_F(DeckMemoryTest, ContextHonoursTopKAndTheCharacterLimitAndStaysInItsDeck) {
  core::settings::set("MEM0_TOP_K", "2");
  core::settings::set("MEM0_MAX_CONTEXT_CHARS", "50");
  Mem0PresentationMemoryService service;
  EXPECT_EQ(service.top_k(), 2);
  // The later query repeats this entry's prompt word for word, so this entry should rank first.
  // The other deck holds the same prompt with different content, so a search across decks would
  // find both.
  service.store_slide_edit(kDeck, 1, "red fox forest", "a");
  service.store_slide_edit(kDeck, 2, "blue whale ocean", "b");
  service.store_slide_edit(kDeck, 3, "green frog pond", "c");
  service.store_slide_edit(kOtherDeck, 1, "red fox forest", "z");
  const std::string context = service.retrieve_context(kDeck, "red fox forest");
  // Fifty characters reach just past "user_edit_prompt=red fo": 27 for the first two lines with
  // their breaks, then 23 more.
  EXPECT_EQ(context.substr(0, 50), std::string("[slide_edit]\nslide_index=1\nuser_edit_prompt=red fox forest\nedi").substr(0, 50));
  EXPECT_EQ(context.size(), 50u + 13u);
  EXPECT_EQ(context.find("edited_slide_content=z"), std::string::npos);

  // The new limit is set before a second service is built, so the check holds whether limits are
  // read at construction or on each call. MEM0_TOP_K is still 2.
  core::settings::set("MEM0_MAX_CONTEXT_CHARS", "100000");
  Mem0PresentationMemoryService roomy;
  const std::string whole = roomy.retrieve_context(kDeck, "red fox forest");
  // rfind with position 0 can match only at the very start, which makes this a "starts with"
  // check.
  EXPECT_EQ(whole.rfind("[slide_edit]\nslide_index=1\n", 0), 0u);
  size_t entries = 0;
  // Stepping one past each match keeps the search from finding the same tag forever. Three entries
  // are stored for this deck, but only two may appear.
  for (size_t at = 0; (at = whole.find("[slide_edit]", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, 2u);  // top_k
  EXPECT_EQ(roomy.retrieve_context(kOtherDeck, "red fox forest"),
            "[slide_edit]\nslide_index=1\nuser_edit_prompt=red fox forest\nedited_slide_content=z");
  EXPECT_EQ(roomy.retrieve_context("33333333-3333-4333-8333-333333333333", "fox"), "");

  // A deleted deck's memory is gone, the other deck's stays.
  roomy.forget_presentation(kDeck);
  EXPECT_EQ(roomy.retrieve_context(kDeck, "red fox forest"), "");
  EXPECT_NE(roomy.retrieve_context(kOtherDeck, "red fox forest"), "");
}

TEST_F(DeckMemoryTest, OffMissingOrInvalidMeansNothingWrittenAndEmptyContext) {
  core::settings::set("MEM0_ENABLED", "");
  Mem0PresentationMemoryService off;
  off.store_slide_edit(kDeck, 1, "x", "y");
  EXPECT_EQ(off.retrieve_context(kDeck, "x"), "");
  core::settings::unset("MEM0_ENABLED");

  Mem0PresentationMemoryService on;
  // An id that is no UUID must not throw: the write is dropped and the read gives empty text.
  on.store_slide_edit("not-a-uuid", 1, "x", "y");
  EXPECT_EQ(on.retrieve_context("not-a-uuid", "x"), "");
  // Any usual form of a UUID names the same deck.
  on.store_slide_edit("{11111111-1111-4111-8111-111111111111}", 1, "fox", "y");
  EXPECT_NE(on.retrieve_context("11111111111141118111111111111111", "fox"), "");
  // Just the entry written with the braced id is there, under the plain hyphenated form. So ids
  // are brought to one form before the key is built, and the write made through the disabled
  // service never arrived.
  EXPECT_EQ(stored(kDeck).size(), 1u);

  // No model: memory is off and generation goes on with empty context.
  memory::reset_shared_mem0_client_for_tests();
  // The shared client has just been dropped, since one that is already running would go on serving
  // with the model it has loaded.
  core::settings::set("MEM0_EMBEDDER_CACHE_DIR", (root_ / "no-model").string());
  core::settings::set("QUORVALEN_MODEL_DOWNLOADS", "off");  // offline: a missing model stays missing
  Mem0PresentationMemoryService without_model;
  without_model.store_slide_edit(kDeck, 2, "fox", "y");
  EXPECT_EQ(without_model.retrieve_context(kDeck, "fox"), "");
  core::settings::unset("QUORVALEN_MODEL_DOWNLOADS");
}

TEST_F(DeckMemoryTest, AStoreThatBreaksUnderneathSwitchesDeckMemoryOffForTheProcess) {
  Mem0PresentationMemoryService service;
  service.store_slide_edit(kDeck, 1, "fox", "a");
  ASSERT_NE(service.retrieve_context(kDeck, "fox"), "");
  // Another program drops the entries' table: the store cannot go on.
  const auto dropped = util::run_child({"sqlite3", (dir_ / "qdrant" / "quorvalen_memories.sqlite3").string(),
                                        "DROP TABLE memories"},
                                       {{"PATH", "/usr/bin:/bin"}}, "", std::chrono::seconds(30));
  // The steps below mean something only once the table is really gone, so the test stops here if
  // the sqlite3 program is absent or fails.
  ASSERT_EQ(dropped.exit_code, 0) << dropped.stderr_text;
  // The failing write does not throw to the caller. It turns the service's runtime switch off, and
  // the read after it gives empty text instead of an error.
  service.store_slide_edit(kDeck, 2, "fox", "b");
  EXPECT_FALSE(service.runtime_enabled());
  EXPECT_EQ(service.retrieve_context(kDeck, "fox"), "");
}

// Texts are trimmed before they are compared, so " a " and a later "a" count as one, and the first
// appearance fixes the order. Blank texts and items that are not objects are left out.
TEST(DeckMemoryAnswers, ResultsOrBareListsGiveTrimmedTextsOnce) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"results": [{"memory": " a "}, {"text": "b"}, {"data": "c"}, {"memory": "a"}, "x", {"memory": "  "}]})",
       {"a", "b", "c"}},
      {R"([{"memory": "b"}, {"memory": "a"}, {"memory": "b "}])", {"b", "a"}},
      {R"({"memories": [{"memory": "m"}]})", {"m"}},
      {R"({"results": "nothing"})", {}},
      {R"(null)", {}},
  };
  for (const auto& [answer, texts] : cases) EXPECT_EQ(memory_texts_from_answer(Json::parse(answer)), texts) << answer;
  // The limit covers the text alone, with the marker added after it. A text exactly at the limit
  // stays whole.
  EXPECT_EQ(cut_memory_text("abcdef", 3), "abc\n\n[TRUNCATED]");
  EXPECT_EQ(cut_memory_text("abc", 3), "abc");
}

}  // namespace
}  // namespace qv::ai
