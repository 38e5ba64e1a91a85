/*
 * Writes chat turns as tagged texts into the shared semantic memory, and turns its answers back
 * into messages or into context for a query. chat_turn_memory_text writes the line prefixes that
 * chat_turns_from_memory_answer looks for, so the two must change together. Storing, searching and
 * loading each take a client and a thread scope, then go through run_shared_mem0_operation. A
 * MemoryRuntimeExit clears runtime_enabled_, after which client() gives null and later calls do
 * nothing; another std::exception is logged and costs only the call it came from.
 */
#include "chat/history/chat_memory_store.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "ai/deck_memory/chat_thread_scopes.hpp"
#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "core/logging/logging.hpp"
#include "memory/memory_settings.hpp"
#include "memory/shared_memory_client.hpp"
#include "util/type_name.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

using core::db::Timestamp;

namespace {

std::shared_ptr<spdlog::logger> chat_memory_logger() { return core::get_logger("quorvalen.chat_memory"); }

// The value of the last line that begins with `key`, trimmed.
std::optional<std::string> last_line_value(std::string_view text, std::string_view key) {
  std::optional<std::string> value;
  size_t start = 0;
  // With <= an empty last line is looked at too, and the loop still ends: for "user=" end is 5, so
  // start becomes 6, past the size of 5.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, key.size()) == key) value = util::utf8::strip(line.substr(key.size()));
    start = end + 1;
  }
  return value;
}

// A value that is not a string or does not parse counts as no time, so the caller moves on to its
// next key.
std::optional<Timestamp> readable_time(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return core::db::parse_timestamp(util::utf8::strip(value.get_ref<const std::string&>()));
}

// Turns stay whole until they are sorted and cut to the limit, so the limit counts turns and never
// parts a question from its answer.
struct RememberedTurn {
  std::string user;
  std::string assistant;
  Timestamp at;
};

}  // namespace

std::string chat_turn_memory_text(std::string_view user_message, std::string_view assistant_message,
                                  Timestamp created_at) {
  std::string text = std::string(CHAT_TURN_TAG) + "\nturn_created_at=" + core::db::format_iso_timestamp(created_at);
  // Collapsing also removes line feeds inside a message. Without it, a message with a line
  // starting "assistant=" would be read back as the answer, since the reader takes the last line
  // with that prefix.
  const std::string user = util::utf8::collapse_whitespace(user_message);
  const std::string assistant = util::utf8::collapse_whitespace(assistant_message);
  if (!user.empty()) text += "\nuser=" + user;
  if (!assistant.empty()) text += "\nassistant=" + assistant;
  return ai::cut_memory_text(text);
}

std::vector<ChatMessage> chat_turns_from_memory_answer(const Json& answer, int max_turns) {
  std::vector<RememberedTurn> turns;
  const Json* items = ai::memory_answer_items(answer);
  if (!items) return {};
  for (size_t place = 0; place < items->size(); ++place) {
    const Json& item = (*items)[place];
    if (!item.is_object()) continue;
    // Wrapped in an array of its own, so the text found belongs to this item and can be paired
    // with the item's time fields below.
    const auto texts = ai::memory_texts_from_answer(Json::array({item}));
    if (texts.empty() || texts.front().find(CHAT_TURN_TAG) == std::string::npos) continue;
    const std::string& text = texts.front();
    RememberedTurn turn;
    turn.user = last_line_value(text, "user=").value_or("");
    turn.assistant = last_line_value(text, "assistant=").value_or("");
    if (turn.user.empty() && turn.assistant.empty()) continue;
    std::optional<Timestamp> at;
    // The time in the text is preferred; the item's own fields are tried, in this order, only when
    // it is absent or unreadable.
    if (auto own = last_line_value(text, "turn_created_at=")) at = core::db::parse_timestamp(*own);
    for (const char* key : {"created_at", "updated_at", "event_at"}) {
      if (at) break;
      if (auto it = item.find(key); it != item.end()) at = readable_time(*it);
    }
    // Without a readable time the place in the answer stands in, as seconds after the clock's
    // epoch: place 3 becomes epoch plus 3 seconds. Such turns keep their order among themselves,
    // sort ahead of present-day ones and are the first to go when the limit applies.
    turn.at = at ? *at : Timestamp(std::chrono::seconds(static_cast<long long>(place)));
    turns.push_back(std::move(turn));
  }
  std::stable_sort(turns.begin(), turns.end(),
                   [](const RememberedTurn& a, const RememberedTurn& b) { return a.at < b.at; });
  // A limit of zero or less counts as 1. With 25 turns and a limit of 20, first is 5, so the five
  // oldest are dropped.
  const size_t keep = static_cast<size_t>(std::max(1, max_turns));
  const size_t first = turns.size() > keep ? turns.size() - keep : 0;
  std::vector<ChatMessage> messages;
  for (size_t i = first; i < turns.size(); ++i) {
    if (!turns[i].user.empty()) messages.push_back({std::string(CHAT_ROLE_USER), turns[i].user});
    if (!turns[i].assistant.empty()) messages.push_back({std::string(CHAT_ROLE_ASSISTANT), turns[i].assistant});
  }
  return messages;
}

