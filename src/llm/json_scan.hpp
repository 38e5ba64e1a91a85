#pragma once
// A small JSON scanner for the hot path of model streams: most events of a long answer are one
// text delta, and reading each into a JSON tree costs far more than the network read. The
// adapters recognise those events with this scanner and read every other event whole. It
// checks the whole text for well-formedness (so a broken event still takes the slow road and
// fails there) without building anything.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::llm::json_scan {

// Calls `on_member` with each member of the JSON object `text`: the key as written between its
// quotes, and the value as its raw text. False when `text` is not one well-formed object (or
// a key holds an escape), or when `on_member` answers false.
using OnMember = std::function<bool(std::string_view key, std::string_view value)>;
bool members(std::string_view text, const OnMember& on_member);

// Calls `on_element` with the raw text of each element of the JSON array `text`.
bool elements(std::string_view text, const std::function<bool(std::string_view value)>& on_element);

// The value of a raw JSON string literal; none for any other value.
std::optional<std::string> string_value(std::string_view raw);

inline bool is_null(std::string_view raw) { return raw == "null"; }

}  // namespace qv::llm::json_scan
