#pragma once
// Writing generated images into an images folder: the bytes must be an image, and a file
// appears under its final name only once it is complete, so a failed or cut-off write leaves
// nothing half-written behind.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::assets {

// The bytes begin like a PNG, JPEG, GIF, BMP, TIFF, WebP or AVIF/HEIF image.
bool looks_like_image(std::string_view bytes);

// Writes `bytes` to "<random uuid4>.<extension>" in `directory` (created when missing) and
// returns the absolute path. Throws ImageSourceError when the bytes are not an image or the
// file cannot be written.
std::filesystem::path write_generated_image(const std::filesystem::path& directory, std::string_view extension,
                                            std::string_view bytes);

// Base64 text (standard alphabet; line breaks and surrounding blanks tolerated) to bytes;
// throws ImageSourceError when it is not Base64.
std::string decode_base64_image(std::string_view text);

}  // namespace qv::assets
