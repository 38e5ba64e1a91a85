#pragma once
// The chat's tool set for one deck: the declarations the model is offered, and the dispatcher
// that runs one of the model's tool calls. A call always ends in one result envelope and never
// raises into the turn, so a failing tool becomes something the model can read and correct:
//
//   success {ok: true, tool, result, [repair: {applied: true, notes}]}
//   failure {ok: false, tool, error, repair: {attempted, notes}, recovery}
//
// Arguments are read leniently, repaired before the run, and repaired and retried once when the
// handler fails and the repair changed something. One ChatTools lives as long as its request;
// calls are made one at a time.
#include <optional>
#include <string>
#include <vector>

#include "chat/deck_store/deck_store.hpp"
#include "chat/tools/tool_turn_state.hpp"
#include "json/json_fwd.hpp"
#include "llm/messages.hpp"
#include "llm/tools.hpp"

namespace qv::chat {

inline constexpr int MAX_TOOL_REPAIR_RETRIES = 1;

inline constexpr const char* TOOL_ARGUMENTS_NOT_OBJECT = "Tool arguments must be a JSON object.";

class ChatTools {
 public:
  explicit ChatTools(PresentationContextStore& store) : store_(store) {}

  // Starts a turn: keeps the raw user message (empty for none) and forgets the assets generated
  // in the previous turn.
  void set_turn_context(const std::optional<std::string>& user_message);

  // The declarations for the deck's type, in their fixed order.
  std::vector<llm::FunctionTool> get_tool_definitions() const;

  // Runs one tool call and returns its envelope. Never raises. `kept`, when given, receives the
  // call as later rounds of the turn carry it (tool_call_history.hpp): the call itself, or with
  // the values the tool refused for their size cut to a stand-in.
  Json execute_tool_call(const llm::ToolCall& call, llm::ToolCall* kept = nullptr);

  const ToolTurnState& turn() const { return turn_; }

 private:
  PresentationContextStore& store_;
  ToolTurnState turn_;
};

// Reads the arguments text of a tool call: empty gives {}; otherwise the lenient reading with
// every "null" text made null. Throws records::ValueError when it is not JSON or not an object.
Json parse_tool_call_arguments(const std::string& arguments);

}  // namespace qv::chat
