#pragma once
// Finding, reading and writing objects inside a JSON tree by path (slide content: image and
// icon prompts are found by key, then their objects are read and replaced in place).
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/json_paths/json_path_guide.hpp"
#include "json/json_fwd.hpp"

namespace qv::core {

// A path that does not fit the tree: a missing member, a position past the end, or a step
// of the wrong kind for the value it meets.
class JsonPathError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// Every object that has a member named `key`, as paths in depth-first order (an object before
// its members, members and list elements in order). The root object yields the empty path.
std::vector<JsonPathGuide> get_dict_paths_with_key(const Json& data, std::string_view key);

// The value the path reaches from `data`. A negative list position counts from the end.
// Throws JsonPathError.
const Json& get_dict_at_path(const Json& data, const JsonPathGuide& path);
Json& get_dict_at_path(Json& data, const JsonPathGuide& path);

// Sets the member or position of the last step to `value` (a missing member is added, a
// position must exist). The empty path changes nothing. Throws JsonPathError.
void set_dict_at_path(Json& data, const JsonPathGuide& path, Json value);

}  // namespace qv::core
