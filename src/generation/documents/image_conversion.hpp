#pragma once
// Images turned into plain PNG files for OCR: first frame, upright by its EXIF orientation,
// transparent parts laid over white, RGB.
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace qv::generation {

struct DocumentConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An image with more pixels than this is refused before it is decoded: a file of a few
// kilobytes can claim billions of pixels, and decoding them would take the server's memory.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 89478485;

class DocumentConversionService {
 public:
  // The PNG's path in `output_dir` (created when missing): "<stem>.png", "<stem>-converted.png"
  // when that would be the input itself, or "<stem>-<n>.png" (n from 1) when the name is taken.
  // Throws DocumentConversionError "Image conversion failed for <file name>: <error>" for a file
  // that is no readable PNG, JPEG, GIF, BMP, TIFF or WebP image, or one with too many pixels.
  std::filesystem::path convert_image_to_png(const std::filesystem::path& input,
                                             const std::filesystem::path& output_dir) const;
};

// Where convert_image_to_png writes (exposed for tests).
std::filesystem::path png_output_path(const std::filesystem::path& input, const std::filesystem::path& output_dir);

}  // namespace qv::generation
