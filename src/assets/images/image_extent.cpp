#include "assets/images/image_extent.hpp"

#include <vips/vips.h>

#include <cstdint>

#include "assets/images/decode_budget.hpp"
#include "assets/images/image_library.hpp"
#include "assets/images/image_upload_check.hpp"

namespace qv::assets {

namespace {

std::uint32_t big_endian_32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

std::uint32_t little_endian_32(std::string_view b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at + 3])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8) | std::uint32_t{static_cast<unsigned char>(b[at])};
}

unsigned byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }

// Signature, then chunks of length, type, data and check, up to the end chunk.
std::optional<std::size_t> png_length(std::string_view b) {
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::uint64_t length = big_endian_32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    const std::uint64_t end = at + 12 + length;
    if (end > b.size()) return std::nullopt;
    if (type == "IEND") return static_cast<std::size_t>(end);
    at = static_cast<std::size_t>(end);
  }
  return std::nullopt;
}

// Segments with a length, the entropy-coded data after each start of scan (where a marker byte
// is followed by 0x00, a restart marker or another 0xFF), up to the end-of-image marker. An
// embedded thumbnail lies inside a segment and is skipped with it.
std::optional<std::size_t> jpeg_length(std::string_view b) {
  std::size_t at = 2;
  while (at + 2 <= b.size()) {
    if (byte_at(b, at) != 0xFF) return std::nullopt;
    const unsigned marker = byte_at(b, at + 1);
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0xD9) return at + 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (at + 4 > b.size()) return std::nullopt;
    const std::size_t length = (byte_at(b, at + 2) << 8) | byte_at(b, at + 3);
    if (length < 2) return std::nullopt;
    at += 2 + length;
    if (at > b.size()) return std::nullopt;
    if (marker != 0xDA) continue;
    // Entropy-coded data up to the next marker that is not part of it.
    while (at + 1 < b.size()) {
      if (byte_at(b, at) != 0xFF) {
        ++at;
        continue;
      }
      const unsigned next = byte_at(b, at + 1);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
        continue;
      }
      if (next == 0xFF) {
        ++at;
        continue;
      }
      break;
    }
  }
  return std::nullopt;
}

// Sub-blocks (a size byte, then that many bytes) up to the empty one; the position after it.
std::optional<std::size_t> past_gif_sub_blocks(std::string_view b, std::size_t at) {
  while (at < b.size()) {
    const std::size_t size = byte_at(b, at);
    at += 1 + size;
    if (size == 0) return at;
  }
  return std::nullopt;
}

