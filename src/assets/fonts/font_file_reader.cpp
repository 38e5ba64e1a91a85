/*
 * Turns a font file into a FontDetail, or into just a family name, with FreeType doing the
 * parsing. For the details, an embedded font is first unwrapped into a temporary file and read
 * from there; if that fails, the original file is read directly. Names, metrics and format tag are
 * gathered in that order, and a failure while reading ends up as text in the result. The name
 * lookup uses only the name records and falls back on the file name. FreeType handles live inside
 * OpenFace, which releases them when a reading ends or throws.
 */
#include "assets/fonts/font_file_reader.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "assets/fonts/eot_unwrap.hpp"
#include "assets/fonts/sfnt_names.hpp"
#include "util/utf8.hpp"

namespace qv::assets {
namespace {

// FreeType built without error texts returns null from FT_Error_String, so the number is printed
// instead: error 2 becomes "FreeType error 0x02".
std::string freetype_error_text(FT_Error error) {
  if (const char* text = FT_Error_String(error)) return text;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "FreeType error 0x%02x", static_cast<unsigned>(error));
  return buffer;
}

// One FreeType library and face per call: worker threads never share FreeType state.
class OpenFace {
 public:
  explicit OpenFace(const std::filesystem::path& path) {
    if (FT_Error e = FT_Init_FreeType(&library_)) throw std::runtime_error(freetype_error_text(e));
    // A destructor does not run when its constructor throws, so the library must be released by
    // hand here. Face index 0 is the first face of a collection.
    if (FT_Error e = FT_New_Face(library_, path.c_str(), 0, &face_)) {
      FT_Done_FreeType(library_);
      throw std::runtime_error(freetype_error_text(e));
    }
  }
  ~OpenFace() {
    // The face belongs to the library, so it has to go first.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // A copy would release the same two handles a second time.
  OpenFace(const OpenFace&) = delete;
  OpenFace& operator=(const OpenFace&) = delete;
  FT_Face face() const { return face_; }

  std::vector<SfntNameRecord> name_records() const {
    std::vector<SfntNameRecord> out;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face_);
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face_, i, &name) != 0) continue;
      // The name bytes are not zero-terminated and UTF-16 text contains zero bytes, so the length
      // must be passed along.
      const std::string bytes(reinterpret_cast<const char*>(name.string), name.string_len);
      out.push_back({name.platform_id, name.encoding_id, name.language_id, name.name_id,
                     decode_sfnt_name(name.platform_id, name.encoding_id, bytes)});
    }
    return out;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Removes a file when it goes out of scope.
struct TemporaryFile {
  std::filesystem::path path;
  ~TemporaryFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

std::filesystem::path write_temporary_ttf(const std::string& bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "font-XXXXXX.ttf").string();
  // mkstemps replaces the X's in place, so `pattern` is the real file name from here on; 4 is the
  // length of the ".ttf" suffix it must leave alone.
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) throw std::runtime_error("Cannot create a temporary font file");
  size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than offered, so each round continues after the bytes already
    // written.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      ::close(fd);
      std::filesystem::remove(pattern);
      throw std::runtime_error("Cannot write a temporary font file");
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  return pattern;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) util::utf8::append(out, c);
  return out;
}

std::optional<std::string> format_of_tag(std::string_view tag) {
  // The explicit length 4 is needed because this tag starts with a zero byte, which would
  // otherwise end the literal at once.
  if (tag == std::string_view("\x00\x01\x00\x00", 4) || tag == "true") return "TrueType";
  if (tag == "typ1") return "PostScript Type 1";
  if (tag == "OTTO") return "OpenType CFF";
  if (tag == "ttcf") return "TrueType Collection";
  if (tag == "wOFF") return "WOFF";
  if (tag == "wOF2") return "WOFF2";
  std::string cleaned = _clean_font_metadata_string(latin1_to_utf8(tag));
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// The version tag of the file as stored: the first four bytes (the flavour-independent tag of
// WOFF and WOFF2 wrappers and collections included).
std::string file_tag(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 4> tag{};
  in.read(tag.data(), tag.size());
  return std::string(tag.data(), static_cast<size_t>(in.gcount()));
}

void read_metrics(const OpenFace& font, FontDetail& d) {
  FT_Face face = font.face();
  // FreeType reports a missing OS/2 table as version 0xFFFF, so a non-null pointer alone does not
  // prove there is data.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    d.weight_class = os2->usWeightClass;
    d.width_class = os2->usWidthClass;
    // Cap height and x-height exist only from table version 2 on; for older tables both fields
    // stay as they were.
    if (os2->version >= 2) {
      d.cap_height = os2->sCapHeight;
      d.x_height = os2->sxHeight;
    }
    d.ascent = os2->usWinAscent;
    d.descent = os2->usWinDescent;
  }
  if (auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD))) {
    d.units_per_em = head->Units_Per_EM;
    auto timestamp = [](const FT_ULong parts[2]) {
      // Joins two 32-bit halves, high one first: {1, 5} gives 4294967301. FT_ULong can be 64 bits
      // wide, hence the masks. The result stays in the font format's own epoch, not Unix time.
      return static_cast<long long>((static_cast<unsigned long long>(parts[0] & 0xFFFFFFFFu) << 32) |
                                    (parts[1] & 0xFFFFFFFFu));
    };
    d.created = timestamp(head->Created);
    d.modified = timestamp(head->Modified);
  }
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    d.ascender = hhea->Ascender;
    d.descender = hhea->Descender;
    d.line_gap = hhea->Line_Gap;
  }
  FT_ULong cmap_length = 0;
  // With a null buffer and length 0 FreeType only reports the table's size, which serves as a test
  // for its presence: without a cmap table the glyph count is not set.
  if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, nullptr, &cmap_length) == 0) d.num_glyphs = face->num_glyphs;
}

