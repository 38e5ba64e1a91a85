// The chat memory over the real memory store with a tiny encoder, and the conversation store and
// history route that join it to the SQL history.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "chat/history/chat_conversation_store.hpp"
#include "chat/history/chat_history_sql.hpp"
#include "chat/history/chat_memory_store.hpp"
#include "chat/routes/chat_conversation_routes.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/ids/uuid_text.hpp"
#include "memory/shared_memory_client.hpp"
#include "tiny_encoder.hpp"
#include "two_user_sqlite_env.hpp"
#include "util/utf8.hpp"
#include "util/concat.hpp"

namespace qv::chat {
namespace {

namespace fs = std::filesystem;

// Leaves out created_at altogether when none is given, so a test can show what happens to an entry
// without a time.
Json memory_entry(const std::string& text, const std::string& created_at = "") {
  Json entry = {{"id", core::new_uuid()}, {"memory", text}};
  if (!created_at.empty()) entry["created_at"] = created_at;
  return entry;
}

// Writes the stored format by hand, so the reading tests do not depend on chat_turn_memory_text
// being right.
std::string turn_text(const std::string& at, const std::string& user, const std::string& assistant) {
  return "[chat_turn]\nturn_created_at=" + at + "\nuser=" + user + "\nassistant=" + assistant;
}

TEST(ChatTurnText, OneLinePerTextWithWhiteSpaceCollapsed) {
  const auto at = *core::db::parse_timestamp("2024-03-04T05:06:07Z");
  EXPECT_EQ(chat_turn_memory_text("  make\n it\tred ", "Done,  slide 2.", at),
            "[chat_turn]\nturn_created_at=2024-03-04T05:06:07Z\nuser=make it red\nassistant=Done, slide 2.");
  // An empty text drops its whole line and leaves no bare "user=" behind.
  EXPECT_EQ(chat_turn_memory_text("", "only me", at), "[chat_turn]\nturn_created_at=2024-03-04T05:06:07Z\nassistant=only me");
  const std::string cut = chat_turn_memory_text(std::string(30000, 'x'), "", at);
  // The text is cut to 20000 characters in total, header included, and the marker is added after
  // that: two line breaks and the 11 characters of [TRUNCATED] make 13.
  EXPECT_EQ(util::utf8::code_point_count(cut), 20000u + 13u);
  EXPECT_EQ(cut.substr(cut.size() - 13), "\n\n[TRUNCATED]");
}

TEST(ChatTurnsFromMemory, KeepsTheLatestTurnsInTimeOrder) {
  Json results = Json::array();
  // 35 turns stored out of order; times carried in the text.
  for (int i = 34; i >= 0; --i) {
    char at[32];
    std::snprintf(at, sizeof at, "2024-01-01T00:%02d:%02dZ", i / 60, i % 60);
    results.push_back(memory_entry(turn_text(at, util::concat("q", std::to_string(i)), util::concat("a", std::to_string(i)))));
  }
  // It has a user line but a different tag, so it must not be taken for a turn.
  results.push_back(memory_entry("[slide_edit]\nuser=not a chat turn"));
  // With 35 turns and a limit of 20, numbers 15 to 34 remain, which is 40 messages. The limit
  // counts turns and keeps the latest, yet the result still runs from old to new.
  const auto messages = chat_turns_from_memory_answer(Json{{"results", results}}, 20);
  ASSERT_EQ(messages.size(), 40u);
  EXPECT_EQ(messages.front(), (ChatMessage{"user", "q15"}));
  EXPECT_EQ(messages[1], (ChatMessage{"assistant", "a15"}));
  EXPECT_EQ(messages.back(), (ChatMessage{"assistant", "a34"}));
}

// A time in the text counts first, then the entry's created_at, then its index as seconds after
// 1970. The first entry's unreadable time falls back to 2 January, the second uses 1 January, and
// the third has neither and so comes out first.
TEST(ChatTurnsFromMemory, TimesFallBackToTheEntryThenToItsPlace) {
  const Json answer = Json::array({
      memory_entry("[chat_turn]\nturn_created_at=garbage\nuser=second\nassistant=b", "2024-01-02T00:00:00"),
      memory_entry("[chat_turn]\nuser=first\nassistant=a", "2024-01-01T00:00:00+00:00"),
      memory_entry("[chat_turn]\nuser=by place 2\nuser=  last user line wins  "),  // 1970 + 2 s
      memory_entry("[chat_turn]\nturn_created_at=2024-01-01T00:00:00Z"),  // no texts: skipped
      Json("not an object"),
  });
  // The answer here is a bare array, whereas the test above passes an object with "results". Both
  // forms are read.
  const auto messages = chat_turns_from_memory_answer(answer, 20);
  const std::vector<ChatMessage> expected = {{"user", "last user line wins"},
                                             {"user", "first"},
                                             {"assistant", "a"},
                                             {"user", "second"},
                                             {"assistant", "b"}};
  EXPECT_EQ(messages, expected);
  // An answer with no "results" list, or one that is plain text, gives no messages and does not
  // throw.
  EXPECT_TRUE(chat_turns_from_memory_answer(Json{{"memories", Json::array()}}, 20).empty());
  EXPECT_TRUE(chat_turns_from_memory_answer(Json("text"), 20).empty());
}

// The encoder is built once for the suite, since it does not change, while every test gets its own
// memory directory and a newly made client. The SQL session is opened only when a test asks for
// it.
class ChatMemoryTest : public test::TwoUserSqliteEnv {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    root_ = fs::temp_directory_path() / ("qv-chat-memory-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    cache_ = root_ / "cache";
    test::TinyEncoderOptions options;
    options.layer_std = 0.02;
    options.vocab_size = 400;
    test::build_tiny_encoder(root_ / "tiny", options);
    test::place_in_model_cache(root_ / "tiny", cache_, "Qdrant", "bge-small-en-v1.5-onnx-Q");
  }
  // The model cache lies under the same root, so this one call removes both.
  static void TearDownTestSuite() { fs::remove_all(root_); }

