// The stored chat history on SQLite and PostgreSQL: positions, times, tool names, replacement,
// listing, previews, and what each owner sees and deletes.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "chat/history/chat_history_sql.hpp"
#include "core/db/create_tables.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/models/user_models.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"
#include "db_test_env.hpp"
#include "util/concat.hpp"

namespace qv::chat {
namespace {

using core::db::ChatHistoryMessageModel;
using core::db::Query;
using core::db::Table;
using core::db::Timestamp;

// Gives each test its own tables, two users and one deck belonging to Alice. The order in SetUp
// matters: the engine comes before the session, the session before the tables, and the users
// before the deck that needs Alice's id.
class ChatHistorySql : public test::DbEngineTest {
 protected:
  void SetUp() override {
    DbEngineTest::SetUp();
    // A skip in the base class returns only from the base SetUp, so without this check the code
    // below would run with no database to connect to.
    if (IsSkipped()) return;
    core::db::create_engine();
    session_.emplace(core::db::open_session());
    core::db::create_all_tables(*session_);
    // Looping over pointers to the two members lets one body create both users and store each id
    // where the tests read it.
    for (auto* who : {&alice_, &bob_}) {
      core::db::User user;
      user.username = who == &alice_ ? "alice" : "bob";
      user.hashed_password = "x";
      Table<core::db::User>::insert(*session_, user);
      *who = user.id;
    }
    deck_ = make_deck(alice_);
  }
  void TearDown() override {
    // The session is closed before the base class clears up, so no connection is still open at
    // that point.
    session_.reset();
    DbEngineTest::TearDown();
  }

  // The row's own fields name no owner. The owner is passed only through the scope that is active
  // during the insert.
  std::string make_deck(const std::optional<std::string>& owner) {
    core::OwnerScope scope(owner, false);
    core::db::PresentationModel deck;
    deck.version = "v1-standard";
    deck.content = "Deck";
    deck.language = "English";
    Table<core::db::PresentationModel>::insert(*session_, deck);
    return deck.id;
  }

  // Every row of the thread whoever owns it, by position.
  std::vector<ChatHistoryMessageModel> all_rows(const std::string& thread) {
    // Tests call this while Alice's scope is active, so the query gets a nested scope without an
    // owner, which ends on return. Reads under it cover every owner's rows, whereas a delete under
    // such a scope reaches only rows that have no owner.
    core::OwnerScope nobody(std::nullopt, false);
    return Query<ChatHistoryMessageModel>()
        .where_eq("conversation_id", thread)
        .order_by("\"chat_history_messages\".\"position\"")
        .all(*session_);
  }

  ChatHistoryResource deck() const { return presentation_chat_resource(deck_); }

  std::optional<core::db::DbSession> session_;
  std::string alice_, bob_, deck_;
};

// Each turn becomes two rows, the user's and then the assistant's, so three turns fill positions 1
// to 6.
TEST_P(ChatHistorySql, TurnsTakeTheNextPositionsAndKeepTheirToolNames) {
  core::OwnerScope alice(alice_, false);
  const std::string thread = core::new_uuid();
  append_turn(*session_, deck(), thread, "add a slide", "Added.", std::vector<std::string>{});
  // The repeated tool name is deliberate: the list is kept in call order and duplicates are not
  // merged.
  append_turn(*session_, deck(), thread, "  now chart  ", "Done.",
              std::vector<std::string>{"getSlideAtIndex", "updateElement", "getSlideAtIndex"});
  append_turn(*session_, deck(), thread, "thanks", "You're welcome.");

  const auto rows = all_rows(thread);
  ASSERT_EQ(rows.size(), 6u);
  const char* roles[] = {"user", "assistant", "user", "assistant", "user", "assistant"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].position, static_cast<long long>(i + 1));
    EXPECT_EQ(rows[i].role, roles[i]);
    EXPECT_EQ(rows[i].owner_id, alice_);
    EXPECT_EQ(rows[i].presentation_id, deck_);
  }
  EXPECT_EQ(rows[2].content, "  now chart  ");  // stored as given
  EXPECT_TRUE(rows[1].tool_calls.is_null());    // an empty list is no tool use
  EXPECT_EQ(rows[3].tool_calls, Json::parse(R"(["getSlideAtIndex", "updateElement", "getSlideAtIndex"])"));
  EXPECT_TRUE(rows[5].tool_calls.is_null());
  // The reply is stamped one microsecond after the question, so sorting by time gives the same
  // order as sorting by position.
  EXPECT_EQ(rows[1].created_at - rows[0].created_at, std::chrono::microseconds(1));

