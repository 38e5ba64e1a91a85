#pragma once
// One chat turn about one deck. The service checks the request against the stored deck, turns
// attached documents into context, builds the model's messages (system prompt with the deck and
// chat memory, the stored thread, the new message), lets the model call the chat tools in up to
// MAX_TOOL_ROUNDS rounds until it answers in plain text, and stores the turn in the thread.
//
// Deck edits commit as each tool runs; the chat rows are stored only when the turn finishes, so
// a failed turn leaves no rows (its edits stay). Model failures become HTTP errors with a safe
// detail. One service is made per request; it keeps nothing across requests.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/calls/disconnect_checker.hpp"
#include "chat/deck_store/deck_store.hpp"
#include "chat/history/chat_conversation_store.hpp"
#include "chat/tools/chat_tools.hpp"
#include "chat/turn/chat_attachment.hpp"
#include "core/db/session.hpp"
#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"

namespace qv::chat {

inline constexpr int MAX_TOOL_ROUNDS = 40;
inline constexpr const char* CHAT_FALLBACK_REPLY = "I could not generate a response for that request.";
inline constexpr const char* CHAT_TOOL_LIMIT_REPLY =
    "I completed several tool operations but could not finalize the response within the tool limit. Please ask a "
    "follow-up and I will continue.";

inline constexpr const char* STATUS_READING_DECK_CONTEXT = "Reading deck context";
inline constexpr const char* STATUS_FINALIZING_RESPONSE = "Finalizing response";
inline constexpr const char* STATUS_SAVING_CHAT = "Saving chat";

struct ChatTurnResult {
  std::string conversation_id;
  std::string response_text;
  std::vector<std::string> tool_calls;  // every call of every round, in order, repeats kept
};

// One event of a streamed turn: a status text, a chunk of answer text, a trace object, or the
// finished turn (always last).
struct ChatStreamEvent {
  enum class Kind { status, chunk, trace, complete };
  Kind kind;
  std::string text;  // status and chunk
  Json trace;        // trace
  std::optional<ChatTurnResult> result;  // complete
};
using ChatEventSink = std::function<void(const ChatStreamEvent&)>;

// Where the turn gets its model: the configured provider and model by default; tests and
// benchmarks put their own here.
struct ChatModelSource {
  std::function<std::unique_ptr<llm::LlmClient>()> make_client;
  std::function<std::string()> model_name;
};
ChatModelSource configured_chat_model();

// The chat never offers the provider's web search: a copy of the function tools, unchanged.
std::vector<llm::Tool> build_chat_llm_tools(const std::vector<llm::FunctionTool>& function_tools);

class PresentationChatService {
 public:
  // Touches no data. `presentation_type` "smart" or "standard". Throws std::invalid_argument
  // when `presentation_id` is not a UUID.
  PresentationChatService(core::db::DbSession& session, std::string presentation_id,
                          std::optional<std::string> conversation_id, std::string presentation_type = "standard",
                          ChatModelSource model = configured_chat_model());

  // The finished, stored turn. Raises web::HttpError for request errors and model failures.
  ChatTurnResult generate_reply(const std::string& user_message, const std::vector<ChatAttachment>& attachments);

  // The same turn as events handed to `sink`, the last one `complete`. Failures are raised after
  // the events already sent. `disconnected` stops a streamed model call once the client left.
  void stream_reply(const std::string& user_message, const std::vector<ChatAttachment>& attachments,
                    const ChatEventSink& sink, ai::calls::DisconnectChecker disconnected = nullptr);

 private:
  struct PreparedTurn;
  PreparedTurn prepare_turn(const std::string& user_message, const std::vector<ChatAttachment>& attachments);
  ChatTurnResult persist_turn(const PreparedTurn& turn, const std::string& answer,
                              const std::vector<std::string>& tool_names);

  core::db::DbSession& session_;
  std::string presentation_id_;
  std::optional<std::string> conversation_id_;
  std::string presentation_type_;
  ChatModelSource model_;
  ChatConversationStore conversations_;
  PresentationContextStore deck_;
  ChatTools tools_;
};

// The answer after the tool limit: the newest successful result message of the last round,
// else the limit reply.
std::string limit_fallback_reply(const std::vector<Json>& last_tool_results);

}  // namespace qv::chat
