#pragma once
// How much a ZIP package may unpack to. Packages come from uploads, and a few megabytes of
// deflate can claim or produce gigabytes, so every reader is held to these bounds.
#include <cstdint>

namespace qv::archive {

struct ZipLimits {
  // No single entry may unpack to more than this.
  std::uint64_t max_entry_bytes = 256ull << 20;
  // Nor all entries together, as declared, nor all reads of one opened package, as unpacked
  // (a reader that reads the same large part again and again is held to it too).
  std::uint64_t max_package_bytes = 1ull << 30;
  // An entry larger than ratio_check_min_bytes may be at most this many times its compressed
  // size; 0 turns the ratio check off. Small parts are exempt: tiny XML compresses very well.
  std::uint64_t max_compression_ratio = 100;
  std::uint64_t ratio_check_min_bytes = 1ull << 20;
};

}  // namespace qv::archive