void read_font_file(const std::filesystem::path& path, FontDetail& d) {
  const OpenFace font(path);
  fill_font_names(font.name_records(), d);
  read_metrics(font, d);
  // Taken from the path that was opened, so an unwrapped font gets the format of its unwrapped
  // data, not of its wrapper.
  d.format = format_of_tag(file_tag(path));
}

bool is_embedded_font_name(const std::filesystem::path& path) {
  const std::string name = util::utf8::ascii_lower(path.filename().string());
  auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".fntdata") || ends_with(".eot");
}

}  // namespace

FontDetail get_font_details(const std::filesystem::path& path) {
  FontDetail d;
  d.file = path.string();
  // Stands outside the try blocks, so a path that does not exist throws to the caller instead of
  // filling `error`.
  d.size_bytes = std::filesystem::file_size(path);
  if (is_embedded_font_name(path)) {
    try {
      // The guard outlives read_font_file, which closes its face before returning, and removes the
      // file on success and on a throw alike.
      const TemporaryFile unwrapped{write_temporary_ttf(extract_font_from_eot(path))};
      read_font_file(unwrapped.path, d);
      return d;
    } catch (const std::exception& e) {
      d.eot_extraction_error = e.what();
      const std::string file = d.file;
      const auto size = d.size_bytes;
      const auto extraction_error = d.eot_extraction_error;
      d = FontDetail{};  // nothing of the failed attempt is mixed with the direct reading
      d.file = file;
      d.size_bytes = size;
      d.eot_extraction_error = extraction_error;
    }
  }
  try {
    // After a failed unwrapping, eot_extraction_error stays set even if this direct reading
    // succeeds.
    read_font_file(path, d);
  } catch (const std::exception& e) {
    d.error = e.what();
  }
  return d;
}

std::string extract_font_name_from_file(const std::filesystem::path& path) {
  const std::string file_name = path.filename().string();
  try {
    const OpenFace font(path);
    const auto records = font.name_records();
    auto usable = [](const SfntNameRecord& r) { return r.text && !util::utf8::is_blank(*r.text); };
    // The name ID is the outer loop, so a family name (1) wins over a full name (4) or PostScript
    // name (6) even when its record comes later in the file.
    for (unsigned name_id : {1u, 4u, 6u})
      for (const auto& r : records)
        if (r.name_id == name_id && (r.language_id == 1033 || r.language_id == 0) && usable(r))
          return util::utf8::strip(*r.text);
    for (const auto& r : records)
      if (r.name_id == 1 && usable(r)) return util::utf8::strip(*r.text);
  } catch (const std::exception& e) {
    std::printf("[FONT DEBUG] Error reading font metadata for %s: %s\n", file_name.c_str(), e.what());
    std::fflush(stdout);
  }
  // Stored library files carry "_" and an 8-character suffix after the family name.
  if (const auto underscore = file_name.rfind('_'); underscore != std::string::npos) {
    const std::string last = file_name.substr(underscore + 1);
    // "Inter_1a2b3c4d.ttf" has 8 characters between "_" and the dot and gives "Inter";
    // "Open_Sans.ttf" has 4 and falls through to the stem "Open_Sans".
    if (last.substr(0, last.find('.')).size() == 8) return file_name.substr(0, underscore);
  }
  return path.stem().string();
}

}  // namespace qv::assets
