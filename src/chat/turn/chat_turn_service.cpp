/*
 * Runs one chat turn, from the user's message to a stored answer, either returning the reply whole
 * or sending it to a sink as it forms. Both ways first check the request and build the message
 * list, then call the model in rounds: a reply with tool calls has them executed and appended to
 * the list, and a reply without any ends the turn. If the rounds run out, one last call without
 * tools asks for a closing answer. The answer is stored at the end, so a turn whose model call
 * fails in a round stores no exchange.
 */
#include "chat/turn/chat_turn_service.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "ai/calls/content_readers.hpp"
#include "ai/calls/generate_arguments.hpp"
#include "ai/calls/llm_client_factory.hpp"
#include "ai/calls/llm_error_map.hpp"
#include "ai/calls/stream_bridge.hpp"
#include "ai/config/provider_config.hpp"
#include "ai/deck_memory/mem0_presentation_memory_service.hpp"
#include "chat/deck_store/deck_reads.hpp"
#include "chat/turn/attachment_context.hpp"
#include "chat/turn/chat_prompts.hpp"
#include "chat/turn/chat_trace.hpp"
#include "chat/turn/turn_messages.hpp"
#include "core/logging/logging.hpp"
#include "core/streams/sse_stream.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::chat {

namespace {

std::shared_ptr<spdlog::logger> turn_log() { return core::get_logger("chat.turn"); }

// Content without text becomes "", which lets the callers treat missing and empty text alike.
std::string content_text_or_empty(const llm::Content& content) {
  return ai::calls::extract_text(content).value_or("");
}

// The assistant turn that asked for tools: its plain text (if any) and the calls as received.
llm::AssistantMessage tool_request_message(const std::string& text, const std::vector<llm::ToolCall>& calls) {
  llm::AssistantMessage message;
  // The texts field stays unset for a round that has calls but no text, rather than holding an
  // empty string.
  if (!text.empty()) message.texts = std::vector<std::string>{text};
  message.tool_calls = calls;
  return message;
}

llm::ToolResponseMessage tool_response_message(const llm::ToolCall& call, const Json& envelope) {
  // The call's id ties this answer to its request, so it must be the id that the preceding
  // assistant message carries.
  return llm::ToolResponseMessage{call.id, {llm::TextPart{json::dumps_spaced(envelope, false)}}};
}

// One round of tools as the turn's later requests carry it: the assistant's calls in the form
// kept for history, then one answer per call, in the calls' order.
void append_tool_round(std::vector<llm::Message>& messages, const std::string& text,
                       const std::vector<llm::ToolCall>& kept, const std::vector<Json>& envelopes) {
  // The assistant message must come before its answers. `kept` and `envelopes` run in parallel by
  // index, so `envelopes` needs at least as many entries as `kept`.
  messages.push_back(tool_request_message(text, kept));
  for (std::size_t i = 0; i < kept.size(); ++i) messages.push_back(tool_response_message(kept[i], envelopes[i]));
}

std::vector<std::string> tool_names_of(const std::vector<llm::ToolCall>& calls) {
  std::vector<std::string> names;
  for (const auto& call : calls) names.push_back(call.name);
  return names;
}

// Call this from inside a catch block: it maps the exception being handled, and outside a handler
// std::current_exception() is null.
[[noreturn]] void raise_model_failure() { throw ai::calls::handle_llm_client_exceptions(std::current_exception()); }

}  // namespace

// Holds two functions rather than a client and a name, so the configuration is read when a turn
// asks for them. A missing model name becomes "".
ChatModelSource configured_chat_model() {
  return ChatModelSource{[] { return ai::calls::make_configured_llm_client(); },
                         [] { return ai::config::get_model().value_or(""); }};
}

std::vector<llm::Tool> build_chat_llm_tools(const std::vector<llm::FunctionTool>& function_tools) {
  return std::vector<llm::Tool>(function_tools.begin(), function_tools.end());
}

