#pragma once
// The two bases of the chat tool argument records. A record's `describe` calls one of them first:
//
//   static void describe(records::Describe<AddElementInput>& d) {
//     d.name("AddElementInput");
//     openai_strict_schema_model(d);
//     d.field("index", &AddElementInput::index).ge(0).le(1000);
//     ...
//   }
//
// Strict schema model: unknown keys are refused (never dropped), a field given under both its
// names is refused, and the field types are the strict ones of strict_values.hpp.
// OpenAI strict schema model: the same, and before the fields are read every field the input
// gives under neither name is added as null under its external name. A nullable field may so be
// left out, while a left-out field that cannot be null fails as a null value; this mirrors the
// providers' strict tool mode, in which the model must send every field and sends null for
// "not given". Fields of such records are declared required, so the schema lists them all.
//
// Validation order: the record's own normaliser (given here), the name checks, the null fill,
// the field checks, and last the record's validators (`d.after`).
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/record.hpp"

namespace qv::chat {

using ArgsNormalizer = std::function<Json(const Json&)>;

namespace tool_args_detail {

template <class T>
Json reject_doubly_named_fields(const Json& in) {
  if (!in.is_object()) return in;
  for (const auto& f : records::describe_of<T>().fields) {
    if (f->alias.empty() || f->alias == f->name) continue;
    if (in.contains(f->alias) && in.contains(f->name))
      throw records::CustomError("extra_forbidden",
                                 "Extra inputs are not permitted: '" + f->name + "' is given together with '" +
                                     f->alias + "'",
                                 Json{{"field", f->name}});
  }
  return in;
}

template <class T>
Json fill_absent_fields_with_null(const Json& in) {
  if (!in.is_object()) return in;
  Json out = in;
  for (const auto& f : records::describe_of<T>().fields) {
    if (out.contains(f->key())) continue;
    if (!f->alias.empty() && out.contains(f->name)) continue;
    out[f->key()] = nullptr;
  }
  return out;
}

}  // namespace tool_args_detail

template <class T>
void strict_schema_model(records::Describe<T>& d, ArgsNormalizer normalizer = nullptr) {
  d.extra(records::Extra::forbid);
  if (normalizer) d.before(std::move(normalizer));
  d.before(&tool_args_detail::reject_doubly_named_fields<T>);
}

template <class T>
void openai_strict_schema_model(records::Describe<T>& d, ArgsNormalizer normalizer = nullptr) {
  strict_schema_model(d, std::move(normalizer));
  d.before(&tool_args_detail::fill_absent_fields_with_null<T>);
}

// Validates tool arguments into their record. Throws records::ValidationError, whose text
// names the record and each failing field and contains "validation error".
template <class T>
T parse_tool_args(const Json& arguments) {
  return records::parse<T>(arguments);
}

}  // namespace qv::chat
