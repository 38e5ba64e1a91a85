/*
 * Checks the helpers that turn stored files into something a slide preview can load: the name of
 * the modified deck, data URIs for readable files, @font-face rules for local fonts, and public
 * URLs. Apart from the name test, which needs no files, the tests run on a fixture with a fresh
 * data folder and known settings. They write small files into it, call one helper and compare the
 * exact string. Who the current owner is and whether an API origin is set change the outcome, so
 * tests switch those between calls on the same files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/template_intake/local_font_face_css.hpp"
#include "assets/template_intake/modified_pptx_filename.hpp"
#include "assets/template_intake/preview_asset_data_uri.hpp"
#include "assets/template_intake/public_asset_urls.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "unit/ai/llm_settings_scope.hpp"
#include "util/crypto.hpp"
#include "unit/assets/system_fonts.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;

// The two ids stand for different users: files are stored below ALICE, and BOB is the one who must
// not get them.
constexpr const char* ALICE = "0c5e5a52-5f5e-4c61-8a1e-3f1b7c9d2a11";
constexpr const char* BOB = "7d2b9e44-1a3c-4f7e-9b6d-5e8c1f2a3b44";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parent folders come first, since an output stream does not create them. The stream is a
// temporary, so it is closed and the bytes are written out when the statement ends.
void write_bytes_to(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A temporary application-data folder, authentication on, no public API origin; every setting
// is put back afterwards.
class TemplateIntakeAppData : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run side by side apart. The folder is
    // removed before use in case an earlier run with the same id left one behind.
    root_ = fs::temp_directory_path() / ("qv-intake-preview-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    // An entry without a value unsets the setting. With DISABLE_AUTH unset, authentication is on,
    // which the owner test depends on.
    settings_.apply({{"APP_DATA_DIRECTORY", (root_ / "data").string()},
                     {"NEXT_PUBLIC_FAST_API", std::nullopt},
                     {"DISABLE_AUTH", std::nullopt}});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path data() const { return root_ / "data"; }

  fs::path root_;
  // Names the settings that SetUp and the tests change.
  ai::test::SettingsScope settings_{{"APP_DATA_DIRECTORY", "NEXT_PUBLIC_FAST_API", "DISABLE_AUTH"}};
};

TEST(TemplateIntakeDeckNames, ModifiedDeckName) {
  struct Case {
    std::string upload, modified;
  };
  // One "modified" suffix is taken off, whatever its case and separator, before the new one is
  // added: "Deck_modified" becomes "Deck-modified", while "Deck-modified-modified" loses one and
  // gets it back. If nothing would be left, as with "-modified", the suffix stays and is doubled.
  // Folders are dropped, the extension keeps its case, and a missing or bare "." extension becomes
  // ".pptx". The name "presentation" steps in for an empty stem; ".." is split at its last dot,
  // which leaves "." as the stem.
  for (const Case& c : {Case{"Deck.pptx", "Deck-modified.pptx"}, Case{"Deck-Modified.PPTX", "Deck-modified.PPTX"},
                        Case{"Deck_modified.pptx", "Deck-modified.pptx"}, Case{"  Deck MODIFIED.pptx ", "Deck-modified.pptx"},
                        Case{"Deck-modified-modified.pptx", "Deck-modified-modified.pptx"},
                        Case{"Deck -_ .pptx", "Deck-modified.pptx"}, Case{"uploads/2024/Q1 Review.pptx", "Q1 Review-modified.pptx"},
                        Case{"Report.v2.pptx", "Report.v2-modified.pptx"}, Case{"Deck", "Deck-modified.pptx"},
                        Case{"Deck.", "Deck-modified.pptx"}, Case{"-modified.pptx", "-modified-modified.pptx"},
                        Case{".pptx", "presentation-modified.pptx"}, Case{"", "presentation-modified.pptx"},
                        Case{"../", "presentation-modified.pptx"}, Case{"..", ".-modified.pptx"}}) {
    EXPECT_EQ(_build_modified_pptx_filename(c.upload), c.modified) << "[" << c.upload << "]";
  }
}

TEST_F(TemplateIntakeAppData, AppFilesBecomeDataUrisAndEverythingElseStays) {
  write_bytes_to(data() / "fonts" / "Brand Sans.ttf", "abc");
  // Content beats the name here: blanks, an XML declaration and a comment may precede the tag, and
  // its case does not matter, so this .png is served as SVG.
  write_bytes_to(data() / "fonts" / "logo.png", "\n\t <?xml version=\"1.0\"?>\n<!-- x --><SVG xmlns=\"http://www.w3.org/2000/svg\"/>");
  write_bytes_to(data() / "fonts" / "mark.bin2", "<svg/>");
  write_bytes_to(data() / "fonts" / "notes.unknownext", "plain");
  // The declaration has 21 characters, so with 600 spaces the tag starts at byte 621, beyond the
  // part that is searched.
  write_bytes_to(data() / "fonts" / "late.xml", "<?xml version=\"1.0\"?>" + std::string(600, ' ') + "<svg/>");
  const std::string abc = "data:font/ttf;base64," + util::crypto::base64_encode("abc");

  struct Case {
    std::string given, expected;
  };
  // The first entries reach the same font in different spellings: plain, percent-encoded, with
  // host and query, and as a file URL. The entries from the empty string on must come back
  // untouched. Among them are a URL where /app_data/ is not at the start of the path, a bare file
  // system path even though the file exists, and paths that lead out of the data folder.
  const std::vector<Case> cases{
      {"/app_data/fonts/Brand Sans.ttf", abc},
      {"/app_data/fonts/Brand%20Sans.ttf", abc},
      {"http://127.0.0.1:5000/app_data/fonts/Brand%20Sans.ttf?v=1", abc},
      {"HTTPS://cdn.example/app_data/fonts/Brand%20Sans.ttf", abc},
      {"file://" + (data() / "fonts" / "Brand%20Sans.ttf").string(), abc},
      {"/app_data/fonts/logo.png",
       "data:image/svg+xml;base64," + util::crypto::base64_encode(slurp_file(data() / "fonts" / "logo.png"))},
      {"/app_data/fonts/mark.bin2", "data:image/svg+xml;base64," + util::crypto::base64_encode("<svg/>")},
      {"/app_data/fonts/notes.unknownext", "data:application/octet-stream;base64," + util::crypto::base64_encode("plain")},
      // Past the first 512 bytes an <svg is not looked for: the name decides.
      {"/app_data/fonts/late.xml", "data:text/xml;base64," + util::crypto::base64_encode(slurp_file(data() / "fonts" / "late.xml"))},
      {"", ""},
      {"https://fonts.example/css2?family=Inter", "https://fonts.example/css2?family=Inter"},
      {"http://host/images/app_data/fonts/Brand%20Sans.ttf", "http://host/images/app_data/fonts/Brand%20Sans.ttf"},
      {"data:font/ttf;base64,AAAA", "data:font/ttf;base64,AAAA"},
      {(data() / "fonts" / "Brand Sans.ttf").string(), (data() / "fonts" / "Brand Sans.ttf").string()},
      {"/app_data/fonts/missing.ttf", "/app_data/fonts/missing.ttf"},
      {"/app_data/../etc/passwd", "/app_data/../etc/passwd"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"/vendor/fonts/missing.woff2", "/vendor/fonts/missing.woff2"},
  };
  for (const Case& c : cases) EXPECT_EQ(_preview_asset_url_to_data_uri(c.given), c.expected) << c.given;

  // Unreadable local paths fall back to their public form; a front-end font path stays as it is.
  settings_.apply({{"NEXT_PUBLIC_FAST_API", "https://api.example/"}});
  // The origin's trailing slash does not end up doubled in the result.
  EXPECT_EQ(_preview_asset_url_to_data_uri("/app_data/fonts/missing.ttf"), "https://api.example/app_data/fonts/missing.ttf");
  EXPECT_EQ(_preview_asset_url_to_data_uri("/static/missing.png"), "https://api.example/static/missing.png");
  EXPECT_EQ(_preview_asset_url_to_data_uri("/vendor/fonts/missing.woff2"), "/vendor/fonts/missing.woff2");
  // A URL that already has a host keeps it; the origin is put before bare paths.
  EXPECT_EQ(_preview_asset_url_to_data_uri("http://x/app_data/fonts/missing.ttf"), "http://x/app_data/fonts/missing.ttf");
  // An origin does not stop a readable file from being inlined.
  EXPECT_EQ(_preview_asset_url_to_data_uri("/app_data/fonts/Brand Sans.ttf"), abc);
}

// The same URL is asked for three times and the file stays in place throughout, so a different
// answer can come from the owner alone. A refusal shows as the unchanged URL, not as an exception.
TEST_F(TemplateIntakeAppData, OnlyFilesTheOwnerMayReadAreInlined) {
  const std::string url = std::string("/app_data/uploads/users/") + ALICE + "/template-previews/p/slide_1.png";
  write_bytes_to(data() / "uploads" / "users" / ALICE / "template-previews" / "p" / "slide_1.png", "PNG");
  {
    core::OwnerScope alice(std::string(ALICE), false);
    EXPECT_EQ(_preview_asset_url_to_data_uri(url), "data:image/png;base64," + util::crypto::base64_encode("PNG"));
  }
  {
    core::OwnerScope bob(std::string(BOB), false);
    EXPECT_EQ(_preview_asset_url_to_data_uri(url), url);
  }
  EXPECT_EQ(_preview_asset_url_to_data_uri(url), url);  // no owner, authentication on
}

// A copy of a font file whose name table spells `from` as `to` (same length), in both the
// single-byte and the UTF-16 records.
std::string with_renamed_font(const fs::path& font, std::string_view from, std::string_view to) {
  std::string bytes = slurp_file(font);
  // Big-endian UTF-16 for ASCII text: each character gets a zero byte in front, so "Dj" becomes 00
  // 44 00 6A.
  auto u16 = [](std::string_view s) {
    std::string out;
    for (char c : s) out += std::string{'\0', c};
    return out;
  };
  // Reads n bytes as a big-endian number, at most four: 01 02 gives 258. The cast to unsigned char
  // matters where char is signed, as a byte from 0x80 up would otherwise be widened with its sign.
  auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const std::uint32_t tables = be(4, 2);
  for (std::uint32_t t = 0; t < tables; ++t) {
    // In an OpenType file a 12-byte header, with the table count at byte 4, is followed by 16-byte
    // records: tag, checksum, offset at 8 and length at 12. The third record thus starts at 12 +
    // 32 = 44.
    const std::size_t record = 12 + 16 * t;
    if (bytes.compare(record, 4, "name") != 0) continue;
    const std::size_t begin = be(record + 8, 4), end = begin + be(record + 12, 4);
    for (const auto& [a, b] : {std::pair{std::string(from), std::string(to)}, std::pair{u16(from), u16(to)}}) {
      // The search stops at the end of the name table so that other tables keep their bytes. Equal
      // lengths keep the offsets and the end position valid while replacing.
      for (std::size_t at = bytes.find(a, begin); at != std::string::npos && at < end; at = bytes.find(a, at + 1))
        bytes.replace(at, a.size(), b);
    }
  }
  return bytes;
}

TEST_F(TemplateIntakeAppData, FontFaceRulesForLocalFontFiles) {
  const fs::path regular = DEJAVU / "DejaVuSans.ttf";
  const fs::path bold = DEJAVU / "DejaVuSans-Bold.ttf";
  ASSERT_TRUE(fs::exists(regular) && fs::exists(bold));
  write_bytes_to(root_ / "not-a-font.ttf", "hello");

  // The bold font comes first and again at the end, with a missing file and a text file between.
  // The expected rules show that unusable files and the repeat are dropped quietly and that the
  // remaining files keep the order they were given in.
  const std::string css = _font_face_css_for_local_fonts(
      {bold, root_ / "missing.ttf", root_ / "not-a-font.ttf", regular, bold});
  auto rule = [](const std::string& name, const fs::path& file, int weight) {
    return "@font-face { font-family: \"" + name + "\"; src: url(\"file://" + file.string() +
           "\"); font-weight: " + std::to_string(weight) + "; font-style: normal; font-display: block; }";
  };
  // A file gets one rule per distinct name it carries, in byte order, which puts the space of
  // "DejaVu Sans" before the S of "DejaVuSans". The regular font has two rules because fewer of
  // its names differ.
  EXPECT_EQ(css, rule("DejaVu Sans", bold, 700) + "\n" + rule("DejaVu Sans Bold", bold, 700) + "\n" +
                     rule("DejaVuSans-Bold", bold, 700) + "\n" + rule("DejaVu Sans", regular, 400) + "\n" +
                     rule("DejaVuSans", regular, 400));
  EXPECT_EQ(_font_face_css_for_local_fonts({}), "");
}

TEST_F(TemplateIntakeAppData, FontFaceRulesKeepHostileNamesInsideTheirStrings) {
  // Names read from an uploaded file: quotes and backslashes are escaped, and neither a line
  // break nor "</style" can end the rule or the style sheet around it.
  const fs::path file = root_ / "odd fonts" / "Odd\"Face.ttf";
  // Both spellings have 11 characters, as the renaming needs. The PostScript name has no space in
  // it, so it does not match and stays DejaVuSans-Oblique.
  write_bytes_to(file, with_renamed_font(DEJAVU / "DejaVuSans-Oblique.ttf", "DejaVu Sans", "Dj\"v\\S</\nns"));
  const std::string css = _font_face_css_for_local_fonts({file});
  const std::string uri = "file://" + (root_ / "odd%20fonts" / "Odd%22Face.ttf").string();
  auto rule = [&](const std::string& name) {
    return "@font-face { font-family: \"" + name + "\"; src: url(\"" + uri +
           "\"); font-weight: 400; font-style: italic; font-display: block; }";
  };
  // The less-than sign becomes \3c and the line break \a, each followed by a space. That space
  // ends the CSS escape and is not part of the name.
  EXPECT_EQ(css, rule(R"(DejaVuSans-Oblique)") + "\n" + rule(R"(Dj\"v\\S\3c /\a ns)") + "\n" +
                     rule(R"(Dj\"v\\S\3c /\a ns Oblique)"));
}

TEST_F(TemplateIntakeAppData, PublicUrlsOfStoredFiles) {
  const fs::path preview = data() / "uploads" / "users" / ALICE / "template-previews" / "u1";
  // Nothing is written to disk in this test: the URLs follow from the paths alone. The step
  // through "x/.." is resolved before the URL is built.
  const std::vector<fs::path> files{preview / "slide_1.png", preview / "presentation-first-50.pptx",
                                    data() / "fonts" / "embedded" / "x" / ".." / "Inter.ttf"};
  const std::string base = std::string("/app_data/uploads/users/") + ALICE + "/template-previews/u1/";
  EXPECT_EQ(_public_urls_for_local_paths(files),
            (std::vector<std::string>{base + "slide_1.png", base + "presentation-first-50.pptx",
                                      "/app_data/fonts/embedded/Inter.ttf"}));
  // Blanks around the origin and its trailing slash are removed.
  settings_.apply({{"NEXT_PUBLIC_FAST_API", " https://api.example/ "}});
  EXPECT_EQ(_public_urls_for_local_paths({preview / "slide_1.png"}),
            std::vector<std::string>{"https://api.example" + base + "slide_1.png"});
  EXPECT_TRUE(_public_urls_for_local_paths({}).empty());
  EXPECT_THROW(_public_urls_for_local_paths({root_ / "elsewhere.png"}), std::invalid_argument);
  // The data folder itself is refused as well as a path outside it, since it names no file.
  EXPECT_THROW(_public_urls_for_local_paths({data()}), std::invalid_argument);
}

}  // namespace
}  // namespace qv::assets
