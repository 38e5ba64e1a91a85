#pragma once
// @font-face rules that let the preview renderer use font files of the local disk.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::assets {

// One rule per (name, file) pair, the rules joined by line breaks: each readable font file is
// offered under its family, full and PostScript names and its uploaded-font name (sorted, each
// once), with its weight class (else 700 for bold variants, 400 otherwise) and its style, as a
// file:// URL. Missing files and files that are no readable font are skipped.
std::string _font_face_css_for_local_fonts(const std::vector<std::filesystem::path>& paths);

}  // namespace qv::assets
