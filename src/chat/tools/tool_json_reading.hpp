#pragma once
// Reading the JSON a model writes into tool arguments. Models wrap it in Markdown fences, put a
// sentence around it or send a JSON text where an object belongs; the candidates below find the
// JSON in all of these, and each is read leniently before strictly, so valid JSON always reads
// and the failure the model is told is the strict reader's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::chat {

// The texts tried, in order, without empties and repeats: the text trimmed; the inside of its
// first ``` fence (optionally tagged json, javascript or js), trimmed; the stretch from the first
// "{" to the last "}"; the stretch from the first "[" to the last "]".
std::vector<std::string> jsonish_candidates(std::string_view text);

// The first value a candidate yields. Throws records::ValueError with the last reading failure,
// "JSON value is empty." for a blank text.
Json loads_jsonish(std::string_view text);

// The value when it is an object; none for anything else and for any failure.
std::optional<Json> loads_jsonish_object(std::string_view text);

// An object field that may come as an object or as JSON text: a copy of the object, the object a
// non-blank text holds, else none.
std::optional<Json> parse_json_object_field(const Json& value);

// The form a JSON text field is rewritten in: ", " between items, ": " after keys, non-ASCII kept.
std::string canonical_json_text(const Json& value);

// Two argument objects are the same call when their JSON texts with sorted keys are equal.
bool args_equivalent(const Json& a, const Json& b);

// A copy where every text that is "null" after trimming, in any case, at any depth, is null.
Json null_texts_to_null(const Json& value);

}  // namespace qv::chat