// Walks the results from newest to oldest and returns the first non-blank message of a successful
// call. For "Slide added", then a success with a blank message, then a failure, the reply is
// "Slide added".
std::string limit_fallback_reply(const std::vector<Json>& last_tool_results) {
  for (auto it = last_tool_results.rbegin(); it != last_tool_results.rend(); ++it) {
    if (!it->is_object() || !it->value("ok", false)) continue;
    auto result = it->find("result");
    if (result == it->end() || !result->is_object()) continue;
    auto message = result->find("message");
    if (message == result->end() || !message->is_string()) continue;
    const std::string text = util::utf8::strip(message->get<std::string>());
    if (!text.empty()) return text;
  }
  return CHAT_TOOL_LIMIT_REPLY;
}

// What one turn carries from preparation to storage. `messages` is what the model sees and grows
// with each tool round; `display_message` is the user's side as it is stored, without the
// attachment context written for the model.
struct PresentationChatService::PreparedTurn {
  std::string conversation_id;
  std::vector<llm::Message> messages;
  std::string display_message;
};

// The parameters are moved from, so deck_ has to be built from the members. Members are
// initialised in declaration order, whatever the order here: the class must declare
// presentation_id_ and presentation_type_ before deck_, and deck_ before tools_.
PresentationChatService::PresentationChatService(core::db::DbSession& session, std::string presentation_id,
                                                 std::optional<std::string> conversation_id,
                                                 std::string presentation_type, ChatModelSource model)
    : session_(session),
      presentation_id_(std::move(presentation_id)),
      conversation_id_(std::move(conversation_id)),
      presentation_type_(std::move(presentation_type)),
      model_(std::move(model)),
      conversations_(session),
      deck_(session, presentation_id_, presentation_type_),
      tools_(deck_) {}

PresentationChatService::PreparedTurn PresentationChatService::prepare_turn(
    const std::string& user_message, const std::vector<ChatAttachment>& attachments) {
  // The three checks run before history is loaded or memory is written. A blank message is refused
  // even when there are attachments.
  if (util::utf8::is_blank(user_message)) throw web::HttpError(400, "Message is required");
  const auto presentation = deck_.get_presentation_summary();
  if (!presentation) throw web::HttpError(404, "Presentation not found");
  if (presentation->generation_mode != presentation_type_)
    throw web::HttpError(400, "Presentation type does not match the stored generation mode.");

  const AttachmentContext attachment = build_attachment_context(attachments, user_message, presentation->language);
  std::vector<std::string> names;
  for (const auto& a : attachments) names.push_back(attachment_display_name(a));

  PreparedTurn turn;
  // The id is settled once and kept in the turn, so that loading, memory lookup and storage all
  // use the same conversation.
  turn.conversation_id = ChatConversationStore::ensure_conversation_id(conversation_id_);
  const auto history = conversations_.load_history(presentation_id_, turn.conversation_id);
  std::vector<llm::Message> replay = history_to_model_messages(history);

  // One query, made from the message and the attachment names, drives both memory lookups.
  const std::string query = memory_query(user_message, names);
  const std::string deck_memory = retrieve_context(deck_, query);
  const std::string chat_memory = conversations_.retrieve_semantic_context(presentation_id_, turn.conversation_id, query);
  // Storing comes after the deck lookup, so this turn's attachments do not come back as deck
  // memory. The model gets them through `attachment.context` below.
  if (!attachment.memory_text.empty())
    ai::MEM0_PRESENTATION_MEMORY_SERVICE().store_generation_context(presentation_id_, std::nullopt, std::nullopt,
                                                                    attachment.memory_text, std::nullopt, std::nullopt);

  const std::string model_text = compose_model_user_message(user_message, attachment.context);
  // The order matters to the model: system prompt, then the replayed history, then the new user
  // message last.
  turn.messages.push_back(llm::SystemMessage{build_system_prompt(deck_memory, chat_memory, presentation_type_)});
  for (auto& message : replay) turn.messages.push_back(std::move(message));
  turn.messages.push_back(llm::UserMessage::of_text(model_text));
  turn.display_message = persisted_user_message(user_message, names);
  return turn;
}

ChatTurnResult PresentationChatService::persist_turn(const PreparedTurn& turn, const std::string& answer,
                                                     const std::vector<std::string>& tool_names) {
  // The deck may have been deleted while the model was answering.
  if (!conversations_.append_turn(presentation_id_, turn.conversation_id, util::utf8::strip(turn.display_message),
                                  answer, tool_names))
    throw web::HttpError(404, "Presentation not found");
  // Commits only if a transaction is still open once the turn has been appended.
  if (session_.in_transaction()) session_.commit();
  return ChatTurnResult{turn.conversation_id, answer, tool_names};
}