  void configure() override {
    for (const char* name : {"MEM0_ENABLED", "MEM0_TOP_K", "MEM0_MAX_CONTEXT_CHARS", "CHAT_MAX_STORED_TURNS",
                             "MEM0_CHAT_NAMESPACE_PREFIX", "MEM0_PRESENTATION_NAMESPACE_PREFIX"})
      keep_setting(name);
    // The memory directory sits under this test's own folder, so nothing remembered by one test
    // can be found by the next.
    set_for_test("MEM0_DIR", (dir_ / "mem0").string());
    set_for_test("MEM0_EMBEDDING_DIMS", "32");
    set_for_test("MEM0_EMBEDDER_CACHE_DIR", cache_.string());
    // The client is shared across the process. It has to be dropped once the settings are in
    // place, or a client made for an earlier test would go on using the old directory.
    memory::reset_shared_mem0_client_for_tests();
  }
  void TearDown() override {
    // The session and the shared client are let go first, while the folder and settings they were
    // opened with are still there.
    session_.reset();
    memory::reset_shared_mem0_client_for_tests();
    TwoUserSqliteEnv::TearDown();
  }

  std::string make_deck(const std::string& owner) {
    core::OwnerScope scope(owner, false);
    core::db::PresentationModel deck;
    deck.version = "v1-standard";
    deck.content = "Deck";
    deck.language = "English";
    core::db::Table<core::db::PresentationModel>::insert(session(), deck);
    return deck.id;
  }
  // Opens the session on first use and returns the same one afterwards, so everything in a test
  // reads and writes through one session.
  core::db::DbSession& session() {
    if (!session_) session_.emplace(core::db::open_session());
    return *session_;
  }
  // The shared memory store. None means its embedding helper did not start (runners/embeddings
  // not found, Node missing): that fails the test that needs it, with the reason, instead of
  // dereferencing nothing and taking the whole binary down.
  static std::shared_ptr<memory::MemoryStore> memory_store() {
    auto client = memory::get_shared_mem0_client();
    if (!client) throw std::runtime_error("the memory store is unavailable: its embedding helper did not start");
    return client;
  }
  // Writes a text straight into the thread's memory scope, as older versions did.
  void remember(ChatMemoryStore& store, const std::string& deck, const std::string& thread, const std::string& text) {
    // Goes round store_chat_turn, so the text is stored without a turn tag. The scope is
    // dereferenced unchecked, which means deck and thread must both be valid UUIDs.
    memory_store()->add(Json::array({Json{{"role", "user"}, {"content", text}}}),
                                          *store.thread_scope(deck, thread), false);
  }

