#pragma once
// Reading the facts of TrueType, OpenType, collection, WOFF and WOFF2 files (FreeType), and of
// fonts embedded in PPTX decks (".fntdata" / ".eot", unwrapped first). Synchronous: callers on
// the event loop run these in worker threads.
#include <filesystem>
#include <string>

#include "assets/fonts/font_detail.hpp"

namespace qv::assets {

// The facts of an existing file. A file that cannot be read as a font gives facts with `error`
// set (and the facts gathered before the failure), never an exception; a path that does not
// exist throws std::filesystem::filesystem_error. A collection is read by its first face.
FontDetail get_font_details(const std::filesystem::path& path);

// A family name for the file: name ID 1, 4 or 6 in English (language 1033) or language 0, else
// any name ID 1, else one derived from the file name. Never fails.
std::string extract_font_name_from_file(const std::filesystem::path& path);

}  // namespace qv::assets
