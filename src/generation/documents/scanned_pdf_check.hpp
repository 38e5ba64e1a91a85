#pragma once
// Whether a PDF is a scan: its text layer decides the resolution its pages are rendered at.
#include <filesystem>

namespace qv::generation {

inline constexpr int SCANNED_PDF_SAMPLE_PAGES = 5;
inline constexpr int SCANNED_PDF_MIN_TEXT_CHARS = 50;

// True when the first 5 pages (fewer when it has fewer) hold fewer than 50 characters of text in
// all, each page's text trimmed. A file that cannot be read (damaged, encrypted) is not a scan.
bool _is_scanned_pdf(const std::filesystem::path& path);

}  // namespace qv::generation
