#include "assets/images/image_upload_check.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>

#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace {

constexpr std::array<std::string_view, 9> kAcceptedExtensions{".avif", ".bmp", ".gif", ".jpeg", ".jpg",
                                                              ".png",  ".tif", ".tiff", ".webp"};

bool start_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = VIPS_INIT("quorvalen-server") == 0;
    // No operation cache: every upload is decoded once and its memory given back at once.
    if (started) vips_cache_set_max(0);
  });
  return started;
}

struct VipsRef {
  VipsImage* image = nullptr;
  ~VipsRef() {
    if (image) g_object_unref(image);
  }
};

}  // namespace

bool image_decodes_completely(std::string_view bytes) {
  if (!start_vips()) return false;
  VipsRef image;
  image.image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                           VIPS_FAIL_ON_ERROR, nullptr);
  bool ok = image.image != nullptr;
  if (ok) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(vips_image_get_width(image.image)) *
                                 static_cast<std::uint64_t>(vips_image_get_height(image.image));
    double average = 0;
    ok = pixels <= MAX_UPLOAD_IMAGE_PIXELS && vips_avg(image.image, &average, nullptr) == 0;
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
  if (accepted_image_format(bytes).empty()) throw web::HttpError(400, "Uploaded image format is not supported");
  if (!image_decodes_completely(bytes)) throw web::HttpError(400, "Uploaded file is not a valid image");
  return bytes;
}

}  // namespace qv::assets
