/*
 * Turns a list of validation failures into a one-string summary for what() and into the JSON list
 * for an HTTP answer.
 */
#include "records/errors.hpp"

#include <utility>

namespace qv::records {

namespace {
// Two entries and the title Deck give "2 validation errors for Deck", then one indented line per
// entry such as ["slides",0]: message.
std::string summary_of(const std::vector<ErrorEntry>& errors, const std::string& title) {
  std::string text = std::to_string(errors.size()) + " validation error" +
                     (errors.size() == 1 ? "" : "s");
  if (!title.empty()) text += " for " + title;
  for (const auto& e : errors) {
    text += "\n  ";
    text += e.loc.is_array() ? e.loc.dump() : std::string("[]");
    text += ": ";
    text += e.msg;
  }
  return text;
}
}  // namespace

// The base class is initialised first, so the summary is made before `errors` and `title` are
// moved away.
ValidationError::ValidationError(std::vector<ErrorEntry> errors, std::string title)
    : std::runtime_error(summary_of(errors, title)),
      errors_(std::move(errors)),
      title_(std::move(title)) {}

// Prefix "body" and loc ["slides",0] give ["body","slides",0]. A single value counts as one item
// and null adds nothing.
Json ValidationError::detail(const Json& loc_prefix) const {
  Json out = Json::array();
  for (const auto& e : errors_) {
    Json loc = Json::array();
    if (loc_prefix.is_array()) {
      for (const auto& p : loc_prefix) loc.push_back(p);
    } else if (!loc_prefix.is_null()) {
      loc.push_back(loc_prefix);
    }
    if (e.loc.is_array()) {
      for (const auto& p : e.loc) loc.push_back(p);
    } else if (!e.loc.is_null()) {
      loc.push_back(e.loc);
    }
    Json item = Json::object();
    item["type"] = e.type;
    item["loc"] = std::move(loc);
    item["msg"] = e.msg;
    item["input"] = e.input;
    if (!e.ctx.is_null()) item["ctx"] = e.ctx;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qv::records
