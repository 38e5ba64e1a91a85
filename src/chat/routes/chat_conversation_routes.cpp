/*
 * Lists a deck's chat threads, reads one thread and deletes one. Each handler first parses the
 * query string into a record, then opens its own session and passes both on to the function that
 * does the work. Those functions turn the deck id into a chat resource and query by it. Reading
 * can also write: a thread found only in the chat memory is copied to SQL and committed before it
 * is answered.
 */
#include "chat/routes/chat_conversation_routes.hpp"

#include <nlohmann/json.hpp>

#include "chat/history/chat_conversation_store.hpp"
#include "chat/history/chat_history_sql.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "core/db/table.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::chat {

namespace {

// The query string as a record; a missing or malformed id is refused with 422 before any read.
template <class Query>
Query read_chat_route_query(const web::Request& request) {
  Json raw = Json::object();
  // Every parameter is copied as it came; which ones are required and what form they must have is
  // left to the record's description.
  for (const auto& [name, value] : request.query_params) raw[name] = value;
  try {
    return records::parse<Query>(raw);
  } catch (const records::ValidationError& e) {
    // Must not return: the function has no value to give after the catch.
    web::raise_validation(e, "query");
  }
}

// Keeps the order of the rows it is given; no rows give an empty list, which is a valid history.
std::vector<ChatHistoryMessageItem> history_items(const std::vector<ChatMessageWithTime>& messages) {
  std::vector<ChatHistoryMessageItem> items;
  items.reserve(messages.size());
  for (const auto& m : messages) items.push_back({m.role, m.content, m.created_at});
  return items;
}

web::Response list_conversations_route(web::Request& request) {
  const auto query = read_chat_route_query<ChatConversationsQuery>(request);
  auto session = core::db::open_session();
  return web::Response::json(200, records::dump(list_chat_conversations(session, query.presentation_id)));
}

web::Response chat_history_route(web::Request& request) {
  const auto query = read_chat_route_query<ChatThreadQuery>(request);
  auto session = core::db::open_session();
  return web::Response::json(200,
                             records::dump(get_chat_history(session, query.presentation_id, query.conversation_id)));
}

web::Response delete_conversation_route(web::Request& request) {
  const auto query = read_chat_route_query<ChatThreadQuery>(request);
  auto session = core::db::open_session();
  // Commits by itself, so the 204 goes out only once the deletion has been committed.
  delete_chat_conversation(session, query.presentation_id, query.conversation_id);
  return web::Response::empty(204);
}

// Documentation only. The value itself is checked in read_chat_route_query, through the record's
// field check.
web::QueryParamDoc uuid_query_param(const char* name) {
  return {name, Json{{"type", "string"}, {"format", "uuid"}, {"title", records::field_title(name)}}, true, ""};
}

// The status stays 200 unless given; the delete route passes 204 with a null schema, as its answer
// has no body.
web::RouteDoc chat_route_doc(std::string summary, Json response_schema, std::vector<web::QueryParamDoc> params,
                             int status = 200) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.response_schema = std::move(response_schema);
  d.success_status = status;
  d.query_params = std::move(params);
  return d;
}

}  // namespace

std::vector<ChatConversationListItem> list_chat_conversations(core::db::DbSession& session,
                                                              std::string_view presentation_id) {
  std::vector<ChatConversationListItem> items;
  // The strings are moved out of each summary, so a summary must not be read after its item is
  // built. The order is the one list_conversations returns.
  for (auto& summary : list_conversations(session, presentation_chat_resource(presentation_id)))
    items.push_back({std::move(summary.conversation_id), std::move(summary.updated_at),
                     std::move(summary.last_message_preview)});
  return items;
}

ChatHistoryResponse get_chat_history(core::db::DbSession& session, std::string_view presentation_id,
                                     std::string_view conversation_id, ChatMemoryStore* memory) {
  const auto resource = presentation_chat_resource(presentation_id);
  auto messages = load_messages_with_meta(session, resource, conversation_id);
  // Only a deck the owner can see may have its thread read back from memory: the memory scope
  // is keyed by ids alone, so without this check anyone could read anyone's thread by its ids.
  if (messages.empty() && core::db::row_exists<core::db::PresentationModel>(session, *resource.presentation_id)) {
    ChatConversationStore store(session, memory);
    // The loaded history is only tested for being empty. The answer is built from the SQL rows,
    // read again after the commit, so the first read of a thread restored from memory takes the
    // same form, times included, as later reads.
    if (!store.load_history(*resource.presentation_id, conversation_id).empty()) {
      session.commit();
      messages = load_messages_with_meta(session, resource, conversation_id);
    }
  }
  ChatHistoryResponse response;
  response.presentation_id = *resource.presentation_id;
  // Answers with the ids as the resource and the store hold them, even when the thread has no
  // messages.
  response.conversation_id = ChatConversationStore::ensure_conversation_id(std::string(conversation_id));
  response.messages = history_items(messages);
  return response;
}

void delete_chat_conversation(core::db::DbSession& session, std::string_view presentation_id,
                              std::string_view conversation_id) {
  delete_conversation(session, presentation_chat_resource(presentation_id), conversation_id);
  // Commits the whole session, so other pending work of a caller that shares it is committed too.
  session.commit();
}

// The parameter lists serve the docs alone. The handlers parse ChatConversationsQuery and
// ChatThreadQuery instead, so a field added to either record has to be added here by hand.
void register_chat_conversation_routes(web::Router& router) {
  router.get("/conversations", list_conversations_route,
             chat_route_doc("List Chat Conversations", records::json_schema<std::vector<ChatConversationListItem>>(),
                            {uuid_query_param("presentation_id")}));
  router.get("/history", chat_history_route,
             chat_route_doc("Get Chat History", records::json_schema<ChatHistoryResponse>(),
                            {uuid_query_param("presentation_id"), uuid_query_param("conversation_id")}));
  router.del("/conversation", delete_conversation_route,
             chat_route_doc("Delete Chat Conversation", nullptr,
                            {uuid_query_param("presentation_id"), uuid_query_param("conversation_id")}, 204));
}

}  // namespace qv::chat
