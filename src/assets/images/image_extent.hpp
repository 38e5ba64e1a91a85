#pragma once
// Where an image file's image ends. A decoder reads up to the image's last byte and ignores the
// rest, so a valid picture followed by any amount of other bytes decodes as the picture: what is
// kept of a picture is the image alone, never what follows it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::assets {

// The length of the image at the start of `bytes`, in the format accepted_image_format found
// (PNG, JPEG, GIF, BMP, WEBP, AVIF), read from the format's own structure: chunks, segments,
// blocks, the header's sizes, boxes. nullopt when the structure does not say (TIFF, whose parts
// may lie anywhere in the file) or is broken before its end.
std::optional<std::size_t> image_byte_length(std::string_view format, std::string_view bytes);

// The bytes of the picture alone: cut at the image's end, or where the structure does not give
// it, the decoded image written again in its own format (TIFF always). "" when neither can be
// done: the picture is then refused by its caller.
std::string picture_bytes_only(std::string_view format, std::string_view bytes);

}  // namespace qv::assets
