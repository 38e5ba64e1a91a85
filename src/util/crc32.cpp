#include "util/crc32.hpp"

#include <libdeflate.h>

namespace qv::util {

// libdeflate's checksum is the same CRC-32 and folds 16 bytes and more per step with the
// processor's carry-less multiply; event streams check every message whole, so this is on a
// hot path (several times faster than table-driven loops on a 200-byte message).
std::uint32_t crc32(std::string_view data, std::uint32_t crc) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

}  // namespace qv::util
