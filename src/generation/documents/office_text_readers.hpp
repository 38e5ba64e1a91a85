#pragma once
// Plain text of the parts of office packages. Element names are compared without their
// namespace; a text node is an element named "t" whose trimmed text is not empty.
#include <string>

namespace qv::generation {

class OfficePackage;

// Paragraphs of "word/document.xml", one per line (a paragraph inside another, as in a text box,
// is read in both); each table becomes a Markdown table instead of one line per cell.
std::string docx_text(const OfficePackage& package);
// "ppt/slides/slide<N>.xml" in the order of N, each slide's text on one line, blank line apart.
std::string pptx_text(const OfficePackage& package);
// Sheets "xl/worksheets/sheet<N>.xml" in the order of N: rows as tab-joined cell values (shared
// strings resolved), blank line between sheets.
std::string xlsx_text(const OfficePackage& package);
// Headings and paragraphs of "content.xml", one per line; tables as Markdown tables.
std::string odf_text(const OfficePackage& package);

}  // namespace qv::generation
