/*
 * Walks a slide tree along a dotted path, one step at a time from the root, and returns a
 * reference into that tree, not a copy. The const and mutable resolvers share one template, so
 * both apply the same checks and raise the same errors. The component lookup reads only the first
 * step and answers nullopt where a resolver would refuse.
 */
#include "chat/elements/element_paths.hpp"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "chat/model_facing_error.hpp"

namespace qv::chat {

namespace {

struct IndexedStep {
  std::string key;  // components, elements or children
  std::optional<size_t> index;  // nullopt when the digits do not fit an index
};

// Empty pieces are kept: an empty path gives one empty step, so the result always has a front() to
// read.
std::vector<std::string> split_steps(std::string_view path) {
  std::vector<std::string> steps;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    steps.emplace_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return steps;
}

std::optional<IndexedStep> parse_indexed_step(const std::string& step) {
  const size_t open = step.find('[');
  // Three characters from the bracket on are the least that can hold an index: "children[2]" has
  // its bracket at 8 and a size of 11.
  if (open == std::string::npos || step.size() < open + 3 || step.back() != ']') return std::nullopt;
  std::string key = step.substr(0, open);
  if (key != "components" && key != "elements" && key != "children") return std::nullopt;
  const std::string digits = step.substr(open + 1, step.size() - open - 2);
  if (digits.empty()) return std::nullopt;
  size_t index = 0;
  bool fits = true;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Below this bound, times ten plus nine still fits in size_t. After an overflow the loop goes
    // on, so that a later non-digit still makes the step malformed.
    if (index > (SIZE_MAX - 9) / 10) fits = false;
    else index = index * 10 + static_cast<size_t>(c - '0');
  }
  return IndexedStep{std::move(key), fits ? std::optional<size_t>(index) : std::nullopt};
}

template <class J>
J& resolve(J& tree, std::string_view path) {
  J* node = &tree;
  for (const std::string& step : split_steps(path)) {
    if (step == "child") {
      auto* child = member(*node, "child");
      if (!child || !child->is_object()) refuse("Invalid element path segment: " + step);
      node = child;
      continue;
    }
    const auto parsed = parse_indexed_step(step);
    if (!parsed) refuse("Invalid element path segment: " + step);
    auto* array = member(*node, parsed->key);
    if (!array || !array->is_array()) refuse("Invalid element path segment: " + step);
    // The index must be tested before it is dereferenced. An entry that is not an object is
    // reported as a bad index too.
    if (!parsed->index || *parsed->index >= array->size() || !(*array)[*parsed->index].is_object())
      refuse("Invalid element path index: " + step);
    node = &(*array)[*parsed->index];
  }
  // An empty or half-finished path cannot pass: "components[0]" resolves only if that component
  // itself has a text `type`.
  const Json* type = member(*node, "type");
  if (!type || !type->is_string()) refuse("Path does not resolve to an element.");
  return *node;
}

}  // namespace

Json& resolve_element_path(Json& tree, std::string_view path) { return resolve(tree, path); }
const Json& resolve_element_path(const Json& tree, std::string_view path) { return resolve(tree, path); }

std::optional<std::string> component_id_for_path(const Json& tree, std::string_view path) {
  const auto first = parse_indexed_step(split_steps(path).front());
  if (!first || first->key != "components" || !first->index) return std::nullopt;
  const Json* components = member(tree, "components");
  if (!components || !components->is_array() || *first->index >= components->size()) return std::nullopt;
  const Json& component = (*components)[*first->index];
  if (!component.is_object()) return std::nullopt;
  const Json* id = member(component, "id");
  if (!id) return std::nullopt;
  return plain_text(*id);
}

}  // namespace qv::chat
