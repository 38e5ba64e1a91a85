#pragma once
// A copy of a package with some entries' bytes replaced and some left out.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "archive/zip_package.hpp"

namespace qv::archive {

// Writes `output` with every entry of `input` in order, each with its name, compression method,
// modification time and external attributes; entries named in `replaced` get those bytes, the
// others their original data, copied still compressed (nothing is unpacked). Entries whose
// index is in `omitted` are left out (the others keep their relative order). Throws ZipError on
// failure (the output is then removed).
void write_package_copy(const ZipPackage& input, const std::filesystem::path& output,
                        const std::map<std::uint64_t, std::string>& replaced,
                        const std::set<std::uint64_t>& omitted = {});

}  // namespace qv::archive