// The settings are read once, here, so a change to them does not reach a store that is already
// built.
ChatMemoryStore::ChatMemoryStore()
    : enabled_(memory::memory_bool_setting("MEM0_ENABLED", true)),
      top_k_(memory::memory_int_setting("MEM0_TOP_K", 8)),
      max_context_chars_(memory::memory_int_setting("MEM0_MAX_CONTEXT_CHARS", 6000)),
      max_stored_turns_(memory::memory_int_setting("CHAT_MAX_STORED_TURNS", 20)),
      namespace_prefix_(ai::chat_memory_namespace_prefix()) {}

std::optional<std::string> ChatMemoryStore::thread_scope(std::string_view presentation_id,
                                                         std::string_view conversation_id) const {
  return ai::chat_thread_scope(namespace_prefix_, presentation_id, conversation_id);
}

std::shared_ptr<memory::MemoryStore> ChatMemoryStore::client() const {
  // Both switches are tested first, so the shared client is not asked for while memory is off.
  if (!enabled_ || !runtime_enabled_.load()) return nullptr;
  return memory::get_shared_mem0_client();
}

void ChatMemoryStore::switch_off(const char* operation, const std::exception& error) {
  // Nothing sets this flag back to true. Calls that already hold a client carry on with it; only
  // later ones see the switch.
  runtime_enabled_.store(false);
  chat_memory_logger()->error("Chat memory is disabled for this process: the memory runtime failed while {}: {}: {}",
                              operation, util::exception_type_name(error), error.what());
}

void ChatMemoryStore::store_chat_turn(std::string_view presentation_id, std::string_view conversation_id,
                                      std::string_view user_message, std::string_view assistant_message) {
  const auto store = client();
  if (!store) return;
  if (util::utf8::is_blank(user_message) && util::utf8::is_blank(assistant_message)) return;
  const auto scope = thread_scope(presentation_id, conversation_id);
  if (!scope) return;
  const std::string text = chat_turn_memory_text(user_message, assistant_message, core::db::get_current_utc_datetime());
  // Both sides of the turn travel as one message. With infer off, mem0 stores the text as given
  // instead of facts drawn from it, and load_history needs the tag and line prefixes intact.
  const Json messages = Json::array({Json{{"role", "user"}, {"content", text}}});
  try {
    memory::run_shared_mem0_operation([&] { return store->add(messages, *scope, /*infer=*/false); });
  } catch (const memory::MemoryRuntimeExit& e) {
    // This handler must stay ahead of the std::exception one, which would otherwise catch the same
    // error and leave memory switched on.
    switch_off("storing a chat turn", e);
  } catch (const std::exception& e) {
    chat_memory_logger()->warn("Could not store a chat turn in memory (presentation {}, conversation {}): {}: {}",
                               presentation_id, conversation_id, util::exception_type_name(e), e.what());
  }
}

std::string ChatMemoryStore::retrieve_context(std::string_view presentation_id, std::string_view conversation_id,
                                              std::string_view query) {
  const std::string trimmed = util::utf8::strip(query);
  if (trimmed.empty()) return "";
  const auto store = client();
  const auto scope = thread_scope(presentation_id, conversation_id);
  if (!store || !scope) return "";
  Json answer;
  try {
    answer = memory::run_shared_mem0_operation([&] { return store->search(trimmed, *scope, top_k_); });
  } catch (const memory::MemoryRuntimeExit& e) {
    switch_off("searching chat memory", e);
    return "";
  } catch (const std::exception& e) {
    chat_memory_logger()->warn("Could not search chat memory (presentation {}, conversation {}): {}: {}",
                               presentation_id, conversation_id, util::exception_type_name(e), e.what());
    return "";
  }
  std::string joined;
  for (const auto& text : ai::memory_texts_from_answer(answer)) {
    if (!joined.empty()) joined += "\n\n";
    // The texts go in as stored, with their tag and time lines still in them.
    joined += text;
  }
  return ai::cut_memory_text(joined, static_cast<std::size_t>(max_context_chars_));
}

std::vector<ChatMessage> ChatMemoryStore::load_history(std::string_view presentation_id,
                                                       std::string_view conversation_id) {
  const auto store = client();
  const auto scope = thread_scope(presentation_id, conversation_id);
  if (!store || !scope) return {};
  // Asks for more than is kept, because some items may hold no turn and the latest are picked only
  // after sorting. A setting of 20 asks for 80, and 2 asks for the minimum of 10. The product is
  // formed in long long, so a large setting is capped at INT_MAX rather than overflowing.
  const int limit = static_cast<int>(std::min<long long>(INT_MAX, std::max<long long>(10, 4LL * max_stored_turns_)));
  try {
    const Json answer = memory::run_shared_mem0_operation([&] { return store->get_all(*scope, limit); });
    return chat_turns_from_memory_answer(answer, max_stored_turns_);
  } catch (const memory::MemoryRuntimeExit& e) {
    switch_off("loading chat history", e);
  } catch (const std::exception& e) {
    chat_memory_logger()->warn("Could not load chat history from memory (presentation {}, conversation {}): {}: {}",
                               presentation_id, conversation_id, util::exception_type_name(e), e.what());
  }
  // Reached after either failure, so the caller sees the same empty result as for a thread with
  // nothing remembered.
  return {};
}

ChatMemoryStore& CHAT_MEMORY_STORE() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static ChatMemoryStore store;
  return store;
}

}  // namespace qv::chat
