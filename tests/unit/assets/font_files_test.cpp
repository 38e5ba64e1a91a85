/*
 * Checks the font readers against real DejaVu fonts and hand-built containers. The fixture gives a
 * test its own directory, and small byte builders wrap font data as EOT, either as a loose header
 * that only carries sizes or as a full header with names and flags. The wrapped files then go
 * through extraction, conversion and detail reading, and the results are compared with the source
 * font. Metrics, WOFF and collection tests use Python scripts as a second, independent
 * implementation. The name-record tests need no files, while the catalog test feeds small JSON
 * files through the same fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "assets/fonts/eot_unwrap.hpp"
#include "assets/fonts/font_file_reader.hpp"
#include "assets/fonts/sfnt_names.hpp"
#include "assets/fonts/static_font_catalog.hpp"
#include "unit/credentials/python_peer.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;
using core::test::run_python;

// The tests need these two system fonts installed; the expected names, weights and styles below
// are facts of these files.
const fs::path DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path DEJAVU_SANS_BOLD_OBLIQUE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf";

// Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty string rather
// than an error, so a missing font shows up later as a failed expectation.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// Gives a test an empty directory of its own and removes it with everything in it afterwards, so
// tests may reuse file names such as "plain.eot".
class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests apart when several test processes run
    // at once.
    dir_ = fs::temp_directory_path() / ("qv-font-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the bytes under the test directory and returns the path. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before a caller reads it.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

// Low byte first whatever the host's byte order: 0x00020001 becomes the bytes 01 00 02 00.
std::string le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// An EOT-style wrapper: EOTSize, FontDataSize, then header padding and the font data.
std::string wrap_as_eot(const std::string& font, std::uint32_t eot_size, std::uint32_t data_size, size_t header = 120) {
  // The two sizes take 8 bytes, so the default header gets 112 bytes of 'x' and the font starts at
  // offset 120. A header below 8 would cut into the sizes.
  std::string out = le32(eot_size) + le32(data_size);
  out.resize(header, 'x');
  return out + font;
}

TEST_F(FontFiles, UnwrapsByHeaderSizesOrFirstSignature) {
  const std::string font = read_bytes(DEJAVU_SANS);
  const std::string trailing = "TRAILER-BYTES";
  // EOTSize less FontDataSize gives the start of the data: (120 + n) - n = 120. The trailer is
  // counted in neither size, so it must not come back with the font.
  const auto header = static_cast<std::uint32_t>(120 + font.size());
  // The header sizes point at the font data: exactly FontDataSize bytes, without what follows.
  EXPECT_EQ(extract_font_from_eot(write("a.fntdata", wrap_as_eot(font, header, font.size()) + trailing)), font);
  // Zero or out-of-range sizes: from the first signature (offset 120) to the end.
  const std::string otto = "OTTO" + std::string(40, '\1');
  // Both sizes are zero, so only the search for "OTTO" can find the 44 bytes of font data.
  EXPECT_EQ(extract_font_from_eot(write("b.fntdata", wrap_as_eot(otto, 0, 0))), otto);
  // Here the sizes give 999999 - 44 = 999955, far beyond the 164-byte file. The sizes 124 and 8 in
  // the next case give offset 116, which is inside the file but holds padding, four bytes short of
  // the signature.
  EXPECT_EQ(extract_font_from_eot(write("c.fntdata", wrap_as_eot(otto, 999999, 44))), otto);
  // Sizes that point at bytes without a signature are not trusted.
  EXPECT_EQ(extract_font_from_eot(write("d.fntdata", wrap_as_eot(otto, 124, 8))), otto);
  try {
    // FAIL returns from the test instead of throwing, so the catch below can't swallow it when no
    // exception comes.
    extract_font_from_eot(write("e.fntdata", std::string(200, 'z')));
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not find embedded font signature (OTTO/ttcf/TTF) in EOT file");
  }
}

// Low byte first, as in le32: 0x504C becomes 4C 50.
std::string le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }

// A well-formed EOT (version 0x00020001) as a deck embeds it: the full header with its names
// and an empty root string, then the font data, XOR-scrambled with 0x50 when the flag says so.
constexpr std::uint32_t EOT_XOR_SCRAMBLED = 0x10000000;
// Only the flag is used here; the tests never build a payload that is really compressed.
constexpr std::uint32_t EOT_COMPRESSED = 0x4;
// The flags and the scrambling are separate arguments, so a header can claim something about the
// payload that isn't true, as the compressed case does.
std::string real_eot(const std::string& font, std::uint32_t flags, bool scramble) {
  std::string data = font;
  if (scramble)
    for (char& c : data) c = static_cast<char>(c ^ 0x50);
  // A name is two bytes of padding, its length, then UTF-16LE text. The length counts bytes, not
  // characters: "Book" is stored with length 8. The widening by a zero byte works for ASCII only.
  auto name = [](std::string_view ascii) {
    std::string utf16;
    for (char c : ascii) utf16 += std::string{c, '\0'};
    return le16(0) + le16(static_cast<std::uint16_t>(utf16.size())) + utf16;
  };
  // The body leaves out the two leading size fields, because their values depend on its own
  // length; they are put in front at the end.
  std::string body = le32(0x00020001) + le32(flags) + std::string(10, '\0');  // version, flags, PANOSE
  body += std::string{'\1', '\0'} + le32(400) + le16(0) + le16(0x504C);   // charset, italic, weight, fsType, magic
  body += std::string(4 * 4 + 2 * 4 + 4 + 4 * 4, '\0');  // Unicode and code-page ranges, checksum, reserved
  // The last two zero words are padding and the length of the root string, which therefore has no
  // bytes of its own.
  body += name("DejaVu Sans") + name("Book") + name("Version 2.37") + name("DejaVu Sans") + le16(0) + le16(0);
  // EOTSize covers the 8 bytes of sizes, the body and the data. With these names the body is 168
  // bytes, so the font data starts at 8 + 168 = 176, and EOTSize less FontDataSize gives the same
  // offset.
  return le32(static_cast<std::uint32_t>(8 + body.size() + data.size())) + le32(static_cast<std::uint32_t>(data.size())) +
         body + data;
}

// Both payloads must decode to the same bytes. In the scrambled one the font's signature is XOR-ed
// as well, so the decoder has to act on the flag rather than look for the signature in the raw
// bytes.
TEST_F(FontFiles, DecodesWellFormedEotsPlainAndScrambled) {
  const std::string font = read_bytes(DEJAVU_SANS);
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool scramble;
  };
  for (const Case& c : {Case{"plain.eot", 0, false}, Case{"scrambled.fntdata", EOT_XOR_SCRAMBLED, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.name, real_eot(font, c.flags, c.scramble));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole fonts, which EXPECT_EQ
    // would do.
    EXPECT_TRUE(extract_font_from_eot(file) == font);
    EXPECT_EQ(get_font_details(file).family_name, "DejaVu Sans");
  }
  // A payload marked compressed is never given to the decompressor (a crafted stream makes it
  // read out of bounds); the header sizes still find an uncompressed font behind the flag.
  EXPECT_TRUE(extract_font_from_eot(write("compressed.eot", real_eot(font, EOT_COMPRESSED, false))) == font);
}

// The extension comes from the signature of the embedded data, the rest of the name from the
// wrapper's file name.
TEST_F(FontFiles, ConvertWritesFontWithExtensionOfItsKind) {
  const std::string font = read_bytes(DEJAVU_SANS);
  // Neither level exists yet, so the conversion has to create the whole directory path.
  const fs::path out_dir = dir_ / "out" / "nested";
  const fs::path ttf = convert_eot_to_ttf(write("Deck Font.fntdata", wrap_as_eot(font, 0, 0)), out_dir);
  EXPECT_EQ(ttf, out_dir / "Deck Font.ttf");
  EXPECT_EQ(read_bytes(ttf), font);
  // Eight bytes are enough here because the signature alone picks the extension; the font is not
  // parsed. "OTTO" gives .otf, and "ttcf" on the next line gives .ttc.
  EXPECT_EQ(convert_eot_to_ttf(write("cff.eot", "OTTOxxxx"), out_dir), out_dir / "cff.otf");
  EXPECT_EQ(convert_eot_to_ttf(write("coll.eot", "ttcfxxxx"), out_dir), out_dir / "coll.ttc");
  try {
    // A missing source must be reported with its full path, before there is a question of
    // signatures.
    convert_eot_to_ttf(dir_ / "missing.fntdata", out_dir);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "EOT file not found: " + (dir_ / "missing.fntdata").string());
  }
}

// Takes the facts of the plain font as the reference, then expects the same facts when that font
// is read out of an EOT wrapper.
TEST_F(FontFiles, DetailsOfPlainAndEmbeddedFonts) {
  const FontDetail plain = get_font_details(DEJAVU_SANS);
  EXPECT_EQ(plain.file, DEJAVU_SANS.string());
  EXPECT_EQ(plain.size_bytes, fs::file_size(DEJAVU_SANS));
  EXPECT_EQ(plain.error, std::nullopt);
  EXPECT_EQ(plain.family_name, "DejaVu Sans");
  EXPECT_EQ(plain.subfamily_name, "Book");
  EXPECT_EQ(plain.full_name, "DejaVu Sans");
  EXPECT_EQ(plain.postscript_name, "DejaVuSans");
  EXPECT_EQ(plain.format, "TrueType");
  EXPECT_EQ(plain.weight_class, 400);
  // An assertion that ends the test, because reading the value of an empty optional on the next
  // line would be undefined.
  ASSERT_TRUE(plain.num_glyphs.has_value());
  EXPECT_GT(*plain.num_glyphs, 1000);

  // Unwrapped through a temporary file, the facts are those of the font; the path is the entry's.
  const fs::path entry = write("font1.FNTDATA", wrap_as_eot(read_bytes(DEJAVU_SANS), 0, 0));
  // Counts the "font-*.ttf" files directly in the temporary directory. The test's own directory
  // starts with "qv-font-test-", so it isn't counted.
  auto temporary_fonts = [] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      n += e.path().filename().string().rfind("font-", 0) == 0 && e.path().extension() == ".ttf";
    return n;
  };
  const size_t before = temporary_fonts();
  FontDetail embedded = get_font_details(entry);
  // An unchanged count shows that the unwrapped copy was deleted again by the time the details
  // were returned.
  EXPECT_EQ(temporary_fonts(), before);
  EXPECT_EQ(embedded.file, entry.string());
  EXPECT_EQ(embedded.eot_extraction_error, std::nullopt);
  Json a = font_detail_to_json(embedded), b = font_detail_to_json(plain);
  // These two describe the wrapper, which has its own path and is 120 bytes longer than the font.
  // All remaining keys must be equal, so a newly added fact is compared without a change here.
  for (const char* k : {"file", "size_bytes"}) a.erase(k), b.erase(k);
  EXPECT_EQ(a, b);

  // A plain font named .eot still reads: the first signature is at offset 0.
  EXPECT_EQ(get_font_details(write("plain.eot", read_bytes(DEJAVU_SANS))).family_name, "DejaVu Sans");
}

// A file that exists but can't be parsed gives a filled-in error field, and only a missing file
// throws.
TEST_F(FontFiles, UnreadableFilesGiveErrorsNotFailures) {
  // Both errors are set for this entry: one for the failed extraction, one for the failed reading.
  // The size is still that of the file on disk.
  const FontDetail junk_entry = get_font_details(write("junk.fntdata", std::string(300, 'q')));
  EXPECT_EQ(junk_entry.eot_extraction_error, "Could not find embedded font signature (OTTO/ttcf/TTF) in EOT file");
  EXPECT_TRUE(junk_entry.error.has_value());
  EXPECT_EQ(junk_entry.family_name, std::nullopt);
  EXPECT_EQ(junk_entry.size_bytes, 300u);

  // With the .ttf extension no unwrapping is tried, so the extraction error stays empty and only
  // the reading error is set.
  const FontDetail junk = get_font_details(write("junk.ttf", "not a font at all"));
  EXPECT_TRUE(junk.error.has_value());
  EXPECT_EQ(junk.eot_extraction_error, std::nullopt);
  EXPECT_EQ(junk.format, std::nullopt);

  EXPECT_THROW(get_font_details(dir_ / "missing.ttf"), fs::filesystem_error);
}

// Hides one table of a real font and checks that just the facts read from it go missing, without
// an error.
TEST_F(FontFiles, FontWithoutOs2TableHasNoWeightClass) {
  std::string font = read_bytes(DEJAVU_SANS_BOLD_OBLIQUE);
  // The table directory is a 12-byte header plus 16 bytes per table, and the table count is
  // big-endian in bytes 4 and 5. A count of 20 would give 12 + 320 = 332. The unsigned casts stop
  // a byte above 0x7f from turning negative.
  const size_t directory_end = 12 + 16 * ((static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]));
  const size_t at = font.find("OS/2");
  // Makes sure the match is the tag in the directory and not the same letters in table data. A
  // failed search gives npos, which is too large and fails here too.
  ASSERT_LT(at, directory_end);
  // Four bytes replace four, so the offsets of the other tables stay valid.
  font.replace(at, 4, "XS/2");  // the table is still there, but no longer under its tag
  const FontDetail d = get_font_details(write("DejaVuSans-BoldOblique.ttf", font));
  EXPECT_EQ(d.error, std::nullopt);
  EXPECT_EQ(d.weight_class, std::nullopt);
  EXPECT_EQ(d.width_class, std::nullopt);
  EXPECT_EQ(d.cap_height, std::nullopt);
  EXPECT_EQ(d.ascent, std::nullopt);
  // The units per em and the style name come from other tables, so they must survive the loss of
  // this one.
  EXPECT_TRUE(d.units_per_em.has_value());
  EXPECT_EQ(d.subfamily_name, "Bold Oblique");
}

TEST(FontNames, LaterMainPlatformRecordsReplaceEarlierOnes) {
  // The fields are platform, encoding, language, name ID and text. IDs 1, 2, 4 and 6 are family,
  // style, full name and PostScript name. Order matters: the family goes from Unicode to English
  // to German, and the ISO record after them leaves it alone.
  const std::vector<SfntNameRecord> records{
      {0, 3, 0, 1, "Unicode Family"},     // fills the gap
      {3, 1, 1033, 1, "English Family"},  // Windows replaces
      {3, 1, 1031, 1, "German Family"},   // a later Windows record of another language replaces again
      {2, 0, 0, 1, "ISO Family"},         // another platform never replaces
      {2, 0, 0, 2, "ISO Style"},          // ... but fills a missing ID
      {3, 1, 1033, 4, "  \x01\x02  "},    // empty after cleaning: skipped
      {3, 1, 1033, 4, "Full\x07 Name\t"},
      {3, 1, 1033, 6, std::nullopt},      // undecodable: skipped
      {3, 1, 1033, 15, "Not a field"},
  };
  FontDetail d;
  fill_font_names(records, d);
  EXPECT_EQ(d.family_name, "German Family");
  EXPECT_EQ(d.subfamily_name, "ISO Style");
  // The control character and the trailing tab are gone: "Full\x07 Name\t" becomes "Full Name".
  EXPECT_EQ(d.full_name, "Full Name");
  EXPECT_EQ(d.postscript_name, std::nullopt);
}

TEST(FontNames, DecodesByPlatformAndEncoding) {
  // The explicit lengths are needed because the text holds zero bytes, which would end a C string.
  // Here 00 41 00 E9 is big-endian UTF-16 for A and U+00E9, and the latter is C3 A9 in UTF-8.
  EXPECT_EQ(decode_sfnt_name(3, 1, std::string("\0A\0\xe9", 4)), "A\xc3\xa9");
  // The surrogate pair D83D DE00 joins into the single code point U+1F600, which takes four bytes
  // in UTF-8.
  EXPECT_EQ(decode_sfnt_name(3, 10, std::string("\xd8\x3d\xde\x00", 4)), "\xf0\x9f\x98\x80");
  EXPECT_EQ(decode_sfnt_name(3, 1, std::string("\xd8\x3d", 2)), std::nullopt);  // lone surrogate
  EXPECT_EQ(decode_sfnt_name(3, 1, std::string("\0A\0", 3)), std::nullopt);      // odd length
  EXPECT_EQ(decode_sfnt_name(1, 0, "Caf\x8e"), "Caf\xc3\xa9");                  // Mac Roman
  EXPECT_EQ(decode_sfnt_name(3, 3, "abc"), std::nullopt);                       // legacy CJK
}

// The metric tables read by an independent reader (Python's struct over the raw tables).
TEST(FontFacts, MetricsAgreeWithRawTables) {
  // The script finds tables through the directory and reads fields at fixed big-endian offsets.
  // Its keys must match those of font_detail_to_json. The x-height and cap height exist from OS/2
  // version 2 on, so an older table is expected to give null.
  const char* script = R"PY(
import json, struct, sys
out = []
for path in json.load(sys.stdin):
    data = open(path, "rb").read()
    n = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(n):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = data[off:off + length]
    head, hhea, os2 = tables["head"], tables["hhea"], tables["OS/2"]
    version = struct.unpack(">H", os2[0:2])[0]
    out.append({
        "units_per_em": struct.unpack(">H", head[18:20])[0],
        "created": struct.unpack(">q", head[20:28])[0], "modified": struct.unpack(">q", head[28:36])[0],
        "ascender": struct.unpack(">h", hhea[4:6])[0], "descender": struct.unpack(">h", hhea[6:8])[0],
        "line_gap": struct.unpack(">h", hhea[8:10])[0],
        "weight_class": struct.unpack(">H", os2[4:6])[0], "width_class": struct.unpack(">H", os2[6:8])[0],
        "ascent": struct.unpack(">H", os2[74:76])[0], "descent": struct.unpack(">H", os2[76:78])[0],
        "x_height": struct.unpack(">h", os2[86:88])[0] if version >= 2 else None,
        "cap_height": struct.unpack(">h", os2[88:90])[0] if version >= 2 else None,
        "num_glyphs": struct.unpack(">H", tables["maxp"][4:6])[0],
    })
print(json.dumps(out))
)PY";
  std::vector<fs::path> fonts;
  for (const auto& e : fs::directory_iterator("/usr/share/fonts/truetype/dejavu"))
    if (e.path().extension() == ".ttf") fonts.push_back(e.path());
  // Directory iteration has no set order; sorting keeps the failure output in a stable order.
  std::sort(fonts.begin(), fonts.end());
  // Without this check an empty directory would let the test pass with nothing compared.
  ASSERT_FALSE(fonts.empty());
  Json paths = Json::array();
  for (const auto& f : fonts) paths.push_back(f.string());
  const Json expected = run_python(script, paths);
  // The results are matched to the fonts by index, so the counts must agree before the loop.
  ASSERT_EQ(expected.size(), fonts.size());
  for (size_t i = 0; i < fonts.size(); ++i) {
    const Json ours = font_detail_to_json(get_font_details(fonts[i]));
    // Only the script's keys are compared; ours may hold more. Each of them has to be present,
    // even when null, because operator[] on a const JSON object can't add a missing key.
    for (const auto& [key, value] : expected[i].items()) EXPECT_EQ(ours[key], value) << fonts[i] << " " << key;
  }
}

// A WOFF 1.0 wrapper (zlib-compressed tables) made from a real font.
TEST_F(FontFiles, ReadsWoffFiles) {
  // The WOFF layout is a 44-byte header, 20 bytes per table entry, then the tables padded to four
  // bytes: a length of 10 gets 2 zero bytes. A table that compression doesn't shrink is stored
  // raw, and equal packed and raw lengths tell the reader so.
  const char* script = R"PY(
import json, struct, sys, zlib
src, dst = json.load(sys.stdin)
data = open(src, "rb").read()
flavor, n = struct.unpack(">IH", data[0:6])
entries = []
for i in range(n):
    tag, checksum, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
    entries.append((tag, checksum, data[off:off + length]))
offset = 44 + 20 * n
directory, blobs = b"", b""
for tag, checksum, raw in entries:
    packed = zlib.compress(raw)
    if len(packed) >= len(raw):
        packed = raw
    directory += struct.pack(">4sIIII", tag, offset + len(blobs), len(packed), len(raw), checksum)
    blobs += packed + b"\0" * (-len(packed) % 4)
total_sfnt = 12 + 16 * n + sum(len(raw) + (-len(raw) % 4) for _, _, raw in entries)
header = struct.pack(">4sIIHHIHHIIIII", b"wOFF", flavor, 44 + len(directory) + len(blobs), n, 0, total_sfnt,
                     1, 0, 0, 0, 0, 0, 0)
open(dst, "wb").write(header + directory + blobs)
print(json.dumps("ok"))
)PY";
  const fs::path woff = dir_ / "DejaVuSans.woff";
  ASSERT_EQ(run_python(script, Json::array({DEJAVU_SANS.string(), woff.string()})), "ok");
  const FontDetail d = get_font_details(woff);
  EXPECT_EQ(d.error, std::nullopt);
  // The format names the container, while the facts below come from the unpacked tables and must
  // match the source font.
  EXPECT_EQ(d.format, "WOFF");
  EXPECT_EQ(d.family_name, "DejaVu Sans");
  EXPECT_EQ(d.weight_class, 400);
  EXPECT_EQ(d.units_per_em, get_font_details(DEJAVU_SANS).units_per_em);
}

// A collection of one face, built around a real font: read by its first face.
TEST_F(FontFiles, ReadsCollectionsByFirstFace) {
  // The header holds the tag, a version, a face count of 1 and the face's offset, 16. Table
  // offsets count from the start of the file, not of the face, so each one grows by 16; the offset
  // field sits 8 bytes into its 16-byte record.
  const char* script = R"PY(
import json, struct, sys
src, dst = json.load(sys.stdin)
data = bytearray(open(src, "rb").read())
n = struct.unpack(">H", data[4:6])[0]
for i in range(n):  # every table moves down by the 16-byte collection header
    at = 12 + 16 * i + 8
    struct.pack_into(">I", data, at, struct.unpack(">I", data[at:at + 4])[0] + 16)
open(dst, "wb").write(struct.pack(">4sIII", b"ttcf", 0x00010000, 1, 16) + bytes(data))
print(json.dumps("ok"))
)PY";
  const fs::path ttc = dir_ / "DejaVuSans.ttc";
  ASSERT_EQ(run_python(script, Json::array({DEJAVU_SANS_BOLD_OBLIQUE.string(), ttc.string()})), "ok");
  const FontDetail d = get_font_details(ttc);
  EXPECT_EQ(d.error, std::nullopt);
  EXPECT_EQ(d.format, "TrueType Collection");
  EXPECT_EQ(d.full_name, "DejaVu Sans Bold Oblique");
  EXPECT_EQ(d.weight_class, 700);
}

TEST_F(FontFiles, FamilyNameFromFile) {
  EXPECT_EQ(extract_font_name_from_file(DEJAVU_SANS), "DejaVu Sans");
  // The bold oblique file gives the same family, since the style is not part of the family name.
  EXPECT_EQ(extract_font_name_from_file(DEJAVU_SANS_BOLD_OBLIQUE), "DejaVu Sans");
  ::testing::internal::CaptureStdout();
  // When the font can't be read, the name falls back to the file stem, less an underscore and
  // eight hex digits at its end. "_short" doesn't fit that pattern, so the next name keeps it.
  EXPECT_EQ(extract_font_name_from_file(write("My_Font_1a2b3c4d.ttf", "junk")), "My_Font");
  EXPECT_EQ(extract_font_name_from_file(write("My_Font_short.ttf", "junk")), "My_Font_short");
  EXPECT_EQ(extract_font_name_from_file(write("Plain.otf", "junk")), "Plain");
  // Ends the capture before the check, so that a failure message reaches the real output.
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("[FONT DEBUG] Error reading font metadata for My_Font_1a2b3c4d.ttf: "), std::string::npos) << log;
}

TEST_F(FontFiles, StaticCatalogKeysByNormalizedFamily) {
  // Five rows leave two entries. "Open Sans" and " OpenSans-Regular " share the key "open sans"
  // and the later row wins; the row with an empty URL and the one without a name are dropped.
  const fs::path catalog_file = write("fonts.json", R"([
      {"font_name": "Open Sans", "font_url": "/vendor/fonts/open-sans-a.woff2"},
      {"font_name": " OpenSans-Regular ", "font_url": " /vendor/fonts/open-sans-b.woff2 "},
      {"font_name": "Lato", "font_url": ""},
      {"font_url": "/vendor/fonts/nameless.woff2"},
      {"font_name": "Roboto", "font_url": "/vendor/fonts/roboto.woff2"}])");
  const StaticFontCatalog catalog = load_static_font_catalog(catalog_file);
  EXPECT_EQ(catalog.size(), 2u);
  // The lookup normalizes its argument like the keys: "open sans bold" loses its style word and
  // finds "open sans".
  EXPECT_EQ(find_static_font_url(catalog, "open sans bold"), "/vendor/fonts/open-sans-b.woff2");
  // The entry keeps the name as given, only trimmed; just the key is normalized.
  EXPECT_EQ(catalog.at("open sans").font_name, "OpenSans-Regular");
  EXPECT_EQ(find_static_font_url(catalog, "ROBOTO-Italic"), "/vendor/fonts/roboto.woff2");
  EXPECT_EQ(find_static_font_url(catalog, "Lato"), std::nullopt);
  // Broken JSON, a top level that isn't an array and a missing file all have to surface as
  // std::runtime_error. The JSON library's own parse exception does not derive from it, so it
  // can't simply be let through.
  EXPECT_THROW(load_static_font_catalog(write("bad.json", "{not json")), std::runtime_error);
  EXPECT_THROW(load_static_font_catalog(write("object.json", "{}")), std::runtime_error);
  EXPECT_THROW(load_static_font_catalog(dir_ / "absent.json"), std::runtime_error);
}

}  // namespace
}  // namespace qv::assets
