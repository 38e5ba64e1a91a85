#pragma once
// Reading what the document-extraction runner wrote on its standard output in JSON mode.
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::generation {

// The output could not be read as a runner payload; the message says how.
struct RunnerOutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text without a leading byte-order mark.
std::string_view without_bom(std::string_view text);

// The payload of a JSON-mode run: after the byte-order mark and surrounding white space are gone,
// the last non-empty line that parses as a JSON object, else the whole text as one object.
// RunnerOutputError "DareZovaz runner returned empty output" or "... invalid JSON output".
Json _decode_runner_output(std::string_view stdout_text);

// Bytes as UTF-8 text, each invalid sequence one U+FFFD.
std::string decode_utf8_replacing(std::string_view bytes);

}  // namespace qv::generation
