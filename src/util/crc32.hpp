#pragma once
// CRC-32 (IEEE 802.3, the checksum of zlib, PNG and binary event streams).
#include <array>
#include <cstdint>
#include <string_view>

namespace qv::util {

// The checksum of `data`, continued from `crc` (0 to start).
std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0);

namespace detail {
// Eight tables of the reflected polynomial, for eight bytes a step.
inline constexpr auto CRC32_TABLES = [] {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (int t = 1; t < 8; ++t)
    for (std::uint32_t i = 0; i < 256; ++i) tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
  return tables;
}();
}  // namespace detail

// crc32() of exactly eight bytes, inline: a frame's prelude is checked on every message, and
// a library call for eight bytes costs more than the checksum.
inline std::uint32_t crc32_of_8(const unsigned char* p, std::uint32_t crc = 0) {
  const auto& t = detail::CRC32_TABLES;
  const std::uint32_t low = ~crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
  return ~(t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
           t[0][p[7]]);
}

}  // namespace qv::util
