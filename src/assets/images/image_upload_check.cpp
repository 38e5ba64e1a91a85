#include "assets/images/image_upload_check.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>

#include "assets/images/decode_budget.hpp"
#include "assets/images/image_extent.hpp"
#include "assets/images/image_library.hpp"
#include "assets/images/picture_limits.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace {

constexpr std::array<std::string_view, 9> kAcceptedExtensions{".avif", ".bmp", ".gif", ".jpeg", ".jpg",
                                                              ".png",  ".tif", ".tiff", ".webp"};

struct VipsRef {
  void* object = nullptr;
  ~VipsRef() {
    if (object) g_object_unref(object);
  }
};

std::string megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

// Rows decoded per step: a strip of the image in memory at a time, whatever its height.
constexpr int kRowsPerStep = 16;

// Decodes every pixel, with any decoding error failing the check: a truncated or corrupt file
// fails here rather than on a slide later. The same bytes must get the same answer every time:
// the pixels are pulled in order by the calling thread itself, through a region, and not by the
// library's worker pool, whose workers raced to report an error in a stream that fails part way
// (one corrupt PNG in ten passed). The bytes are read through a source object of their own, not
// a buffer address that the loader could match with an earlier load.

bool image_decodes_completely(std::string_view bytes) {
  if (!start_image_library()) return false;
  VipsRef source{vips_source_new_from_memory(bytes.data(), bytes.size())};
  if (!source.object) return false;
  VipsRef image{vips_image_new_from_source(static_cast<VipsSource*>(source.object), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                           "fail_on", VIPS_FAIL_ON_ERROR, nullptr)};
  bool ok = image.object != nullptr;
  if (ok) {
    auto* img = static_cast<VipsImage*>(image.object);
    const int width = vips_image_get_width(img);
    const int height = vips_image_get_height(img);
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    ok = width > 0 && height > 0 && pixels <= MAX_UPLOAD_IMAGE_PIXELS;
    std::optional<DecodeReservation> decoding;
    if (ok) decoding.emplace(pixels);
    VipsRef region{ok ? vips_region_new(img) : nullptr};
    ok = ok && region.object != nullptr;
    for (int y = 0; ok && y < height; y += kRowsPerStep) {
      VipsRect rows{0, y, width, std::min(kRowsPerStep, height - y)};
      ok = vips_region_prepare(static_cast<VipsRegion*>(region.object), &rows) == 0;
    }
  }
  vips_error_clear();
  return ok;
}

std::string_view accepted_image_format(std::string_view b) {
  auto at = [&](std::size_t offset, std::string_view s) { return b.size() >= offset + s.size() && b.substr(offset, s.size()) == s; };
  if (at(0, "\x89PNG\r\n\x1a\n")) return "PNG";
  if (at(0, "\xFF\xD8\xFF")) return "JPEG";
  if (at(0, "GIF87a") || at(0, "GIF89a")) return "GIF";
  if (at(0, "BM") && b.size() >= 26) return "BMP";
  if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) return "TIFF";
  if (at(0, "RIFF") && at(8, "WEBP")) return "WEBP";
  if (at(4, "ftypavif") || at(4, "ftypavis")) return "AVIF";
  return "";
}

std::string _read_validated_image_upload(const web::UploadedFile& file) {
  const std::string name = util::utf8::ascii_lower(file.filename);
  if (std::none_of(kAcceptedExtensions.begin(), kAcceptedExtensions.end(), [&](std::string_view ext) { return name.ends_with(ext); }))
    throw web::HttpError(400, "Invalid image file type. Accepted types: " + std::string(ACCEPTED_IMAGE_EXTENSIONS_TEXT));
  if (file.size > MAX_IMAGE_UPLOAD_BYTES)
    throw web::HttpError(413, "Uploaded image is larger than " + std::to_string(MAX_IMAGE_UPLOAD_BYTES / (1024 * 1024)) + " MB");
  std::ifstream in(file.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw web::HttpError(400, "Uploaded image file is empty");
  const std::string_view format = accepted_image_format(bytes);
  if (format.empty()) throw web::HttpError(400, "Uploaded image format is not supported");
  std::string picture = picture_bytes_only(format, bytes);
  if (picture.empty() || !image_decodes_completely(picture)) throw web::HttpError(400, "Uploaded file is not a valid image");
  if (const std::uint64_t limit = picture_max_bytes(); picture.size() > limit)
    throw web::HttpError(413, "Uploaded image is larger than " + megabytes(limit) + " MB (PICTURE_MAX_BYTES)");
  return picture;
}

}  // namespace qv::assets
