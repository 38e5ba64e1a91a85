/*
 * Turns an uploaded picture into a PNG in a chosen folder. The public method makes the folder,
 * picks a free name and hands both paths to convert, which checks the leading bytes, starts the
 * image library, refuses oversized pictures and then chains libvips operations up to the PNG save.
 * Each operation's result sits in an owning wrapper, so a throw at a later step still releases the
 * earlier images. Failures inside end as DocumentConversionError with the file's name in front.
 */
#include "generation/documents/image_conversion.hpp"

#include <vips/vips.h>

#include <array>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "assets/images/decode_budget.hpp"
#include "assets/images/image_library.hpp"
#include "core/logging/memory_log.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

struct ConversionFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Has to run before the first libvips call in convert; a failed start becomes an ordinary
// conversion failure.
void init_vips() {
  if (!assets::start_image_library()) throw ConversionFailure("the image library could not start");
}

// The last error of libvips on this thread's calls, first line only, and the buffer cleared.
std::string vips_failure(std::string_view fallback) {
  // Copied before the clear, because the pointer leads into libvips's own buffer. libvips appends
  // to that buffer, so without the clear a later failure would be reported with this text in front
  // of it.
  std::string text = vips_error_buffer();
  vips_error_clear();
  text = util::utf8::strip(text.substr(0, text.find('\n')));
  return text.empty() ? std::string(fallback) : text;
}

// Owns one reference to a libvips image and drops it on destruction. Copying is deleted because
// two owners would release the same reference twice.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  ~Image() {
    if (image_) g_object_unref(image_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  VipsImage* get() const { return image_; }
  // Lets a libvips operation store its result here. Use it on an empty Image only: an image
  // already held would be overwritten without being released.
  VipsImage** out() { return &image_; }

 private:
  VipsImage* image_ = nullptr;
};

// The image kinds users may upload, told by their first bytes: libvips is never asked to guess
// among its other loaders (SVG, PDF, and whatever its plug-ins bring).
bool is_supported_image(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 12> b{};
  in.read(reinterpret_cast<char*>(b.data()), b.size());
  // Twelve bytes cover the longest test, "RIFF" at 0 to 3 with "WEBP" at 8 to 11. A shorter file,
  // or one that cannot be opened, is refused here.
  if (in.gcount() < 12) return false;
  // The cast matters where char is signed: '\x89' is then negative and would not equal the 137
  // held in the array.
  auto starts = [&](std::string_view s) { return std::equal(s.begin(), s.end(), b.begin(), [](char c, unsigned char u) { return static_cast<unsigned char>(c) == u; }); };
  // The TIFF marks contain a zero byte, so their length is given; as plain C strings they would be
  // cut to "II*" and "MM".
  return starts("\x89PNG\r\n\x1a\n") || (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) || starts("GIF8") ||
         starts("BM") || starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
         (starts("RIFF") && std::string_view(reinterpret_cast<const char*>(b.data()) + 8, 4) == "WEBP");
}

void convert(const fs::path& input, const fs::path& output) {
  if (!is_supported_image(input)) throw ConversionFailure("not a PNG, JPEG, GIF, BMP, TIFF or WebP image");
  init_vips();
  Image source(vips_image_new_from_file(input.c_str(), nullptr));
  if (!source.get()) throw ConversionFailure(vips_failure("cannot identify the image"));
  // Widened before multiplying: 50000 x 50000 is 2500000000, too much for a 32-bit int.
  const std::uint64_t width = static_cast<std::uint64_t>(vips_image_get_width(source.get()));
  const std::uint64_t height = static_cast<std::uint64_t>(vips_image_get_height(source.get()));
  // libvips has read the header but not yet decoded the picture, so this refusal costs little.
  // 9459 x 9459 = 89472681 passes, 9460 x 9460 = 89491600 does not.
  if (width * height > MAX_IMAGE_PIXELS) {
    throw ConversionFailure("the image has " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels, more than the " + std::to_string(MAX_IMAGE_PIXELS) + " allowed");
  }
  // Held until convert returns, since libvips works lazily and much of the decoding happens only
  // during the save below.
  const assets::DecodeReservation decoding(width * height);
  Image upright, rgb, flat, bytes;
  if (vips_autorot(source.get(), upright.out(), nullptr) != 0) throw ConversionFailure(vips_failure("cannot read the image"));
  // Greyscale and CMYK pictures also come out with three colour bands here, which the three-value
  // white background below relies on.
  if (vips_colourspace(upright.get(), rgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    throw ConversionFailure(vips_failure("cannot convert the image to RGB"));
  VipsImage* current = rgb.get();
  if (vips_image_hasalpha(current)) {
    // The array is released before the result is checked, so that the throw cannot leak it.
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    const int failed = vips_flatten(current, flat.out(), "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) throw ConversionFailure(vips_failure("cannot flatten the image"));
    current = flat.get();
  }
  if (vips_cast_uchar(current, bytes.out(), nullptr) != 0) throw ConversionFailure(vips_failure("cannot convert the image"));
  if (vips_pngsave(bytes.get(), output.c_str(), nullptr) != 0) {
    std::error_code ec;
    // A failed save may leave part of a file behind. The error code form keeps a failing removal
    // from replacing the error that is reported.
    fs::remove(output, ec);
    throw ConversionFailure(vips_failure("cannot write the PNG"));
  }
}

}  // namespace

fs::path png_output_path(const fs::path& input, const fs::path& output_dir) {
  const std::string stem = input.stem().string();
  fs::path candidate = output_dir / (stem + ".png");
  std::error_code ec;
  // For scan.png already lying in output_dir both paths resolve to the same file, so the result
  // becomes scan-converted.png. The weak form is needed because the candidate may not exist yet.
  if (fs::weakly_canonical(candidate, ec) == fs::weakly_canonical(input, ec)) candidate = output_dir / (stem + "-converted.png");
  // With scan.png and scan-1.png taken, the result is scan-2.png. The number follows the plain
  // stem even when "-converted" was the name taken.
  for (int n = 1; fs::exists(candidate, ec); ++n) candidate = output_dir / (stem + "-" + std::to_string(n) + ".png");
  return candidate;
}

fs::path DocumentConversionService::convert_image_to_png(const fs::path& input, const fs::path& output_dir) const {
  const std::string name = input.filename().string();
  core::log_memory(nullptr, "document_conversion.start", Json{{"file", name}});
  try {
    fs::create_directories(output_dir);
    const fs::path output = png_output_path(input, output_dir);
    convert(input, output);
    core::log_memory(nullptr, "document_conversion.end", Json{{"file", name}});
    return output;
  } catch (const std::exception& e) {
    // The end event is logged on failure too, so that each start logged before it has its
    // counterpart.
    core::log_memory(nullptr, "document_conversion.end", Json{{"file", name}, {"error", true}});
    throw DocumentConversionError("Image conversion failed for " + name + ": " + e.what());
  }
}

}  // namespace qv::generation
