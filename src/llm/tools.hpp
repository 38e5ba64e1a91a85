#pragma once
// Tools a model may call, and which of them it may choose.
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::llm {

struct FunctionTool {
  std::string name;
  std::string description;
  Json parameters = Json::object();  // JSON Schema of the arguments
  // Strict argument checking is never asked for: many providers refuse schemas with optional
  // fields or defaults under it.
  bool strict = false;
};

// The provider's own web search; it takes no settings.
struct WebSearchTool {};

using Tool = std::variant<FunctionTool, WebSearchTool>;

// A function tool whose arguments are the record T.
template <class T>
FunctionTool function_tool(std::string name, std::string description) {
  return FunctionTool{std::move(name), std::move(description), records::json_schema<T>(), false};
}

// The model decides whether to call a tool ("auto"); when `allowed_names` is not empty it may
// only call the tools named there.
struct ToolChoice {
  std::string mode = "auto";
  std::vector<std::string> allowed_names;
};

}  // namespace qv::llm
