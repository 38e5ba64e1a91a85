/*
 * Compares the first bytes of a PDF or image with what its extension promises and returns a reason
 * on a mismatch. Other extensions pass without the file being opened.
 */
#include "generation/documents/document_content_check.hpp"

#include <fstream>

#include "generation/documents/accepted_file_types.hpp"

namespace qv::generation {

namespace {

std::string first_bytes(const std::filesystem::path& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  // A file shorter than n ends the read early; gcount cuts off the unused zero bytes so they are
  // not taken for content.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

bool is_image_content(std::string_view b) {
  // The TIFF marks contain a zero byte, so their length is given explicitly. RIFF is a container
  // shared with other formats, hence the look at bytes 8 to 11 for "WEBP".
  return b.starts_with("\x89PNG\r\n\x1a\n") || b.starts_with("\xFF\xD8\xFF") || b.starts_with("GIF87a") ||
         b.starts_with("GIF89a") || b.starts_with("BM") || b.starts_with(std::string_view("II*\0", 4)) ||
         b.starts_with(std::string_view("MM\0*", 4)) || (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP");
}

}  // namespace

std::optional<std::string> document_content_mismatch(const std::filesystem::path& path, std::string_view lower_extension) {
  const bool pdf = lower_extension == PDF_EXTENSION;
  const bool image = is_image_extension(lower_extension);
  if (!pdf && !image) return std::nullopt;
  const std::string head = first_bytes(path, 1024);
  if (head.empty()) return "The file is empty";
  if (pdf && head.find("%PDF-") == std::string::npos)
    return "The file is not a PDF: its content does not match the .pdf extension";
  if (image && !is_image_content(head))
    return "The file is not an image: its content does not match the " + std::string(lower_extension) + " extension";
  return std::nullopt;
}

}  // namespace qv::generation
