#pragma once
// CRC-32 (IEEE 802.3, the checksum of zlib, PNG and binary event streams).
#include <cstdint>
#include <string_view>

namespace qv::util {

// The checksum of `data`, continued from `crc` (0 to start).
std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0);

}  // namespace qv::util
