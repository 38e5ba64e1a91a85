#include "assets/fonts/eot_unwrap.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

}  // namespace

bool starts_with_sfnt_signature(std::string_view data) {
  for (auto signature : SFNT_SIGNATURE_BYTES)
    if (data.substr(0, signature.size()) == signature) return true;
  return false;
}

std::string extract_font_from_eot(const std::filesystem::path& path) {
  const std::string data = read_file(path);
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
