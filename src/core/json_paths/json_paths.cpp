/*
 * Searches and edits a JSON tree through paths made of member and list steps. The search walks the
 * whole tree recursively with one shared trail of steps and copies the trail for each match.
 * Reading and writing share one walk that goes down step by step and throws at the first step that
 * does not fit.
 */
#include "core/json_paths/json_paths.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace qv::core {
namespace {

void collect(const Json& node, std::string_view key, std::vector<JsonPathStep>& trail,
             std::vector<JsonPathGuide>& out) {
  if (node.is_object()) {
    // The trail is copied into the result, so the pushes and pops that follow do not alter it. The
    // search goes on below a match, so nested matches are found as well.
    if (node.contains(key)) out.emplace_back(trail);
    for (const auto& [name, child] : node.items()) {
      trail.emplace_back(DictGuide{name});
      collect(child, key, trail, out);
      trail.pop_back();
    }
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i) {
      trail.emplace_back(ListGuide{static_cast<long long>(i)});
      collect(node[i], key, trail, out);
      trail.pop_back();
    }
  }
}

std::string describe_step(const JsonPathStep& step) {
  if (const auto* d = std::get_if<DictGuide>(&step)) return "member '" + d->key + "'";
  return "position " + std::to_string(std::get<ListGuide>(step).index);
}

// The list position a step names, negative positions counting from the end.
size_t list_position(const Json& list, long long index, const JsonPathStep& step) {
  // With three elements, -1 becomes 2, while -4 becomes -1 and is refused, as is 3.
  const auto size = static_cast<long long>(list.size());
  const long long pos = index < 0 ? index + size : index;
  if (pos < 0 || pos >= size) throw JsonPathError("JSON path: no " + describe_step(step));
  return static_cast<size_t>(pos);
}

// J is Json or const Json, so one body serves both overloads of get_dict_at_path.
template <class J>
J& step_into(J& node, const JsonPathStep& step) {
  if (const auto* d = std::get_if<DictGuide>(&step)) {
    if (!node.is_object()) throw JsonPathError("JSON path: " + describe_step(step) + " of a non-object");
    // Looked up with find because operator[] on a mutable object would insert the missing member.
    auto it = node.find(d->key);
    if (it == node.end()) throw JsonPathError("JSON path: no " + describe_step(step));
    return *it;
  }
  if (!node.is_array()) throw JsonPathError("JSON path: " + describe_step(step) + " of a non-list");
  return node[list_position(node, std::get<ListGuide>(step).index, step)];
}

// Follows only as many steps as asked, which lets a write stop at the parent of its target. The
// count must not exceed the path's length.
template <class J>
J& walk(J& data, const JsonPathGuide& path, size_t steps) {
  J* node = &data;
  for (size_t i = 0; i < steps; ++i) node = &step_into(*node, path.guides[i]);
  return *node;
}

}  // namespace

std::vector<JsonPathGuide> get_dict_paths_with_key(const Json& data, std::string_view key) {
  std::vector<JsonPathGuide> out;
  std::vector<JsonPathStep> trail;
  collect(data, key, trail, out);
  return out;
}

const Json& get_dict_at_path(const Json& data, const JsonPathGuide& path) {
  return walk(data, path, path.guides.size());
}

Json& get_dict_at_path(Json& data, const JsonPathGuide& path) {
  return walk(data, path, path.guides.size());
}

void set_dict_at_path(Json& data, const JsonPathGuide& path, Json value) {
  // Without this return, the size minus one below would wrap round to a huge step count.
  if (path.guides.empty()) return;
  Json& parent = walk(data, path, path.guides.size() - 1);
  const JsonPathStep& last = path.guides.back();
  if (const auto* d = std::get_if<DictGuide>(&last)) {
    // Checked first: assigning through a key would quietly turn a null into an object.
    if (!parent.is_object()) throw JsonPathError("JSON path: " + describe_step(last) + " of a non-object");
    parent[d->key] = std::move(value);
    return;
  }
  if (!parent.is_array()) throw JsonPathError("JSON path: " + describe_step(last) + " of a non-list");
  parent[list_position(parent, std::get<ListGuide>(last).index, last)] = std::move(value);
}

}  // namespace qv::core
