#pragma once
// The whole content of a file in one read (a character-by-character copy through stream
// iterators costs a hundred times more in the sanitized build, where start-up reads large
// template files).
#include <filesystem>
#include <string>

namespace qv::util {

// Raises std::runtime_error "cannot read <path>" when the file cannot be opened or read.
std::string file_bytes(const std::filesystem::path& file);

}  // namespace qv::util