ChatTurnResult PresentationChatService::generate_reply(const std::string& user_message,
                                                       const std::vector<ChatAttachment>& attachments) {
  // Set before any tool can run, since the tools are given the user's message as their context.
  tools_.set_turn_context(user_message);
  PreparedTurn turn = prepare_turn(user_message, attachments);
  std::unique_ptr<llm::LlmClient> client = model_.make_client();
  const std::string model = model_.model_name();
  const std::vector<llm::Tool> tools = build_chat_llm_tools(tools_.get_tool_definitions());

  std::vector<std::string> tool_names;
  std::vector<Json> last_results;
  // At most MAX_TOOL_ROUNDS calls offer tools; the closing call after the loop comes on top of
  // that.
  for (int round = 1; round <= MAX_TOOL_ROUNDS; ++round) {
    llm::GenerationResult reply;
    try {
      reply = client->generate(ai::calls::get_generate_kwargs(model, turn.messages, std::nullopt, tools));
    } catch (...) {
      raise_model_failure();
    }
    const std::string text = content_text_or_empty(reply.content);
    // A reply without tool calls is the final answer. Empty text is replaced by the fallback so
    // that the stored turn has an answer.
    if (reply.tool_calls.empty())
      return persist_turn(turn, text.empty() ? CHAT_FALLBACK_REPLY : text, tool_names);

    for (const auto& call : reply.tool_calls) tool_names.push_back(call.name);
    // Sized up front because each execution receives a pointer to its own slot; growing the vector
    // inside the loop could leave such a pointer dangling. The filled slots, not the raw calls, go
    // into the later requests.
    std::vector<llm::ToolCall> kept(reply.tool_calls.size());
    // Cleared each round, so the fallback reply after the loop draws on the last round alone.
    last_results.clear();
    for (std::size_t i = 0; i < reply.tool_calls.size(); ++i)
      last_results.push_back(tools_.execute_tool_call(reply.tool_calls[i], &kept[i]));
    append_tool_round(turn.messages, text, kept, last_results);
  }

  turn_log()->warn("Max tool rounds reached in chat flow");
  std::string answer;
  // By now the tools have done their work, so a failure here is logged and the turn still gets
  // stored. This differs from the rounds above, where a model failure ends the turn.
  try {
    answer = content_text_or_empty(client->generate(ai::calls::get_generate_kwargs(model, turn.messages)).content);
  } catch (const std::exception& e) {
    turn_log()->warn("Final no-tool synthesis call failed: {}", e.what());
  }
  if (util::utf8::is_blank(answer)) answer = limit_fallback_reply(last_results);
  return persist_turn(turn, answer, tool_names);
}

