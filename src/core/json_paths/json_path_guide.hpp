#pragma once
// The address of one object inside a JSON tree (slide content): the steps from the root, each
// either a member name or a list position. An empty path addresses the root. Shared by the JSON
// path helpers and the presentation records, so it stays free of the heavy JSON headers; the
// record declarations (parse, dump, schema) live in the .cpp.
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qv::records {
template <class T>
class Describe;
}

namespace qv::core {

// Step into the member of an object named `key`.
struct DictGuide {
  std::string key;
  bool operator==(const DictGuide&) const = default;
  static void describe(records::Describe<DictGuide>& d);
};

// Step into the element of a list at position `index` (0-based).
struct ListGuide {
  long long index = 0;
  bool operator==(const ListGuide&) const = default;
  static void describe(records::Describe<ListGuide>& d);
};

using JsonPathStep = std::variant<DictGuide, ListGuide>;

struct JsonPathGuide {
  std::vector<JsonPathStep> guides;

  JsonPathGuide() = default;
  explicit JsonPathGuide(std::vector<JsonPathStep> steps) : guides(std::move(steps)) {}

  // Two paths are equal when their steps are equal one by one.
  bool operator==(const JsonPathGuide&) const = default;
  static void describe(records::Describe<JsonPathGuide>& d);
};

}  // namespace qv::core
