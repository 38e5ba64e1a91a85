#pragma once
// A JSON-schema response format: the model answers with one JSON document of that schema.
#include <string>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::llm {

struct JsonSchemaFormat {
  std::string name;
  Json schema = Json::object();
  bool strict = false;
};

template <class T>
JsonSchemaFormat json_schema_format(std::string name, bool strict = false) {
  return JsonSchemaFormat{std::move(name), records::json_schema<T>(), strict};
}

}  // namespace qv::llm
