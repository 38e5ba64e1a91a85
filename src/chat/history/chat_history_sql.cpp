#include "chat/history/chat_history_sql.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/models/template_models.hpp"
#include "core/db/session.hpp"
#include "core/db/table.hpp"
#include "core/owner/owner_context.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

using core::db::ChatHistoryMessageModel;
using core::db::DbSession;
using core::db::Query;
using core::db::Table;
using core::db::Timestamp;

namespace {

constexpr const char* kHistoryPositionDesc = "\"chat_history_messages\".\"position\" DESC";
constexpr const char* kHistoryPositionAsc = "\"chat_history_messages\".\"position\" ASC";
constexpr const char* kHistoryNewestFirst =
    "\"chat_history_messages\".\"created_at\" DESC, \"chat_history_messages\".\"position\" DESC";

// Appends and replacements read the thread and then write it. Within the process they take turns,
// so two turns of one thread never take the same positions and two imports of one thread never
// both land. A caller that already holds a transaction is not made to wait here: on SQLite that
// transaction already excludes every other writer, and waiting for this lock while holding the
// write lock could deadlock against a holder of this lock who waits for the write lock.
std::mutex& chat_history_write_lock() {
  static std::mutex lock;
  return lock;
}

// Runs `write` in the caller's transaction when there is one, else in one of its own (under the
// write lock), so its statements are stored together or not at all.
template <class F>
void run_history_write(DbSession& session, F&& write) {
  if (session.in_transaction()) {
    write();
    return;
  }
  std::lock_guard guard(chat_history_write_lock());
  core::db::Transaction tx(session);
  write();
  tx.commit();
}

std::string checked_conversation_id(std::string_view conversation_id) {
  auto id = core::parse_uuid(conversation_id);
  if (!id) throw std::invalid_argument("conversation id is not a UUID");
  return *id;
}

void check_resource(const ChatHistoryResource& resource) {
  if (resource.presentation_id.has_value() == resource.template_v2_id.has_value())
    throw std::invalid_argument("Exactly one chat resource id is required.");
}

// The rows of the resource (owner scoped), optionally of one thread.
// The rows of the resource, read by `query` (every column by default).
template <class RowQuery = Query<ChatHistoryMessageModel>>
RowQuery resource_rows(const ChatHistoryResource& resource, RowQuery query = {}) {
  check_resource(resource);
  if (resource.presentation_id) query.where_eq("presentation_id", *resource.presentation_id);
  else query.where_eq("template_v2_id", *resource.template_v2_id);
  return query;
}

Query<ChatHistoryMessageModel> thread_rows(const ChatHistoryResource& resource, std::string_view conversation_id) {
  auto query = resource_rows(resource);
  query.where_eq("conversation_id", checked_conversation_id(conversation_id));
  return query;
}

// The thread condition of a delete, with the columns written out (deletes take a Where).
core::db::Where thread_condition(const ChatHistoryResource& resource, std::string_view conversation_id) {
  check_resource(resource);
  core::db::Where where;
  if (resource.presentation_id) {
    where.condition = "\"chat_history_messages\".\"presentation_id\" = ?";
    where.params.push_back(core::db::uuid_param(*resource.presentation_id));
  } else {
    where.condition = "\"chat_history_messages\".\"template_v2_id\" = ?";
    where.params.push_back(core::db::Param(*resource.template_v2_id));
  }
  where.condition += " AND \"chat_history_messages\".\"conversation_id\" = ?";
  where.params.push_back(core::db::uuid_param(checked_conversation_id(conversation_id)));
  return where;
}

// The current owner's rows only; with no owner in context, the rows without one.
core::db::OwnerCondition own_rows_condition() {
  return core::db::OwnerCondition::exactly(core::get_current_owner_id());
}

long long delete_thread_rows(DbSession& session, const ChatHistoryResource& resource,
                             std::string_view conversation_id) {
  return Table<ChatHistoryMessageModel>::delete_where(session, own_rows_condition(),
                                                      thread_condition(resource, conversation_id));
}

ChatHistoryMessageModel new_history_row(const ChatHistoryResource& resource, const std::string& conversation_id,
                                        long long position, std::string_view role, std::string_view content,
                                        Timestamp created_at) {
  ChatHistoryMessageModel row;
  row.presentation_id = resource.presentation_id;
  row.template_v2_id = resource.template_v2_id;
  row.conversation_id = conversation_id;
  row.position = position;
  row.role = std::string(role);
  row.content = std::string(content);
  row.created_at = created_at;
  row.tool_calls = nullptr;
  return row;
}

bool is_chat_role(std::string_view role) { return role == CHAT_ROLE_USER || role == CHAT_ROLE_ASSISTANT; }

}  // namespace

ChatHistoryResource presentation_chat_resource(std::string_view presentation_id) {
  auto id = core::parse_uuid(presentation_id);
  if (!id) throw std::invalid_argument("presentation id is not a UUID");
  return ChatHistoryResource{std::move(*id), std::nullopt};
}

