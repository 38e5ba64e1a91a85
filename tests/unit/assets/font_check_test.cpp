/*
 * Checks how fonts of an uploaded deck are named, looked up and replaced, using small decks built
 * on the spot and real font files. The tests go from plain name functions to the package check,
 * then to the report on an upload's fonts, and end with the step that rewrites the deck and whose
 * result feeds the preview URLs. The helpers at the top write the decks and turn a refusal into
 * its text. The report and the step look into the stored font library, so a test has to store its
 * fonts before it calls them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "archive/zip_package.hpp"
#include "assets/fonts/font_library.hpp"
#include "assets/fonts/font_variants.hpp"
#include "assets/fonts/static_font_catalog.hpp"
#include "assets/pptx/pptx_font_availability.hpp"
#include "assets/template_intake/catalog_font_choices.hpp"
#include "assets/template_intake/font_check.hpp"
#include "assets/template_intake/font_names.hpp"
#include "assets/template_intake/font_step.hpp"
#include "assets/template_intake/pptx_package_check.hpp"
#include "assets/fonts/font_file_reader.hpp"
#include "core/settings/settings.hpp"
#include "pptx_fixture.hpp"
#include "two_user_sqlite_env.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"
#include "unit/assets/system_fonts.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;
using test::part;
using test::shape;
using test::tree;


// Returns the text of a refusal, or an empty string if f ran through. In that case status keeps
// its earlier value, so it means something just after a refusal. Other kinds of exception pass
// through and fail the test.
std::string http_detail(const std::function<void()>& f, int* status = nullptr) {
  try {
    f();
  } catch (const web::HttpError& e) {
    if (status) *status = e.status;
    return e.detail.get<std::string>();
  }
  return "";
}

// Opened as binary because the damaged deck is made from these bytes, and all but one of them must
// stay as they were.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The attributes are pasted directly behind the tag name, so they must begin with a blank, as in "
// b=\"1\"". The face goes in unescaped and must not contain characters that are special in XML.
std::string run(const std::string& face, const std::string& attrs = "") {
  return "<a:r><a:rPr" + attrs + "><a:latin typeface=\"" + face + "\"/></a:rPr><a:t>x</a:t></a:r>";
}

// A deck with one slide whose runs are given, optionally embedding fonts.
void write_deck(const fs::path& path, const std::string& runs, std::vector<test::PackageEntry> extra = {}) {
  // The slide is found through rId2, which has to be the same in the presentation and in its
  // relations. The true marks an entry as stored uncompressed; one test looks for "<Types/>" in
  // the raw bytes of the package and needs that.
  std::vector<test::PackageEntry> entries{
      {"[Content_Types].xml", "<Types/>", true},
      {"ppt/presentation.xml", part("p:presentation", R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)")},
      {"ppt/_rels/presentation.xml.rels", test::rels({{"rId2", {"slide", "slides/slide1.xml"}}})},
      {"ppt/slides/slide1.xml", part("p:sld", tree(shape("<a:p>" + runs + "</a:p>")))},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  test::write_package(path, entries);
}

TEST(TemplateIntakeNames, VariantLabelsAndNamesThatSpellAVariant) {
  EXPECT_EQ(_font_variant_display_name("bold_italic"), "Bold Italic");
  EXPECT_EQ(_font_variant_display_name("unsupported"), "Unsupported");
  EXPECT_EQ(_font_variant_display_name("extra_light"), "Extra Light");
  struct Case {
    std::string name;
    bool explicit_variant;
    std::string variant;
  };
  // Whether a name spells a variant and which variant it has are separate answers: OpenSans and
  // Roboto both give "regular", but just the first counts as explicit. A blank name is treated
  // like a plain family.
  for (const Case& c : {Case{"Roboto-Bold", true, "bold"}, Case{"OpenSans", true, "regular"},
                        Case{"Lato Italic", true, "italic"}, Case{"Roboto", false, "regular"}, Case{"  ", false, "regular"}}) {
    EXPECT_EQ(_font_name_has_explicit_variant(c.name), c.explicit_variant) << c.name;
    EXPECT_EQ(font_name_variant(c.name), c.variant) << c.name;
  }
  FontDetail bold = get_font_details(DEJAVU / "DejaVuSans-Bold.ttf");
  const std::string uploaded = _font_detail_variant(bold, "DejaVuSans-Bold.ttf");
  EXPECT_EQ(uploaded, "bold");
  // The deck name spells the file's own variant of its family: the deck family names it.
  EXPECT_EQ(_direct_upload_replacement_font_name("DejaVuSans-Bold", bold, uploaded, "bold", "x.ttf"), "Deja Vu Sans Bold");
  // Otherwise the file's own name.
  EXPECT_EQ(_direct_upload_replacement_font_name("Arial", bold, uploaded, uploaded, "x.ttf"), "DejaVu Sans Bold");
  // With no names read from a font, the file name has to serve: it loses its ending, the hyphen
  // becomes a blank and the variant is added.
  FontDetail nameless;
  EXPECT_EQ(_actual_uploaded_font_name(nameless, "italic", "Brand-Font.woff2"), "Brand Font Italic");
}

TEST(TemplateIntakeNames, CatalogChoicesPairOrAnswer400) {
  using L = FontNameList;
  // The lists belong together by position, so a difference in length leaves some entry without its
  // partner and is refused.
  struct Bad {
    L originals, replacements, names, urls;
    std::string detail;
  };
  for (const Bad& b : {Bad{{}, {"A"}, {}, {}, "Both Google font replacement names and URLs must be provided together"},
                       Bad{{}, {}, {}, {"u"}, "Both Google font replacement names and URLs must be provided together"},
                       Bad{{}, {"A", "B"}, {}, {"u"}, "Number of Google font replacement names must match number of Google font URLs"},
                       Bad{{"x", "y"}, {"A"}, {}, {"u"}, "Number of Google font original names must match number of Google font replacements"}}) {
    int status = 0;
    EXPECT_EQ(http_detail([&] { _selected_google_font_maps(b.originals, b.replacements, b.names, b.urls); }, &status), b.detail);
    EXPECT_EQ(status, 400);
  }
  // With no replacement names given, the third list supplies them. "Arial" is trimmed and first
  // paired with Inter, then with Roboto by the third entry. Lato belongs to a blank original and
  // is dropped with its URL, while Inter keeps its URL although its pairing was replaced.
  auto c = _selected_google_font_maps({" Arial ", "", "Arial"}, {}, {"Inter", "Lato", " Roboto "}, {"u1", "u2", "u3"});
  EXPECT_EQ(c.replacements.entries(), (OrderedTextMap::Entries{{"Arial", "Roboto"}}));  // the later pair wins
  EXPECT_EQ(c.urls.entries(), (OrderedTextMap::Entries{{"Inter", "u1"}, {"Roboto", "u3"}}));
  // Given replacement names take precedence over the third list, whose different length does no
  // harm. The blank name is dropped together with u2.
  auto no_deck_names = _selected_google_font_maps({}, {"Inter", " "}, {"ignored"}, {"u1", "u2"});
  EXPECT_TRUE(no_deck_names.replacements.empty());
  EXPECT_EQ(no_deck_names.urls.entries(), (OrderedTextMap::Entries{{"Inter", "u1"}}));
}

// Supplies a data folder, a work folder and uploads backed by real files, all below dir_.
class TemplateIntakeFonts : public qv::test::TwoUserSqliteEnv {
 protected:
  void configure() override {
    set_for_test("APP_DATA_DIRECTORY", (dir_ / "data").string());
    keep_setting("NEXT_PUBLIC_FAST_API");
    core::settings::unset("NEXT_PUBLIC_FAST_API");
    fs::create_directories(dir_ / "work");
  }
  // Each upload gets its own copy, so one deck can be uploaded several times and the source font
  // files are not touched. The file name is what the client claims and has no influence on the
  // path.
  web::UploadedFile upload(const fs::path& source, std::string filename) {
    web::UploadedFile u;
    u.filename = std::move(filename);
    // The counter makes the name new each time, starting with upload-1; copy_file fails if its
    // target exists.
    u.path = dir_ / ("upload-" + std::to_string(++n_));
    fs::copy_file(source, u.path);
    u.size = fs::file_size(u.path);
    return u;
  }
  int n_ = 0;
};

TEST_F(TemplateIntakeFonts, PackageCheckRefusesWhatIsNoPresentation) {
  const std::string bad = std::string(INVALID_PPTX_UPLOAD_ERROR);
  std::ofstream(dir_ / "junk.pptx") << "junk";
  EXPECT_EQ(http_detail([&] { _validate_pptx_package(dir_ / "junk.pptx"); }), bad);
  // A readable package with a presentation part, but without a single slide.
  test::write_package(dir_ / "noslides.pptx", {{"[Content_Types].xml", "<Types/>"}, {"ppt/presentation.xml", "<p/>"}});
  EXPECT_EQ(http_detail([&] { _validate_pptx_package(dir_ / "noslides.pptx"); }), bad);
  write_deck(dir_ / "ok.pptx", run("Roboto"));
  EXPECT_EQ(http_detail([&] { _validate_pptx_package(dir_ / "ok.pptx"); }), "");
  // One entry whose stored data no longer matches its checksum.
  std::string bytes = read_file(dir_ / "ok.pptx");
  const auto at = bytes.find("<Types/>");
  ASSERT_NE(at, std::string::npos) << "the fixture stores small entries uncompressed";
  // Turns "<Types/>" into "<Xypes/>". The length stays the same, so sizes and offsets still fit
  // and the checksum is what gives the damage away.
  bytes[at + 1] = 'X';
  std::ofstream(dir_ / "damaged.pptx", std::ios::binary) << bytes;
  EXPECT_EQ(http_detail([&] { _validate_pptx_package(dir_ / "damaged.pptx"); }), bad);
}

// A slide nested a hundred thousand levels deep, a few kilobytes once packed, used to exhaust
// the stack of the font analysis; the deck is now refused up front as a broken one.
TEST_F(TemplateIntakeFonts, PackageCheckRefusesDeeplyNestedParts) {
  const std::string bad = std::string(INVALID_PPTX_UPLOAD_ERROR);
  auto deck = [&](const fs::path& path, std::size_t depth) {
    std::string runs;
    // The opening tags are matched by as many closing ones below, so the part is well-formed and
    // its depth is the one thing to object to.
    for (std::size_t i = 0; i < depth; ++i) runs += "<a:r>";
    runs += run("Roboto");
    for (std::size_t i = 0; i < depth; ++i) runs += "</a:r>";
    test::write_package(path, {
        {"[Content_Types].xml", "<Types/>", true},
        {"ppt/presentation.xml", part("p:presentation", R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)")},
        {"ppt/_rels/presentation.xml.rels", test::rels({{"rId2", {"slide", "slides/slide1.xml"}}})},
        // Stored, so that the unpacking limits do not refuse it first.
        {"ppt/slides/slide1.xml", part("p:sld", tree(shape("<a:p>" + runs + "</a:p>"))), true},
    });
  };
  // A hundred levels pass, which shows that nesting alone is no reason to refuse.
  deck(dir_ / "shallow.pptx", 100);
  EXPECT_EQ(http_detail([&] { _validate_pptx_package(dir_ / "shallow.pptx"); }), "");
  // One level costs 11 bytes, 5 to open and 6 to close, so these slides are about 1.1 and 11 MB
  // long.
  for (std::size_t depth : {100'000u, 1'000'000u}) {
    const fs::path path = dir_ / ("deep-" + std::to_string(depth) + ".pptx");
    deck(path, depth);
    EXPECT_EQ(http_detail([&] { _validate_pptx_package(path); }), bad) << depth;
    int status = 0;
    // The handler must give the same answer as the check by itself, here also with its status.
    EXPECT_EQ(http_detail([&] { check_fonts_in_pptx_handler(upload(path, "d.pptx")); }, &status), bad) << depth;
    EXPECT_EQ(status, 400);
  }
}

// Three slides share one large layout. The package check reads every part once and passes; the
// font analysis reads the layout again for each slide, and the package's unpacking limit, which
// counts every read, stops it: the upload is refused, not answered as a deck without fonts.
TEST_F(TemplateIntakeFonts, CheckRefusesADeckWhoseAnalysisPassesTheUnpackingLimit) {
  const auto entries = test::slides_sharing_one_layout(3, 40000, run("Roboto"));
  const std::size_t unpacked = test::unpacked_size(entries);
  test::write_package(dir_ / "shared-layout.pptx", entries);
  // Under the default limit the deck is analysed without trouble, so the refusal further down
  // comes from the lowered limit.
  const FontCheckResponse fonts = check_fonts_in_pptx_handler(upload(dir_ / "shared-layout.pptx", "d.pptx"));
  // The two lists are added up because it does not matter here which of them the font lands in.
  EXPECT_EQ(fonts.available_fonts.size() + fonts.unavailable_fonts.size(), 1u) << "Roboto Regular";

  // Room for every entry once and 1000 bytes more. A second read of the large layout no longer
  // fits.
  const std::string limit = std::to_string(unpacked + 1000);
  set_for_test("ZIP_MAX_PACKAGE_BYTES", limit);
  EXPECT_EQ(http_detail([&] { _validate_pptx_package(dir_ / "shared-layout.pptx"); }), "");
  int status = 0;
  EXPECT_EQ(http_detail([&] { check_fonts_in_pptx_handler(upload(dir_ / "shared-layout.pptx", "d.pptx")); }, &status),
            "The uploaded PowerPoint file was refused: the entries unpack to more than " + limit + " bytes in all.");
  EXPECT_EQ(status, 400);
}

TEST_F(TemplateIntakeFonts, CheckListsFamiliesByVariantAndFindsLibraryFonts) {
  // Stores just the italic, so the same family has one variant that is found and one that is
  // missing.
  persist_font_file(DEJAVU / "DejaVuSerif-Italic.ttf");
  std::ifstream mono(DEJAVU / "DejaVuSansMono.ttf", std::ios::binary);
  const std::string mono_bytes((std::istreambuf_iterator<char>(mono)), {});
  // Variants come from the name or from the b and i attributes. "Verdana-Bold" and Verdana with
  // b="1" are the same font and give one entry, so the six runs lead to three available and two
  // missing fonts.
  write_deck(dir_ / "deck.pptx",
             run("Verdana-Bold") + run("Verdana", " b=\"1\"") + run("DejaVu Serif") + run("DejaVu Serif", " i=\"1\"") +
                 run("DejaVu Sans Mono") + run("Roboto", " i=\"1\""),
             {{"ppt/fonts/font1.fntdata", mono_bytes}});
  // The ending in capitals must be accepted.
  const FontCheckResponse r = check_fonts_in_pptx_handler(upload(dir_ / "deck.pptx", "Deck.PPTX"));

  // The pointer leads into the list it searched and is good as long as the response lives. Null
  // means not found, so the tests assert on it before they read through it.
  auto find = [](const std::vector<FontInfo>& list, const std::string& name) -> const FontInfo* {
    for (const auto& f : list)
      if (f.name == name) return &f;
    return nullptr;
  };
  // Display names are split at capitals and end with the variant, so "DejaVu Sans Mono" is listed
  // as "Deja Vu Sans Mono Regular".
  const FontInfo* embedded = find(r.available_fonts, "Deja Vu Sans Mono Regular");
  ASSERT_TRUE(embedded) << records::dump(r).dump();
  EXPECT_EQ(embedded->url, std::string(EMBEDDED_FONT_PLACEHOLDER_URL));
  const FontInfo* italic = find(r.available_fonts, "Deja Vu Serif Italic");
  ASSERT_TRUE(italic) << records::dump(r).dump();
  EXPECT_TRUE(italic->url && italic->url->starts_with("/app_data/fonts/DejaVuSerif-Italic_"));
  EXPECT_EQ(italic->original_name, "DejaVu Serif");

  // A family of the installation's packaged catalogue is available through it.
  const FontInfo* packaged = find(r.available_fonts, "Roboto Italic");
  ASSERT_TRUE(packaged) << records::dump(r).dump();
  EXPECT_EQ(packaged->url, get_static_font_url("Roboto"));
  EXPECT_TRUE(packaged->url && packaged->url->starts_with("/vendor/fonts/"));

  ASSERT_EQ(r.unavailable_fonts.size(), 2u) << records::dump(r).dump();
  const FontInfo* missing = find(r.unavailable_fonts, "Verdana Bold");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->family_name, "Verdana");
  // Of the two spellings in the deck, the one that came first is kept.
  EXPECT_EQ(missing->original_name, "Verdana-Bold");
  EXPECT_EQ(missing->variants, std::vector<std::string>{"bold"});
  EXPECT_FALSE(missing->url);
  EXPECT_TRUE(find(r.unavailable_fonts, "Deja Vu Serif Regular"));

  int status = 0;
  // The file is the same valid deck; the name the client gave it is enough for the refusal.
  EXPECT_EQ(http_detail([&] { check_fonts_in_pptx_handler(upload(dir_ / "deck.pptx", "deck.ppt")); }, &status),
            "Invalid file type. Expected PPTX file");
  auto huge = upload(dir_ / "deck.pptx", "deck.pptx");
  // The small file just claims this size. The limit itself is already too much, since the size has
  // to be less than it.
  huge.size = MAX_FONT_CHECK_UPLOAD_SIZE_BYTES;
  EXPECT_EQ(http_detail([&] { check_fonts_in_pptx_handler(huge); }, &status), "File size must be less than 100MB.");
  EXPECT_EQ(status, 413);
  // A deck without any runs is a valid upload with two empty lists, not an error.
  write_deck(dir_ / "empty.pptx", "");
  const FontCheckResponse none = check_fonts_in_pptx_handler(upload(dir_ / "empty.pptx", "e.pptx"));
  EXPECT_TRUE(none.available_fonts.empty() && none.unavailable_fonts.empty());
}

TEST_F(TemplateIntakeFonts, FontStepSettlesUploadsEmbeddedAndLibraryFonts) {
  persist_font_file(DEJAVU / "DejaVuSans.ttf");
  persist_font_file(DEJAVU / "DejaVuSans-Bold.ttf");
  std::ifstream mono(DEJAVU / "DejaVuSansMono.ttf", std::ios::binary);
  const std::string mono_bytes((std::istreambuf_iterator<char>(mono)), {});
  write_deck(dir_ / "work" / "presentation.pptx",
             run("DejaVu Sans") + run("DejaVu Sans", " b=\"1\"") + run("Times New Roman") + run("DejaVu Sans Mono"),
             {{"ppt/fonts/font1.fntdata", mono_bytes}});
  auto serif = upload(DEJAVU / "DejaVuSerif.ttf", "Serif.ttf");

  FontStepInput in;
  in.deck = dir_ / "work" / "presentation.pptx";
  in.working_dir = dir_ / "work";
  in.modified_deck_name = "Deck-modified.pptx";
  // Holds the address of serif, which therefore has to outlive this input and the copy made of it
  // below.
  in.font_files = {&serif};
  // Pairs with the font files by position: the uploaded serif stands in for Times New Roman.
  in.original_font_names = {"Times New Roman"};
  in.catalog_replacements.set("Times New Roman", "Merriweather");  // the uploaded file wins
  _PreviewLogger log;
  const FontStepResult step = upload_fonts_and_fix_fonts_in_pptx(in, log);

  // The embedded mono font keeps its name and needs no entry.
  EXPECT_EQ(step.font_mapping.entries(),
            (OrderedTextMap::Entries{{"Times New Roman", "DejaVu Serif"}, {"DejaVu Sans", "Deja Vu Sans Regular"}}));
  EXPECT_EQ(step.deck, dir_ / "work" / "Deck-modified.pptx");
  const std::string slide = *archive::ZipPackage(step.deck, archive::ZipLimits{}).read_if_present("ppt/slides/slide1.xml");
  // The quotes make each name match a whole typeface attribute. The bold run gets its own face
  // although the mapping lists just the regular one for that deck name.
  for (const char* face : {"\"Deja Vu Sans Regular\"", "\"Deja Vu Sans Bold\"", "\"DejaVu Serif\"", "\"DejaVu Sans Mono\""})
    EXPECT_NE(slide.find(face), std::string::npos) << face;

  // Saved upload, the unwrapped embedded font, the two library copies.
  ASSERT_EQ(step.fonts_to_install.size(), 4u);
  // The saved file carries the client's name, not the name of the upload's temporary file.
  EXPECT_EQ(step.fonts_to_install[0], dir_ / "work" / "Serif.ttf");
  ASSERT_EQ(step.stored_uploads.size(), 1u);
  EXPECT_TRUE(step.stored_uploads[0].url.starts_with("/app_data/fonts/Serif_"));

  const OrderedTextMap urls = _build_upload_preview_font_urls(step, log);
  ASSERT_EQ(urls.size(), 4u);
  EXPECT_EQ(urls.entries()[0].first, "DejaVu Sans Mono");
  EXPECT_TRUE(urls.entries()[0].second.starts_with("/app_data/fonts/embedded/"));
  // "/app_data/" stands for the data folder. The slash at its end is cut off as well, because
  // joining a path that starts with a slash would discard the folder before it.
  EXPECT_TRUE(fs::exists(dir_ / "data" / urls.entries()[0].second.substr(std::string("/app_data/").size())));
  EXPECT_EQ(urls.entries()[1].first, "Deja Vu Sans Regular");
  EXPECT_EQ(urls.entries()[2].first, "Deja Vu Sans Bold");
  EXPECT_EQ(urls.entries()[3], (std::pair<std::string, std::string>{"DejaVu Serif", step.stored_uploads[0].url}));

  // Without storing: no embedded font is used and the upload stays out of the library.
  FontStepInput off = in;
  // Everything else is as in the first run, so differences in the result come from this switch.
  off.upload_fonts = false;
  // Counted after the first run, which has already stored the serif, so an equal number later
  // means that nothing was added.
  const std::size_t library_before = list_font_uploads().fonts.size();
  const FontStepResult quiet = upload_fonts_and_fix_fonts_in_pptx(off, log);
  EXPECT_TRUE(quiet.stored_uploads.empty());
  EXPECT_EQ(list_font_uploads().fonts.size(), library_before);
  const OrderedTextMap quiet_urls = _build_upload_preview_font_urls(quiet, log);
  EXPECT_FALSE(quiet_urls.contains("DejaVu Serif"));
  EXPECT_FALSE(quiet_urls.contains("DejaVu Sans Mono"));
}

}  // namespace
}  // namespace qv::assets
