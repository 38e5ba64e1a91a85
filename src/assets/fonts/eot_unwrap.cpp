#include "assets/fonts/eot_unwrap.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <memory>
#include <optional>
#include <stdexcept>

// libeot is a C library whose headers do not declare C linkage themselves.
extern "C" {
#include <libeot/libeot.h>
}

namespace qv::assets {
namespace {

constexpr std::array<std::string_view, 4> SFNT_SIGNATURE_BYTES{
    std::string_view("OTTO", 4), std::string_view("ttcf", 4), std::string_view("\x00\x01\x00\x00", 4),
    std::string_view("true", 4)};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

std::uint32_t little_endian_u32(std::string_view data, size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[offset + i]);
  return v;
}

// The EOT header's Flags word and its bit for a MicroType-compressed payload.
constexpr size_t EOT_FLAGS_OFFSET = 12;
constexpr std::uint32_t EOT_FLAG_COMPRESSED = 0x4;

// The font of a well-formed EOT, decoded by libeot: plain and XOR-scrambled payloads. None when
// libeot does not take the file for an EOT, or when what it yields is no sfnt font; the caller
// then looks for a font inside by its own rules. Compressed payloads are not handed to libeot:
// its decompressor reads out of bounds on a crafted stream, and these files come from uploads.
std::optional<std::string> decode_with_libeot(std::string_view data) {
  if (data.size() < EOT_FLAGS_OFFSET + 4 || data.size() > 0xFFFFFFFFu) return std::nullopt;
  if (little_endian_u32(data, EOT_FLAGS_OFFSET) & EOT_FLAG_COMPRESSED) return std::nullopt;
  struct EOTMetadata metadata {};
  uint8_t* font = nullptr;
  unsigned font_size = 0;
  const EOTError result = EOT2ttf_buffer(reinterpret_cast<const uint8_t*>(data.data()),
                                         static_cast<unsigned>(data.size()), &metadata, &font, &font_size);
  // A warning (EOT_WARN and up) still yields the font; any error below it yields none.
  const std::unique_ptr<uint8_t, void (*)(uint8_t*)> owned(font, [](uint8_t* b) { if (b) EOTfreeBuffer(b); });
  EOTfreeMetadata(&metadata);
  if ((result != EOT_SUCCESS && result < EOT_WARN) || !font || font_size == 0) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(font), font_size);
  if (!starts_with_sfnt_signature(out)) return std::nullopt;
  return out;
}

}  // namespace

bool starts_with_sfnt_signature(std::string_view data) {
  for (auto signature : SFNT_SIGNATURE_BYTES)
    if (data.substr(0, signature.size()) == signature) return true;
  return false;
}

std::string extract_font_from_eot(const std::filesystem::path& path) {
  const std::string data = read_file(path);
  // A font stored without a wrapper is its own font.
  if (starts_with_sfnt_signature(data)) return data;
  if (auto decoded = decode_with_libeot(data)) return std::move(*decoded);
  // Wrappers libeot refuses (sizes that do not match, a damaged header): the font data that the
  // header sizes point at, or else the first sfnt signature in the file.
  if (data.size() >= 8) {
    // EOTSize and FontDataSize: the font data ends the wrapper.
    const long long eot_size = little_endian_u32(data, 0);
    const long long font_data_size = little_endian_u32(data, 4);
    const long long start = eot_size - font_data_size;
    const long long size = static_cast<long long>(data.size());
    if (font_data_size > 0 && start >= 0 && start < size && eot_size <= size &&
        starts_with_sfnt_signature(std::string_view(data).substr(start, font_data_size)))
      return data.substr(start, font_data_size);
  }
  size_t earliest = std::string::npos;
  for (auto signature : SFNT_SIGNATURE_BYTES) earliest = std::min(earliest, data.find(signature));
  if (earliest == std::string::npos)
    throw std::runtime_error("Could not find embedded font signature (OTTO/ttcf/TTF) in EOT file");
  return data.substr(earliest);
}

std::filesystem::path convert_eot_to_ttf(const std::filesystem::path& input, const std::filesystem::path& output_dir) {
  if (!std::filesystem::exists(input)) throw std::runtime_error("EOT file not found: " + input.string());
  std::filesystem::create_directories(output_dir);
  const std::string font = extract_font_from_eot(input);
  const char* extension = font.rfind("OTTO", 0) == 0 ? ".otf" : (font.rfind("ttcf", 0) == 0 ? ".ttc" : ".ttf");
  const auto output = output_dir / (input.stem().string() + extension);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(font.data(), static_cast<std::streamsize>(font.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + output.string());
  return output;
}

}  // namespace qv::assets
