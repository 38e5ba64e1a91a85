#pragma once
// Building a JSON object from members read one after another, as every reader of outside JSON
// text does. A repeated name keeps its first place and takes the last value (what a decoder of
// JSON text into a dictionary does). Json's own operator[] finds a name by comparing it with
// every member before it, so an object of n members costs n*n/2 comparisons: a request body of
// twenty thousand names kept a worker busy for a minute and a half. Here names are found by hash
// once an object has more than a few members.
#include <cstddef>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::json {

class ObjectBuilder {
 public:
  // Adds the member, or replaces the value of the member of that name already added.
  void set(std::string key, Json value);
  // The object built so far; the builder is left empty.
  Json take();

 private:
  Json object_ = Json::object();
  std::unordered_map<std::string, std::size_t> index_;  // name -> place, once the object is large
};

}  // namespace qv::json
