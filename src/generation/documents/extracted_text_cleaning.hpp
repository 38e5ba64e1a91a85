#pragma once
// Text that the runner handed back as its own JSON line instead of the document's text (a
// runner in JSON mode read as plain, or a line cut short) is reduced to the "text" it carries.
#include <string>
#include <string_view>

namespace qv::generation {

// Up to 4 passes, each stopping the loop when it changes nothing. A pass: up to 3 times, a text
// that is a JSON object with "ok" true, a "filePath" key and a string "text" becomes that text;
// then a text that still opens with "{", names "ok" and "filePath" in its first 10000 characters
// and holds `"text"` + `:` + `"` becomes that string's value, unescaped up to its closing quote
// or, when the line was cut off, to the end. Anything else is left as it is.
std::string clean_extracted_document_text(std::string_view text);

}  // namespace qv::generation