// Header, screen descriptor and its colour table, then extensions and images up to the trailer.
std::optional<std::size_t> gif_length(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  std::size_t at = 13;
  if (byte_at(b, 10) & 0x80) at += 3 * (std::size_t{2} << (byte_at(b, 10) & 7));
  while (at < b.size()) {
    const unsigned introducer = byte_at(b, at);
    if (introducer == 0x3B) return at + 1;
    if (introducer == 0x21) {
      if (at + 2 > b.size()) return std::nullopt;
      auto past = past_gif_sub_blocks(b, at + 2);
      if (!past) return std::nullopt;
      at = *past;
    } else if (introducer == 0x2C) {
      if (at + 10 > b.size()) return std::nullopt;
      const unsigned flags = byte_at(b, at + 9);
      at += 10;
      if (flags & 0x80) at += 3 * (std::size_t{2} << (flags & 7));
      auto past = past_gif_sub_blocks(b, at + 1);  // after the code size byte
      if (!past) return std::nullopt;
      at = *past;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The pixels' offset plus their rows, each padded to four bytes; compressed pixels by the size
// the header gives them.
std::optional<std::size_t> bmp_length(std::string_view b) {
  if (b.size() < 54) return std::nullopt;
  const std::uint64_t pixels_at = little_endian_32(b, 10);
  const std::uint32_t header = little_endian_32(b, 14);
  if (header < 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(little_endian_32(b, 18));
  const auto height = static_cast<std::int32_t>(little_endian_32(b, 22));
  const unsigned bits = byte_at(b, 28) | (byte_at(b, 29) << 8);
  const std::uint32_t compression = little_endian_32(b, 30);
  const std::uint64_t stored_size = little_endian_32(b, 34);
  std::uint64_t size = stored_size;
  if (compression == 0 || compression == 3 || compression == 6) {
    const std::uint64_t w = width < 0 ? 0 : static_cast<std::uint64_t>(width);
    const std::uint64_t h = height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height))
                                       : static_cast<std::uint64_t>(height);
    size = (w * bits + 31) / 32 * 4 * h;
  }
  const std::uint64_t end = pixels_at + size;
  if (size == 0 || end > b.size()) return std::nullopt;
  return static_cast<std::size_t>(end);
}

// One RIFF chunk: its size after the first eight bytes, padded to an even length.
std::optional<std::size_t> webp_length(std::string_view b) {
  if (b.size() < 12) return std::nullopt;
  std::uint64_t end = 8 + std::uint64_t{little_endian_32(b, 4)};
  end += end & 1;
  if (end > b.size()) {
    if (end == b.size() + 1) return b.size();  // the padding byte left out
    return std::nullopt;
  }
  return static_cast<std::size_t>(end);
}

bool is_box_type(std::string_view type) {
  for (char c : type)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Top-level boxes of size and type (a 64-bit size when the size is 1) while they are boxes.
std::optional<std::size_t> avif_length(std::string_view b) {
  std::size_t at = 0;
  while (at + 8 <= b.size()) {
    std::uint64_t size = big_endian_32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    if (!is_box_type(type)) break;
    if (size == 1) {
      if (at + 16 > b.size()) return std::nullopt;
      size = (std::uint64_t{big_endian_32(b, at + 8)} << 32) | big_endian_32(b, at + 12);
    } else if (size == 0) {
      return b.size();  // the last box, to the end of the file
    }
    if (size < 8 || size > b.size() - at) return std::nullopt;
    at += static_cast<std::size_t>(size);
  }
  return at == 0 ? std::nullopt : std::optional<std::size_t>(at);
}

const char* save_suffix(std::string_view format) {
  if (format == "PNG") return ".png";
  if (format == "JPEG") return ".jpg[Q=92]";
  if (format == "GIF") return ".gif";
  if (format == "BMP") return ".png";  // no BMP writer: never reached, BMP's header gives its end
  if (format == "WEBP") return ".webp[lossless]";
  if (format == "AVIF") return ".avif";
  if (format == "TIFF") return ".tif[compression=deflate]";
  return nullptr;
}

// The first image decoded and written again in the same format.
std::string written_again(std::string_view format, std::string_view bytes) {
  const char* suffix = save_suffix(format);
  // Only a picture that decodes completely is written again: the writer alone would fill what
  // a broken one lacks and make a whole picture of it.
  if (suffix == nullptr || format == "BMP" || !image_decodes_completely(bytes)) return {};
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  std::string out;
  if (image != nullptr) {
    const DecodeReservation decoding(static_cast<std::uint64_t>(vips_image_get_width(image)) *
                                     static_cast<std::uint64_t>(vips_image_get_height(image)));
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr) == 0)
      out.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    g_object_unref(image);
  }
  vips_error_clear();
  return out;
}

}  // namespace

std::optional<std::size_t> image_byte_length(std::string_view format, std::string_view bytes) {
  if (format == "PNG") return png_length(bytes);
  if (format == "JPEG") return jpeg_length(bytes);
  if (format == "GIF") return gif_length(bytes);
  if (format == "BMP") return bmp_length(bytes);
  if (format == "WEBP") return webp_length(bytes);
  if (format == "AVIF") return avif_length(bytes);
  return std::nullopt;
}

std::string picture_bytes_only(std::string_view format, std::string_view bytes) {
  if (auto length = image_byte_length(format, bytes)) return std::string(bytes.substr(0, *length));
  return written_again(format, bytes);
}

}  // namespace qv::assets
