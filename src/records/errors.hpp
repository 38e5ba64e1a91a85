#pragma once
// Validation errors of typed records. A failed parse of a request body becomes HTTP 422 with
// {"detail": [{"type", "loc", "msg", "input"}, ...]}; the web layer turns a thrown
// ValidationError into that answer, prefixing each loc with the request part ("body", "query").
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::records {

using Json = nlohmann::ordered_json;

struct ErrorEntry {
  std::string type;   // "missing", "string_type", "value_error", ...
  Json loc;           // array of keys and indexes, innermost last
  std::string msg;    // human text; a rule's own message for value errors
  Json input;         // the offending input (absent for "missing": the parent object)
  Json ctx;           // optional context ({"error": ...}, {"max_length": 50}); null when none
};

class ValidationError : public std::runtime_error {
 public:
  explicit ValidationError(std::vector<ErrorEntry> errors, std::string title = {});
  const std::vector<ErrorEntry>& errors() const noexcept { return errors_; }
  const std::string& title() const noexcept { return title_; }
  // [{"type","loc","msg","input"[,"ctx"]}, ...] with each loc prefixed by `loc_prefix` items.
  Json detail(const Json& loc_prefix = Json::array()) const;

 private:
  std::vector<ErrorEntry> errors_;
  std::string title_;
};

}  // namespace qv::records
