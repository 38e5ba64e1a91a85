#pragma once
// The office reader: text of word-processing, presentation and spreadsheet files, chosen by
// extension, read without any outside program except LibreOffice for legacy binary formats.
#include <filesystem>

#include "generation/documents/office_document_error.hpp"

namespace qv::generation {

// ".csv"/".tsv" as UTF-8 text (undecodable bytes replaced); ".rtf" by the RTF reader; ".doc",
// ".ppt", ".xls" through LibreOffice when installed (else refused with the legacy-format
// message); the OOXML and OpenDocument packages by their readers; any other extension
// "Unsupported office document format: <ext>". Throws OfficeDocumentError.
std::string extract_office_document_text(const std::filesystem::path& path);

}  // namespace qv::generation
