/*
 * Registers the field names and member pointers of the path types with the record layer, which the
 * header only forward-declares to stay light.
 */
#include "core/json_paths/json_path_guide.hpp"

#include "records/record.hpp"

namespace qv::core {

void DictGuide::describe(records::Describe<DictGuide>& d) {
  d.name("DictGuide");
  d.field("key", &DictGuide::key);
}

void ListGuide::describe(records::Describe<ListGuide>& d) {
  d.name("ListGuide");
  d.field("index", &ListGuide::index);
}

void JsonPathGuide::describe(records::Describe<JsonPathGuide>& d) {
  d.name("JsonPathGuide");
  d.field("guides", &JsonPathGuide::guides);
}

}  // namespace qv::core
