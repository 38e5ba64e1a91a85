#pragma once
// The document types users may upload as sources: their extensions and MIME types, grouped by
// the reader that handles them.
#include <string>
#include <string_view>
#include <vector>

namespace qv::generation {

inline constexpr std::string_view PDF_EXTENSION = ".pdf";
inline constexpr std::string_view TEXT_EXTENSION = ".txt";

// Word processing, presentation and spreadsheet extensions, legacy ones (".doc", ".ppt", ".xls",
// ".rtf") and ".csv", ".tsv" included.
const std::vector<std::string>& OFFICE_EXTENSIONS();
const std::vector<std::string>& IMAGE_EXTENSIONS();

// The MIME types (PDF, text, word processing, presentation, spreadsheet, image), then the
// extensions (PDF, text, office, image): the upload routes' type check.
const std::vector<std::string>& UPLOAD_ACCEPTED_FILE_TYPES();

bool is_office_extension(std::string_view lower_extension);
bool is_image_extension(std::string_view lower_extension);

// The extension of a path's file name from its last ".", in lower case ("" when it has none).
std::string lower_extension_of(std::string_view path);

}  // namespace qv::generation