  static fs::path root_;
  static fs::path cache_;
  std::optional<core::db::DbSession> session_;
};

// Static members need a definition outside the class. They stay empty until SetUpTestSuite assigns
// them.
fs::path ChatMemoryTest::root_;
fs::path ChatMemoryTest::cache_;

TEST_F(ChatMemoryTest, SettingsFollowTheirRules) {
  // No value and a value that is not a number both give the default of 20, while numbers below 1
  // are raised to 1.
  const std::pair<std::optional<std::string>, int> turns[] = {{std::nullopt, 20}, {"0", 1}, {"-4", 1}, {"many", 20}, {"7", 7}};
  for (const auto& [value, expected] : turns) {
    if (value) core::settings::set("CHAT_MAX_STORED_TURNS", *value);
    else core::settings::unset("CHAT_MAX_STORED_TURNS");
    // A new store is made for each value, after the setting has changed.
    EXPECT_EQ(ChatMemoryStore().max_stored_turns(), expected) << value.value_or("<unset>");
  }
  core::settings::unset("MEM0_CHAT_NAMESPACE_PREFIX");
  core::settings::unset("MEM0_PRESENTATION_NAMESPACE_PREFIX");
  // The prefix is found in three steps: the chat setting, then the presentation setting with its
  // spaces trimmed, then the word "presentation". The checks climb from the last step to the
  // first.
  EXPECT_EQ(ChatMemoryStore().namespace_prefix(), "presentation");
  core::settings::set("MEM0_PRESENTATION_NAMESPACE_PREFIX", " decks ");
  EXPECT_EQ(ChatMemoryStore().namespace_prefix(), "decks");
  core::settings::set("MEM0_CHAT_NAMESPACE_PREFIX", "chats");
  const ChatMemoryStore store;
  EXPECT_EQ(store.namespace_prefix(), "chats");
  // The deck id is given without hyphens and comes out with them, so both spellings of an id lead
  // to the same scope.
  EXPECT_EQ(store.thread_scope("11111111111141118111111111111111", "22222222-2222-4222-8222-222222222222"),
            "chats:11111111-1111-4111-8111-111111111111:conversation:22222222-2222-4222-8222-222222222222");
  // A deck id that is not a UUID yields no scope at all, and callers have to check for that before
  // using it.
  EXPECT_EQ(store.thread_scope("deck", "22222222-2222-4222-8222-222222222222"), std::nullopt);
}

// Two tagged turns, a blank one, a turn in another thread and an untagged note are stored. Reading
// history returns only the two turns, while searching the thread finds the note as well.
TEST_F(ChatMemoryTest, TurnsAreStoredSearchedAndReadBackPerThread) {
  ChatMemoryStore store;
  const std::string deck = core::new_uuid(), thread = core::new_uuid(), other = core::new_uuid();
  store.store_chat_turn(deck, thread, "make the title red", "The title on slide 1 is red now.");
  store.store_chat_turn(deck, thread, "   ", "\n");  // nothing to keep
  store.store_chat_turn(deck, thread, "add a chart", "Added a bar chart to slide 2.");
  store.store_chat_turn(deck, other, "another thread", "Elsewhere.");
  // Saved under the same thread but without the tag, which is what separates the two ways of
  // reading below.
  remember(store, deck, thread, "a note without the turn tag about charts");

  const auto history = store.load_history(deck, thread);
  const std::vector<ChatMessage> expected = {{"user", "make the title red"},
                                             {"assistant", "The title on slide 1 is red now."},
                                             {"user", "add a chart"},
                                             {"assistant", "Added a bar chart to slide 2."}};
  EXPECT_EQ(history, expected);

  const std::string context = store.retrieve_context(deck, thread, "charts");
  EXPECT_NE(context.find("a note without the turn tag about charts"), std::string::npos);
  EXPECT_NE(context.find("user=add a chart"), std::string::npos);
  EXPECT_EQ(context.find("another thread"), std::string::npos);
  // A blank question returns an empty context, although the thread has content that could match.
  EXPECT_EQ(store.retrieve_context(deck, thread, "   "), "");
}

// Switching memory off must not cost the user a conversation: the turn is still written to SQL and
// read back from there.
TEST_F(ChatMemoryTest, MemoryOffFindsNothingButTurnsStillReachSql) {
  core::settings::set("MEM0_ENABLED", "off");
  ChatMemoryStore store;
  const std::string deck = make_deck(alice_);
  // No id is passed, so one is created here and used for the rest of the test.
  const std::string thread = ChatConversationStore::ensure_conversation_id(std::nullopt);
  core::OwnerScope alice(alice_, false);
  // The conversation store is given a pointer to the memory store, so that object is declared
  // first and outlives it.
  ChatConversationStore conversations(session(), &store);
  conversations.append_turn(deck, thread, "hello", "Hi.", std::vector<std::string>{"getPresentationTheme"});
  EXPECT_EQ(conversations.retrieve_semantic_context(deck, thread, "hello"), "");
  EXPECT_TRUE(store.load_history(deck, thread).empty());
  EXPECT_EQ(conversations.load_history(deck, thread),
            (std::vector<ChatMessage>{{"user", "hello"}, {"assistant", "Hi."}}));
  core::settings::unset("MEM0_ENABLED");
  // Memory is switched on again before this look into the store itself. Finding 0 entries shows
  // that the turn was never written there, not merely hidden while memory was off.
  EXPECT_EQ(memory_store()->get_all(*store.thread_scope(deck, thread), 10)["results"].size(), 0u);
}

// Follows one thread through its life: known only to memory, copied to SQL by the owner's first
// read, extended, deleted from SQL and then copied again.
TEST_F(ChatMemoryTest, AThreadOnlyInMemoryIsImportedOnceForItsOwner) {
  ChatMemoryStore store;
  const std::string deck = make_deck(alice_);
  const std::string thread = core::new_uuid();
  // Written straight to the memory store, so SQL has no row for this thread when the first read
  // happens.
  store.store_chat_turn(deck, thread, "first question", "first answer");
  store.store_chat_turn(deck, thread, "second question", "second answer");

  {
    // Bob cannot see the deck: he gets nothing and nothing is stored for him.
    core::OwnerScope bob(bob_, false);
    // Bob asks before Alice does, so an import made on his behalf would show up in the next check.
    EXPECT_TRUE(get_chat_history(session(), deck, thread, &store).messages.empty());
    EXPECT_TRUE(load_messages(session(), presentation_chat_resource(deck), thread).empty());
  }
  core::OwnerScope alice(alice_, false);
  // This read also writes: SQL has nothing for the thread, so the two remembered turns are
  // imported as four rows.
  const auto shown = get_chat_history(session(), deck, thread, &store);
  EXPECT_EQ(shown.presentation_id, deck);
  EXPECT_EQ(shown.conversation_id, thread);
  ASSERT_EQ(shown.messages.size(), 4u);
  EXPECT_EQ(shown.messages[0].content, "first question");
  EXPECT_EQ(shown.messages[3].role, "assistant");
  // The imported messages keep a time, which the route passes on with each one.
  EXPECT_TRUE(shown.messages[0].created_at.has_value());

  // Stored in SQL from now on, numbered from 1, and not imported a second time.
  auto stored = [&] {
    // The query runs anew on every call, so each check sees the table as it is at that moment.
    return core::db::Query<core::db::ChatHistoryMessageModel>()
        .where_eq("conversation_id", thread)
        .order_by("\"chat_history_messages\".\"position\"")
        .all(session());
  };
  ASSERT_EQ(stored().size(), 4u);
  EXPECT_EQ(stored()[3].position, 4);
  EXPECT_EQ(get_chat_history(session(), deck, thread, &store).messages.size(), 4u);
  // Still four rows: once SQL holds the thread, a further read uses those rows and imports
  // nothing.
  EXPECT_EQ(stored().size(), 4u);

  // A new turn goes to both places; deleting leaves the memory, so the thread comes back.
  ChatConversationStore conversations(session(), &store);
  conversations.append_turn(deck, thread, "third question", "third answer");
  // The new turn continues after the imported rows, taking positions 5 and 6.
  EXPECT_EQ(stored().back().position, 6);
  delete_chat_conversation(session(), deck, thread);
  EXPECT_TRUE(stored().empty());
  // Three turns are in memory by now, the two first ones and the one appended through the
  // conversation store, so the second import brings back six messages.
  EXPECT_EQ(conversations.load_history(deck, thread).size(), 6u);
  EXPECT_EQ(stored().size(), 6u);
}

}  // namespace
}  // namespace qv::chat
