#pragma once
// Plain text of Rich Text Format documents, read without any outside program.
#include <string>
#include <string_view>

namespace qv::generation {

// The document's text: paragraphs on their own lines, table rows as Markdown tables, Unicode
// and code-page characters decoded; fonts, styles, pictures, fields' instructions and other
// non-text groups left out. Throws OfficeDocumentError "Could not parse <file name>" for data
// that is not RTF.
std::string rtf_text(std::string_view data, std::string_view file_name);

}  // namespace qv::generation