std::string serialize_created_at(Timestamp created_at) { return core::db::format_iso_timestamp(created_at); }

std::string conversation_preview(std::string_view content) {
  std::string text = util::utf8::strip(content);
  if (util::utf8::code_point_count(text) <= CHAT_PREVIEW_MAX_CHARS) return text;
  return util::utf8::prefix(text, CHAT_PREVIEW_MAX_CHARS) + "\u2026";
}

std::vector<ChatMessageWithTime> load_messages_with_meta(DbSession& session, const ChatHistoryResource& resource,
                                                         std::string_view conversation_id) {
  std::vector<ChatMessageWithTime> out;
  for (auto& row : thread_rows(resource, conversation_id).order_by(kHistoryPositionAsc).all(session))
    out.push_back({std::move(row.role), std::move(row.content), serialize_created_at(row.created_at)});
  return out;
}

std::vector<ChatMessage> load_messages(DbSession& session, const ChatHistoryResource& resource,
                                       std::string_view conversation_id) {
  std::vector<ChatMessage> out;
  for (auto& row : thread_rows(resource, conversation_id).order_by(kHistoryPositionAsc).all(session))
    out.push_back({std::move(row.role), std::move(row.content)});
  return out;
}

void replace_messages(DbSession& session, const ChatHistoryResource& resource, std::string_view conversation_id,
                      const std::vector<ChatMessageWithTime>& messages) {
  const std::string thread = checked_conversation_id(conversation_id);
  check_resource(resource);
  const Timestamp started = core::db::get_current_utc_datetime();
  run_history_write(session, [&] {
    delete_thread_rows(session, resource, thread);
    long long position = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
      const auto& message = messages[i];
      if (!is_chat_role(message.role) || util::utf8::is_blank(message.content)) continue;
      std::optional<Timestamp> own_time;
      if (message.created_at) own_time = core::db::parse_timestamp(util::utf8::strip(*message.created_at));
      const Timestamp at = own_time ? *own_time : started + std::chrono::microseconds(static_cast<long long>(i));
      auto row = new_history_row(resource, thread, ++position, message.role, message.content, at);
      Table<ChatHistoryMessageModel>::insert(session, row);
    }
  });
}

void replace_messages(DbSession& session, const ChatHistoryResource& resource, std::string_view conversation_id,
                      const std::vector<ChatMessage>& messages) {
  std::vector<ChatMessageWithTime> timed;
  timed.reserve(messages.size());
  for (const auto& m : messages) timed.push_back({m.role, m.content, std::nullopt});
  replace_messages(session, resource, conversation_id, timed);
}

long long delete_conversation(DbSession& session, const ChatHistoryResource& resource,
                              std::string_view conversation_id) {
  long long deleted = 0;
  run_history_write(session, [&] { deleted = delete_thread_rows(session, resource, conversation_id); });
  return deleted;
}

void append_turn(DbSession& session, const ChatHistoryResource& resource, std::string_view conversation_id,
                 std::string_view user_message, std::string_view assistant_message,
                 const std::optional<std::vector<std::string>>& tool_names) {
  const std::string thread = checked_conversation_id(conversation_id);
  check_resource(resource);
  run_history_write(session, [&] {
    const auto last = thread_rows(resource, thread).order_by(kHistoryPositionDesc).first(session);
    const long long next = (last ? last->position : 0) + 1;
    const Timestamp now = core::db::get_current_utc_datetime();
    auto user_row = new_history_row(resource, thread, next, CHAT_ROLE_USER, user_message, now);
    Table<ChatHistoryMessageModel>::insert(session, user_row);
    auto assistant_row = new_history_row(resource, thread, next + 1, CHAT_ROLE_ASSISTANT, assistant_message,
                                         now + std::chrono::microseconds(1));
    if (tool_names && !tool_names->empty()) assistant_row.tool_calls = Json(*tool_names);
    Table<ChatHistoryMessageModel>::insert(session, assistant_row);
  });
}

std::vector<ChatConversationSummary> list_conversations(DbSession& session, const ChatHistoryResource& resource) {
  struct Found {
    ChatConversationSummary summary;
    Timestamp newest;
  };
  std::vector<Found> found;
  std::unordered_set<std::string> seen;
  // Newest row first: the first row met for a thread is its newest message. A summary shows no
  // tool calls, so they are not read.
  auto rows = resource_rows(resource, core::db::ColumnSubsetQuery<ChatHistoryMessageModel>(
                                          {"id", "conversation_id", "content", "created_at"}));
  for (auto& row : rows.order_by(kHistoryNewestFirst).all(session)) {
    if (!seen.insert(row.conversation_id).second) continue;
    found.push_back({{row.conversation_id, serialize_created_at(row.created_at), conversation_preview(row.content)},
                     row.created_at});
  }
  // Ordered by the time itself rather than its text: the ISO text leaves out a zero fraction,
  // which would sort "12:00:00Z" after "12:00:00.5Z".
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.newest > b.newest; });
  std::vector<ChatConversationSummary> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.summary));
  return out;
}

}  // namespace qv::chat
