/*
 * Recognises images by their first bytes, stores them under fresh random names and turns Base64
 * text into bytes. A write goes to a hidden partial file first and is renamed at the end; a
 * failure at either step removes the partial file and throws. Decoded Base64 is not checked for
 * being an image until it is written.
 */
#include "assets/images/image_files.hpp"

#include <fstream>

#include "assets/images/image_source_http.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/crypto.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

bool looks_like_image(std::string_view b) {
  // The size is compared first, so short input answers false instead of making substr throw for an
  // offset past the end.
  auto at = [&](std::size_t offset, std::string_view s) { return b.size() >= offset + s.size() && b.substr(offset, s.size()) == s; };
  if (at(0, "\x89PNG\r\n\x1a\n") || at(0, "\xFF\xD8\xFF") || at(0, "GIF87a") || at(0, "GIF89a")) return true;
  if (at(0, "BM") && b.size() >= 26) return true;
  // The lengths are given because a plain literal would end at its zero byte, leaving "MM" to
  // match.
  if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4))) return true;
  if (at(0, "RIFF") && at(8, "WEBP")) return true;
  // ISO base media: "ftyp" then a brand of the AVIF/HEIF family.
  if (at(4, "ftyp"))
    for (std::string_view brand : {"avif", "avis", "heic", "heix", "mif1", "msf1"})
      if (at(8, brand)) return true;
  return false;
}

fs::path write_generated_image(const fs::path& directory, std::string_view extension, std::string_view bytes) {
  if (!looks_like_image(bytes)) throw ImageSourceError("The image source answered data that is not an image");
  std::error_code ec;
  // An error here is not read; it shows when the file cannot be opened below.
  fs::create_directories(directory, ec);
  const fs::path folder = fs::absolute(directory);
  const std::string id = core::new_uuid();
  const fs::path final_path = folder / (id + "." + std::string(extension));
  // A dot-name the folder listing and URL mapping ignore until the rename makes it whole.
  const fs::path partial = folder / ("." + id + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the test that follows also sees a late write
    // failure.
    out.close();
    if (!out) {
      fs::remove(partial, ec);
      throw ImageSourceError("Could not write the image file " + final_path.string());
    }
  }
  fs::rename(partial, final_path, ec);
  if (ec) {
    fs::remove(partial, ec);
    throw ImageSourceError("Could not write the image file " + final_path.string());
  }
  return final_path;
}

std::string decode_base64_image(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') compact.push_back(c);
  auto bytes = util::crypto::base64_decode(compact);
  if (!bytes) throw ImageSourceError("The image source answered image data that is not Base64");
  return std::move(*bytes);
}

}  // namespace qv::assets
