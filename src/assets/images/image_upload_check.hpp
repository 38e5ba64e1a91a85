#pragma once
// The check of an uploaded image: the name must carry an image extension, and the content,
// judged by itself and not by its name, must decode completely as one of the accepted formats.
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::web {
struct UploadedFile;
}

namespace qv::assets {

inline constexpr std::string_view ACCEPTED_IMAGE_EXTENSIONS_TEXT =
    ".avif, .bmp, .gif, .jpeg, .jpg, .png, .tif, .tiff, .webp";
inline constexpr std::uint64_t MAX_IMAGE_UPLOAD_BYTES = 50ull * 1024 * 1024;
// Images of more pixels are refused before decoding (a small file can declare a huge image).
inline constexpr std::uint64_t MAX_UPLOAD_IMAGE_PIXELS = 178956970;

// The decoded format of the bytes among BMP, GIF, PNG, AVIF, JPEG, TIFF and WEBP, from their
// signature; "" for anything else.
std::string_view accepted_image_format(std::string_view bytes);

// Whether the bytes decode completely (every pixel read) into an image of at most
// MAX_UPLOAD_IMAGE_PIXELS pixels: a truncated or corrupt file fails here rather than on a slide.
bool image_decodes_completely(std::string_view bytes);

// The picture of the upload: its bytes through the image's end (image_extent.hpp), whatever
// follows them left out. Throws web::HttpError 400: "Invalid image file type. Accepted
// types: ..." (extension), "Uploaded image file is empty", "Uploaded image format is not
// supported" (not one of the formats), "Uploaded file is not a valid image" (does not decode,
// or has too many pixels); 413 for a file above MAX_IMAGE_UPLOAD_BYTES, or a picture above
// PICTURE_MAX_BYTES (picture_limits.hpp) once cut.
std::string _read_validated_image_upload(const web::UploadedFile& file);

}  // namespace qv::assets
