#pragma once
// Whether a document's bytes are what its name says, checked before it is handed to the reader
// its extension picks: a PNG named "report.pdf" is the uploader's mistake, answered as such
// (400 with the reason), not a failure of the PDF reader.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::generation {

// The reason the file cannot be read as `lower_extension` names it ("The file is empty", "The
// file is not a PDF: ..."); none when its first bytes fit. A PDF is told by "%PDF-" within its
// first kilobyte, as PDF readers accept; any image kind fits an image extension, since the
// image reader goes by the content.
std::optional<std::string> document_content_mismatch(const std::filesystem::path& path, std::string_view lower_extension);

}  // namespace qv::generation