  const auto plain = load_messages(*session_, deck(), thread);
  ASSERT_EQ(plain.size(), 6u);
  // Index 4 is the user half of the third turn: two turns of two messages come before it.
  EXPECT_EQ(plain[4], (ChatMessage{"user", "thanks"}));
  const auto timed = load_messages_with_meta(*session_, deck(), thread);
  EXPECT_EQ(timed[0].created_at, core::db::format_iso_timestamp(rows[0].created_at));
}

TEST_P(ChatHistorySql, TurnsAppendedAtOnceNeverShareAPosition) {
  const std::string thread = core::new_uuid();
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // The writer number is captured by value, because the loop variable changes while the threads
    // run. Each writer also opens its own session and owner scope instead of sharing the fixture's
    // session.
    writers.emplace_back([&, w] {
      core::OwnerScope alice(alice_, false);
      auto session = core::db::open_session();
      for (int t = 0; t < 5; ++t)
        append_turn(session, deck(), thread, util::concat("u", std::to_string(w)), util::concat("a", std::to_string(t)));
    });
  }
  // All writers must be joined before the rows are counted, and a std::thread destroyed while
  // still joinable would end the process.
  for (auto& w : writers) w.join();
  std::set<long long> positions;
  for (const auto& row : all_rows(thread)) positions.insert(row.position);
  // Four writers with five turns of two rows make 40. A set of 40 shows that no position was used
  // twice, and a highest value of 40 shows that numbering did not run ahead.
  EXPECT_EQ(positions.size(), 40u);
  EXPECT_EQ(*positions.rbegin(), 40);
}

// The two rows of the old turn disappear, and of the five messages given three are kept. Positions
// are handed out after the skipping, so they run 1, 2, 3 without gaps.
TEST_P(ChatHistorySql, ReplacingKeepsOnlyUsableMessagesNumberedFromOne) {
  core::OwnerScope alice(alice_, false);
  const std::string thread = core::new_uuid();
  append_turn(*session_, deck(), thread, "old question", "old answer");
  // Read before the call, so that it is a lower bound for any time the replacement makes up
  // itself.
  const Timestamp before = core::db::get_current_utc_datetime();
  replace_messages(*session_, deck(), thread,
                   std::vector<ChatMessageWithTime>{
                       {"user", "first", "2024-05-01T10:00:00Z"},
                       {"assistant", "   ", std::nullopt},  // blank: skipped
                       {"system", "rules", std::nullopt},    // not a chat role: skipped
                       {"assistant", "second", "2024-05-01 10:00:01.5"},  // no zone: UTC
                       {"user", "third", "not a time"},
                   });
  const auto rows = all_rows(thread);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].content, "first");
  EXPECT_EQ(rows[1].content, "second");
  EXPECT_EQ(rows[2].content, "third");
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].position, static_cast<long long>(i + 1));
  EXPECT_EQ(core::db::format_iso_timestamp(rows[0].created_at), "2024-05-01T10:00:00Z");
  // The fraction is written with six digits when there is one and left out when it is zero, as the
  // row before shows.
  EXPECT_EQ(core::db::format_iso_timestamp(rows[1].created_at), "2024-05-01T10:00:01.500000Z");
  // Without a usable time: the start of the replacement plus its place in the list (4 µs).
  EXPECT_GE(rows[2].created_at, before + std::chrono::microseconds(4));
  // The upper bound is loose so that a slow database does not fail the test, while a wrong date
  // still would.
  EXPECT_LT(rows[2].created_at, before + std::chrono::seconds(60));
}

