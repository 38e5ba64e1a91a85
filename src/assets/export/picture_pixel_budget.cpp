/*
 * Reads a picture's dimensions first and decodes it only when width times height exceeds the
 * limit; then it shrinks both sides by one factor and encodes the result in the same format. Each
 * step that fails falls back to the input bytes, so a caller cannot tell from the result whether
 * scaling took place.
 */
#include "assets/export/picture_pixel_budget.hpp"

#include <spdlog/spdlog.h>
#include <vips/vips.h>

#include <cmath>

#include "assets/images/decode_budget.hpp"
#include "assets/images/image_library.hpp"

namespace qv::assets {

namespace {

const char* scaled_suffix(std::string_view format) {
  if (format == "png") return ".png";
  if (format == "jpg") return ".jpg[Q=90]";
  if (format == "gif") return ".gif";
  if (format == "webp") return ".webp[Q=90]";
  if (format == "avif") return ".avif";
  if (format == "tiff") return ".tif[compression=deflate]";
  return nullptr;  // bmp: no writer; kept as it is
}

}  // namespace

std::string picture_within_pixels(std::string bytes, std::string_view format, std::uint64_t max_pixels) {
  const char* suffix = scaled_suffix(format);
  if (suffix == nullptr || !start_image_library()) return bytes;
  // Opening reads only the header, as libvips decodes pixels on demand. The image borrows `bytes`
  // without copying, so they must outlive it.
  VipsImage* header = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (header == nullptr) {
    vips_error_clear();
    return bytes;
  }
  const std::uint64_t width = static_cast<std::uint64_t>(vips_image_get_width(header));
  const std::uint64_t height = static_cast<std::uint64_t>(vips_image_get_height(header));
  g_object_unref(header);
  if (width == 0 || height == 0 || width * height <= max_pixels) return bytes;
  // The square root spreads the reduction over both sides: 7680x4320 against 8294400 pixels gives
  // a ratio of 0.25, a scale of 0.5 and a target of 3840x2160. Rounding down avoids exceeding the
  // limit, and the minimum of 1 keeps a very thin picture's short side from becoming 0.
  const double scale = std::sqrt(static_cast<double>(max_pixels) / static_cast<double>(width * height));
  const int target_width = std::max(1, static_cast<int>(std::floor(static_cast<double>(width) * scale)));
  const int target_height = std::max(1, static_cast<int>(std::floor(static_cast<double>(height) * scale)));
  VipsImage* scaled = nullptr;
  std::string out;
  // Counts the full source size and lasts until the function returns, so it also spans the write
  // below, where libvips does much of the decoding.
  const DecodeReservation decoding(width * height);
  // The thumbnail operation shrinks while it decodes (JPEG and WebP load at a fraction of their
  // size), so the whole picture is never held at its full size.
  if (vips_thumbnail_buffer(bytes.data(), bytes.size(), &scaled, target_width, "height", target_height, "size",
                            VIPS_SIZE_DOWN, nullptr) == 0) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_image_write_to_buffer(scaled, suffix, &buffer, &length, nullptr) == 0)
      out.assign(static_cast<const char*>(buffer), length);
    // Also reached after a failed write, when `buffer` may still be null, which g_free accepts.
    g_free(buffer);
    g_object_unref(scaled);
  }
  vips_error_clear();
  if (out.empty()) return bytes;
  spdlog::info("[export_pictures] a picture of {}x{} pixels is kept scaled to {}x{}", width, height, target_width,
               target_height);
  return out;
}

}  // namespace qv::assets
