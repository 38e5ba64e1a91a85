#pragma once
// The conversation routes of the chat (under CHAT_ROUTER, "/api/v1/ppt/chat"): a deck's threads,
// one thread's messages, and the deletion of one thread. None of them answers 404: a deck or
// thread that does not exist, or that belongs to someone else, gives an empty list, an empty
// history or 204, so a caller learns nothing about other owners' decks.
#include <string_view>
#include <vector>

#include "chat/routes/chat_conversation_records.hpp"

namespace qv::web {
class Router;
}
namespace qv::core::db {
class DbSession;
}

namespace qv::chat {

class ChatMemoryStore;

// GET /conversations: the deck's threads, newest first.
std::vector<ChatConversationListItem> list_chat_conversations(core::db::DbSession& session,
                                                              std::string_view presentation_id);

// GET /history: the thread's messages. A thread without SQL rows on a deck the owner can see is
// read from the chat memory (`memory`, default CHAT_MEMORY_STORE()) and stored in SQL.
ChatHistoryResponse get_chat_history(core::db::DbSession& session, std::string_view presentation_id,
                                     std::string_view conversation_id, ChatMemoryStore* memory = nullptr);

// DELETE /conversation: removes the current owner's rows of the thread (not its chat memory).
void delete_chat_conversation(core::db::DbSession& session, std::string_view presentation_id,
                              std::string_view conversation_id);

// Adds the three routes to `router`.
void register_chat_conversation_routes(web::Router& router);

}  // namespace qv::chat
