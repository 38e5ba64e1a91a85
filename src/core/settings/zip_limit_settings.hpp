#pragma once
// The unpacking limits of ZIP packages, from the settings at each call:
//   ZIP_MAX_ENTRY_BYTES        largest unpacked entry (default 268435456, 256 MiB)
//   ZIP_MAX_PACKAGE_BYTES      most one package may unpack to (default 1073741824, 1 GiB)
//   ZIP_MAX_COMPRESSION_RATIO  unpacked / compressed size of an entry over 1 MiB (default 100;
//                              0 turns the check off)
// A value that is not a whole decimal number (the sizes: greater than zero) gives the default.
#include "archive/zip_limits.hpp"

namespace qv::core::settings {

archive::ZipLimits zip_limits();

}  // namespace qv::core::settings
