#pragma once
// The trace objects of the chat stream: what the model noted while thinking, which tools a round
// uses, each tool call's start and end with the slide, component or element it touched, and the
// tool-limit notice. Front ends show them as progress; nothing reads them back.
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr size_t MODEL_NOTE_MAX_CHARS = 600;

// The round's thinking texts joined and trimmed, whitespace runs collapsed, cut at 600
// characters with "..."; empty for "", "[]", "{}", "start" and "end".
std::string model_note(const std::vector<std::string>& thinking_texts);

Json model_note_trace(int round, const std::string& note);
Json tool_plan_trace(int round, const std::vector<std::string>& tools);
// The start of a call: its label and the focus read from the raw arguments text.
Json tool_call_start_trace(int round, const std::string& tool, const std::string& raw_arguments);
// The end of a call: "success" or "error" by the envelope's `ok`, its summary and the focus read
// from the result.
Json tool_call_end_trace(int round, const std::string& tool, const Json& envelope);
Json limit_trace();

// "Adding blank slide", ...; "Running {tool}" for a tool without a label of its own.
std::string tool_start_label(std::string_view tool);
// One sentence on what a finished call did or why it failed.
std::string tool_result_summary(const std::string& tool, const Json& envelope);

}  // namespace qv::chat