// The threads are written oldest, middle, newest and expected back in reverse, so the order of
// insertion cannot pass for the order by time.
TEST_P(ChatHistorySql, ThreadsAreListedNewestFirstWithCutPreviews) {
  core::OwnerScope alice(alice_, false);
  const std::string older = core::new_uuid(), newer = core::new_uuid(), exact = core::new_uuid();
  std::string long_reply;
  // Even places are "x" and odd ones the two-byte letter: 101 + 2 * 100 = 301 bytes. A cut counted
  // in bytes would therefore land elsewhere than one counted in characters.
  for (int i = 0; i < 201; ++i) long_reply += i % 2 ? "\xc3\xa9" : "x";  // 201 characters, some of two bytes
  replace_messages(*session_, deck(), older,
                   std::vector<ChatMessageWithTime>{{"user", "q", "2024-01-01T00:00:00Z"},
                                                    {"assistant", "  " + long_reply + "  ", "2024-01-01T00:00:01Z"}});
  replace_messages(*session_, deck(), exact,
                   std::vector<ChatMessageWithTime>{{"user", std::string(200, 'y'), "2024-01-02T00:00:00.5Z"}});
  replace_messages(*session_, deck(), newer,
                   std::vector<ChatMessageWithTime>{{"user", "latest", "2024-01-03T00:00:00Z"}});
  // Another deck's thread is not listed.
  replace_messages(*session_, presentation_chat_resource(make_deck(alice_)), core::new_uuid(),
                   std::vector<ChatMessage>{{"user", "elsewhere"}});

  const auto threads = list_conversations(*session_, deck());
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads[0].conversation_id, newer);
  EXPECT_EQ(threads[0].updated_at, "2024-01-03T00:00:00Z");
  EXPECT_EQ(threads[0].last_message_preview, "latest");
  EXPECT_EQ(threads[1].conversation_id, exact);
  EXPECT_EQ(threads[1].last_message_preview, std::string(200, 'y'));
  EXPECT_EQ(threads[2].conversation_id, older);
  // A thread's time is that of its last message, here the reply one second after the question.
  EXPECT_EQ(threads[2].updated_at, "2024-01-01T00:00:01Z");
  // The outer spaces are trimmed before counting. The 201st character is a one-byte "x", so
  // dropping one byte leaves exactly 200 characters for the ellipsis to follow.
  EXPECT_EQ(threads[2].last_message_preview, long_reply.substr(0, long_reply.size() - 1) + "\u2026");
}

// Alice and Bob use the same deck id and thread id throughout, so the owner is all that separates
// their rows.
TEST_P(ChatHistorySql, EachOwnerSeesAndDeletesOnlyTheirOwnRows) {
  const std::string thread = core::new_uuid();
  {
    core::OwnerScope alice(alice_, false);
    append_turn(*session_, deck(), thread, "mine", "yes");
  }
  {
    core::OwnerScope bob(bob_, false);
    EXPECT_TRUE(load_messages(*session_, deck(), thread).empty());
    EXPECT_TRUE(list_conversations(*session_, deck()).empty());
    // The return value is the number of rows removed, and for rows of another owner that is 0 and
    // not an error.
    EXPECT_EQ(delete_conversation(*session_, deck(), thread), 0);
    // Bob's own import of the same ids leaves Alice's rows alone.
    replace_messages(*session_, deck(), thread, std::vector<ChatMessage>{{"user", "bob's"}});
  }
  {
    core::OwnerScope nobody(std::nullopt, false);
    EXPECT_EQ(delete_conversation(*session_, deck(), thread), 0);  // only ownerless rows
  }
  // Alice's two rows and Bob's one: neither his replacement nor the two deletes took anything from
  // her.
  EXPECT_EQ(all_rows(thread).size(), 3u);
  {
    core::OwnerScope alice(alice_, false);
    EXPECT_EQ(load_messages(*session_, deck(), thread).size(), 2u);
    EXPECT_EQ(delete_conversation(*session_, deck(), thread), 2);
    EXPECT_TRUE(load_messages(*session_, deck(), thread).empty());
  }
  const auto left = all_rows(thread);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].owner_id, bob_);
}

// The two bad resources are the two ways to break the rule: no id at all, and two at once.
TEST_P(ChatHistorySql, AResourceNeedsExactlyOneId) {
  core::OwnerScope alice(alice_, false);
  const std::string thread = core::new_uuid();
  for (const ChatHistoryResource& bad : {ChatHistoryResource{}, ChatHistoryResource{deck_, "template"}}) {
    try {
      load_messages(*session_, bad, thread);
      // Reports the missing exception without leaving the loop, so the second resource is still
      // tried.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Exactly one chat resource id is required.");
    }
  }
  // Malformed ids are refused at both entrances: the deck id when the resource is built, the
  // thread id when a turn is appended.
  EXPECT_THROW(presentation_chat_resource("not-a-uuid"), std::invalid_argument);
  EXPECT_THROW(append_turn(*session_, deck(), "not-a-uuid", "u", "a"), std::invalid_argument);
}

// Cases written with TEST_P run only through an instantiation. The preview test below needs no
// database and is a plain TEST, so it runs once.
QV_INSTANTIATE_ENGINES(ChatHistorySql);

TEST(ChatHistoryPreview, TrimsAndCutsAtTwoHundredCharacters) {
  EXPECT_EQ(conversation_preview("  short \n"), "short");
  EXPECT_EQ(conversation_preview(std::string(200, 'a')), std::string(200, 'a'));
  // The limit applies to the text alone: 200 characters pass unchanged, while 201 become 200 plus
  // the ellipsis, which is 201 characters again.
  EXPECT_EQ(conversation_preview(std::string(201, 'a')), std::string(200, 'a') + "\u2026");
  EXPECT_EQ(conversation_preview(""), "");
}

}  // namespace
}  // namespace qv::chat
