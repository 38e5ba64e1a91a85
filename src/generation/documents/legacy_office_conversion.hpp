#pragma once
// Legacy binary office files (.doc, .ppt, .xls) turned into their modern packages by
// LibreOffice, when it is installed, so that the package readers can take them.
#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::generation {

// LibreOffice's "soffice" program on the server's PATH (or LIBREOFFICE_BINARY), if any.
std::optional<std::filesystem::path> find_office_converter();

// Converts `input` into `work_dir` as a package of `target_extension` ("docx", "pptx", "xlsx")
// and returns its path. Runs with a fresh LibreOffice profile in `work_dir`, a minimal
// environment and a time limit; throws OfficeDocumentError when the conversion fails.
std::filesystem::path convert_legacy_office_document(const std::filesystem::path& converter,
                                                     const std::filesystem::path& input,
                                                     const std::filesystem::path& work_dir,
                                                     std::string_view target_extension);

}  // namespace qv::generation
