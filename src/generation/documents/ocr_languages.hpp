#pragma once
// Presentation languages, as the front end labels them, to the OCR language codes of the
// document-extraction runner.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::generation {

// Label -> code, in the front end's order.
const std::vector<std::pair<std::string, std::string>>& PRESENTATION_LANGUAGE_TO_TESSERACT();

// "eng" for none, a blank label or one not in the table (matched exactly, then ignoring case);
// also "eng" when a code would hold anything but letters, digits, "_", "," and "+", since the
// code goes on the runner's command line.
std::string presentation_language_to_ocr_code(std::optional<std::string_view> label);

}  // namespace qv::generation
