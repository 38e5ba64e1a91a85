/*
 * Runs the tool calls of a chat model and answers each with a JSON envelope that says whether it
 * worked. A call goes from its argument text through parsing and repair to the handler found by
 * name, with at most one further run after a second repair. Failures derived from std::exception
 * and others alike become envelopes with recovery advice. The turn state carries the user message
 * and the generated assets from one call to the next, so set_turn_context has to run at the start
 * of each turn.
 */
#include "chat/tools/chat_tools.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "chat/tools/tool_arg_repair.hpp"
#include "chat/tools/tool_call_history.hpp"
#include "chat/tools/tool_definitions.hpp"
#include "chat/tools/tool_handlers.hpp"
#include "chat/tools/tool_json_reading.hpp"
#include "chat/tools/tool_recovery.hpp"
#include "core/logging/logging.hpp"
#include "records/record.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

std::shared_ptr<spdlog::logger> tools_log() { return core::get_logger("chat.tools"); }

Json unknown_tool_envelope(const std::string& name) {
  return Json{{"ok", false},
              {"tool", name},
              {"error", "Unsupported tool: " + name},
              {"recovery",
               {{"retryable", false},
                {"message", "Use one of the available chat tools."},
                {"guidance", Json::array({"Choose a tool from the tool definitions."})}}}};
}

Json notes_json(const std::vector<std::string>& notes) {
  Json out = Json::array();
  for (const auto& note : notes) out.push_back(note);
  return out;
}

// The assets of a generateAssets result that have a URL, as the image repair will read them.
void remember_generated_assets(const Json& result, ToolTurnState& turn) {
  // For a non-object result find is skipped; the test below then returns before the iterator is
  // used.
  auto assets = result.is_object() ? result.find("assets") : result.end();
  if (!result.is_object() || assets == result.end() || !assets->is_array()) return;
  for (const auto& asset : *assets) {
    if (!asset.is_object()) continue;
    auto url = asset.find("url");
    if (url == asset.end() || !url->is_string()) continue;
    const std::string trimmed = util::utf8::strip(url->get<std::string>());
    if (trimmed.empty()) continue;
    // A missing or non-text member takes the fallback, so an asset without a kind counts as an
    // image.
    auto text_of = [&](const char* key, const char* fallback) {
      auto it = asset.find(key);
      return it != asset.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    turn.generated_assets.push_back({text_of("kind", "image"), text_of("prompt", ""), trimmed});
  }
}

// arguments is empty when the call failed before its arguments were parsed and repaired. The
// repair counts as attempted only if it left notes.
Json failure_envelope(const std::string& tool, const std::string& error, const std::optional<Json>& arguments,
                      const std::vector<std::string>& notes) {
  tools_log()->warn("Chat tool failed: {}: {}", tool, error);
  return Json{{"ok", false},
              {"tool", tool},
              {"error", error},
              {"repair", {{"attempted", !notes.empty()}, {"notes", notes_json(notes)}}},
              {"recovery", build_tool_recovery(tool, arguments, error)}};
}

}  // namespace

// An empty text stands for a call without arguments and gives {}. Text that reads as anything but
// an object throws, which execute_tool_call turns into a failure envelope.
Json parse_tool_call_arguments(const std::string& arguments) {
  if (arguments.empty()) return Json::object();
  Json value = null_texts_to_null(loads_jsonish(arguments));
  if (!value.is_object()) throw records::ValueError(TOOL_ARGUMENTS_NOT_OBJECT);
  return value;
}

// Clearing the assets keeps URLs generated in an earlier turn out of this turn's repairs.
void ChatTools::set_turn_context(const std::optional<std::string>& user_message) {
  turn_.user_message = user_message.value_or("");
  turn_.generated_assets.clear();
}

std::vector<llm::FunctionTool> ChatTools::get_tool_definitions() const {
  return chat_tool_definitions(store_.is_smart());
}

Json ChatTools::execute_tool_call(const llm::ToolCall& call, llm::ToolCall* kept) {
  // The caller gets the call unchanged unless a std::exception ends it; only that path replaces
  // the copy.
  if (kept) *kept = call;
  const auto& handlers = chat_tool_handlers();
  auto handler = handlers.find(call.name);
  if (handler == handlers.end()) return unknown_tool_envelope(call.name);

  // Declared outside the try so that the failure envelope can show how far the call came: still
  // empty after a parse error, otherwise the arguments last handed to the handler.
  std::optional<Json> arguments;
  std::vector<std::string> notes;
  ToolCallScope scope{store_, turn_};
  try {
    const Json parsed = parse_tool_call_arguments(call.arguments);
    ToolArgRepair repaired = repair_tool_args(call.name, parsed, turn_);
    arguments = std::move(repaired.arguments);
    notes = std::move(repaired.notes);

    tools_log()->info("Executing chat tool {}", call.name);
    Json result;
    try {
      result = handler->second(scope, *arguments);
    } catch (const std::exception& first_failure) {
      // The second repair starts from the arguments already repaired and also sees the error text.
      ToolArgRepair retry = repair_tool_args(call.name, *arguments, turn_, std::string(first_failure.what()));
      // Without a note or a real change the second run would get the same input, so the first
      // error is rethrown to the outer catch. The constant only switches the retry on or off; a
      // value above 1 still gives one.
      if (MAX_TOOL_REPAIR_RETRIES < 1 || retry.notes.empty() || args_equivalent(retry.arguments, *arguments)) throw;
      notes.insert(notes.end(), retry.notes.begin(), retry.notes.end());
      arguments = std::move(retry.arguments);
      tools_log()->info("Retrying chat tool {} after argument repair", call.name);
      // A failure here is not repaired again: it goes to the outer catch, which reports this
      // second error with the notes of both repairs.
      result = handler->second(scope, *arguments);
    }
    // Has to come before the envelope is built, because the result is moved into it.
    if (call.name == "generateAssets") remember_generated_assets(result, turn_);

    Json envelope{{"ok", true}, {"tool", call.name}, {"result", std::move(result)}};
    if (!notes.empty()) envelope["repair"] = Json{{"applied", true}, {"notes", notes_json(notes)}};
    return envelope;
  } catch (const std::exception& failure) {
    if (kept) *kept = call_kept_in_history(call, values_over_limit(failure));
    return failure_envelope(call.name, failure.what(), arguments, notes);
  } catch (...) {
    // Catches what does not derive from std::exception; there is no message to read, so a fixed
    // text is reported.
    return failure_envelope(call.name, "Unknown tool failure.", arguments, notes);
  }
}

}  // namespace qv::chat
