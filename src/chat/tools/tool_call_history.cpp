#include "chat/tools/tool_call_history.hpp"

#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "json/writers.hpp"
#include "records/errors.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

bool same_value(const Json& value, const Json& over) {
  if (value.type() != over.type()) return false;
  if (value.is_string() && value.get_ref<const std::string&>().size() != over.get_ref<const std::string&>().size())
    return false;
  if (value.is_array() && value.size() != over.size()) return false;
  return value == over;
}

Json stand_in(const Json& value) {
  const std::string text = value.is_string() ? value.get<std::string>() : json::dumps_compact(value, false);
  std::string kept = util::utf8::prefix(text, OVER_LIMIT_KEPT_CHARS);
  const std::size_t cut = text.size() - kept.size();
  return kept + "[... " + std::to_string(cut) + " bytes cut: over the limit]";
}

}  // namespace

std::vector<Json> values_over_limit(const std::exception& failure) {
  std::vector<Json> values;
  const auto* invalid = dynamic_cast<const records::ValidationError*>(&failure);
  if (invalid == nullptr) return values;
  for (const auto& entry : invalid->errors())
    if ((entry.type == "string_too_long" && entry.input.is_string()) || (entry.type == "too_long" && entry.input.is_array()))
      values.push_back(entry.input);
  return values;
}

llm::ToolCall call_kept_in_history(const llm::ToolCall& call, const std::vector<Json>& over_limit) {
  if (over_limit.empty()) return call;
  // The strict reader: it is quick on megabytes, and a call only the lenient reader could read
  // is rare enough to be kept as it came.
  Json arguments = json::parse_or_discarded(call.arguments);
  if (!arguments.is_object()) return call;
  bool changed = false;
  // An explicit stack: the arguments are as deep as the reader let them be, and no deeper walk
  // is needed to find a value.
  std::vector<Json*> pending{&arguments};
  while (!pending.empty()) {
    Json* value = pending.back();
    pending.pop_back();
    bool cut = false;
    for (const auto& over : over_limit)
      if (same_value(*value, over)) {
        *value = stand_in(*value);
        changed = cut = true;
        break;
      }
    if (cut || !value->is_structured()) continue;
    for (auto& child : *value) pending.push_back(&child);
  }
  if (!changed) return call;
  llm::ToolCall kept = call;
  kept.arguments = json::dumps_compact(arguments, false);
  return kept;
}

}  // namespace qv::chat