// Follows the same course as generate_reply but reports each step to the sink. Exceptions leave
// the function without a complete event, so the caller has to end the stream for those cases.
void PresentationChatService::stream_reply(const std::string& user_message,
                                           const std::vector<ChatAttachment>& attachments, const ChatEventSink& sink,
                                           ai::calls::DisconnectChecker disconnected) {
  auto status = [&](const char* text) { sink(ChatStreamEvent{ChatStreamEvent::Kind::status, text, nullptr, std::nullopt}); };
  auto chunk = [&](const std::string& text) {
    sink(ChatStreamEvent{ChatStreamEvent::Kind::chunk, text, nullptr, std::nullopt});
  };
  auto trace = [&](Json object) {
    sink(ChatStreamEvent{ChatStreamEvent::Kind::trace, {}, std::move(object), std::nullopt});
  };

  // Sent before the request is checked, so a refused request has already produced this one event.
  status(STATUS_READING_DECK_CONTEXT);
  tools_.set_turn_context(user_message);
  PreparedTurn turn = prepare_turn(user_message, attachments);
  std::unique_ptr<llm::LlmClient> client = model_.make_client();
  const std::string model = model_.model_name();
  const std::vector<llm::Tool> tools = build_chat_llm_tools(tools_.get_tool_definitions());

  std::vector<std::string> tool_names;
  std::vector<Json> last_results;
  std::optional<std::string> answer;
  // Setting `answer` ends the loop; leaving it unset after the last round leads to the closing
  // call.
  for (int round = 1; round <= MAX_TOOL_ROUNDS && !answer; ++round) {
    std::string streamed;
    std::vector<std::string> thinking;
    std::optional<llm::CompletionEvent> completion;
    try {
      auto events = ai::calls::stream_generate_events(*client, disconnected,
                                                      ai::calls::get_generate_kwargs(model, turn.messages, std::nullopt, tools));
      while (auto event = events.next()) {
        if (const auto* content = std::get_if<llm::ContentEvent>(&*event)) {
          if (content->chunk.empty()) continue;
          streamed += content->chunk;
          // Text goes out before it is known whether tool calls follow. Words sent in a tool round
          // therefore reach the client but are not part of the stored answer, which is the final
          // text alone.
          chunk(content->chunk);
        } else if (const auto* thought = std::get_if<llm::ThinkingEvent>(&*event)) {
          thinking.push_back(thought->chunk);
        } else if (auto* done = std::get_if<llm::CompletionEvent>(&*event)) {
          completion = std::move(*done);
        }
      }
    } catch (const core::SseCancelled&) {
      // Cancellation must be caught ahead of the general handler, which would otherwise turn it
      // into a model failure.
      throw;
    } catch (...) {
      raise_model_failure();
    }

    if (std::string note = model_note(thinking); !note.empty()) trace(model_note_trace(round, note));

    // A stream that ends without a completion event is handled as a plain answer made of the text
    // streamed so far.
    if (completion && !completion->tool_calls.empty()) {
      const auto& calls = completion->tool_calls;
      const auto names = tool_names_of(calls);
      tool_names.insert(tool_names.end(), names.begin(), names.end());
      trace(tool_plan_trace(round, names));
      std::string text = content_text_or_empty(completion->content);
      // For the history the completion's own text is preferred, and the streamed pieces stand in
      // when it has none.
      if (text.empty()) text = streamed;
      std::vector<llm::ToolCall> kept(calls.size());
      last_results.clear();
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        // The start trace goes out before the call runs and the end trace right after it, so each
        // pair closes before the next call begins.
        trace(tool_call_start_trace(round, call.name, call.arguments));
        Json envelope = tools_.execute_tool_call(call, &kept[i]);
        trace(tool_call_end_trace(round, call.name, envelope));
        // The envelope is moved last because the end trace still reads it.
        last_results.push_back(std::move(envelope));
      }
      append_tool_round(turn.messages, text, kept, last_results);
      continue;
    }

    // Here the streamed text comes first, so the stored answer matches what the client was shown.
    std::string text = streamed;
    if (text.empty() && completion) text = content_text_or_empty(completion->content);
    if (text.empty()) text = CHAT_FALLBACK_REPLY;
    // Sent only if nothing was streamed; otherwise the client would receive the same answer twice.
    if (streamed.empty()) chunk(text);
    answer = std::move(text);
  }

  if (!answer) {
    turn_log()->warn("Max tool rounds reached in chat stream flow");
    trace(limit_trace());
    status(STATUS_FINALIZING_RESPONSE);
    std::string text;
    try {
      // This call is not streamed and offers no tools, so its text reaches the client as a single
      // chunk.
      text = content_text_or_empty(client->generate(ai::calls::get_generate_kwargs(model, turn.messages)).content);
    } catch (const std::exception& e) {
      turn_log()->warn("Final no-tool synthesis call failed: {}", e.what());
    }
    if (util::utf8::is_blank(text)) text = limit_fallback_reply(last_results);
    chunk(text);
    answer = std::move(text);
  }

  // Storage precedes the complete event, so a client that receives it knows the turn was saved. If
  // the deck is gone, persist_turn throws and no complete event is sent.
  status(STATUS_SAVING_CHAT);
  ChatTurnResult result = persist_turn(turn, *answer, tool_names);
  sink(ChatStreamEvent{ChatStreamEvent::Kind::complete, {}, nullptr, std::move(result)});
}

}  // namespace qv::chat
