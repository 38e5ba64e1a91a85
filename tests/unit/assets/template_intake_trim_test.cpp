/*
 * Tests what happens to a deck before its slides are drawn: the slide cap is worked out, a deck
 * above it is cut down to a new package, and the canvas size is read from the slide size. Decks
 * come from the shared fixture, are written into a folder per test and go through the real
 * functions; results are reopened as ZIP packages and compared part by part. A cut has to stay
 * consistent in four places: the slide list, the presentation's relationships, the content types
 * and the entries themselves.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "archive/zip_package.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "assets/template_intake/pptx_package_check.hpp"
#include "assets/template_intake/pptx_slide_trim.hpp"
#include "assets/template_intake/preview_dimensions.hpp"
#include "assets/template_intake/preview_slide_cap.hpp"
#include "template_intake_deck_fixture.hpp"
#include "web/http_error.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;
using test::DeckShape;
using test::deck_entries;

// The same answer covers each way in which trimming fails, so the tests compare one text for
// different causes.
constexpr const char* TRIM_FAILED = "Failed to prepare PPTX slide preview. The file may be corrupted or unsupported.";

// Input decks lie directly in dir_ and trimmed ones go to its work folder, so a test can see
// whether trimming wrote anything at all.
class TemplateIntakeDeck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-intake-trim-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // Trimming does not create its working folder, so it has to exist beforehand.
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The name matters to trimming, which builds its output name from it: Quarterly.pptx cut to 2
  // slides becomes Quarterly-first-2.pptx.
  fs::path write_deck(const std::vector<test::PackageEntry>& entries, const std::string& name = "presentation.pptx") {
    const fs::path path = dir_ / name;
    test::write_package(path, entries);
    return path;
  }
  fs::path work() const { return dir_ / "work"; }

  fs::path dir_;
};

// Keeps the order of the archive, so comparing two of these lists checks the order of the entries
// as well.
std::vector<std::string> names_of(const archive::ZipPackage& package) {
  std::vector<std::string> names;
  for (const auto& e : package.entries()) names.push_back(e.name);
  return names;
}

// A missing part is reported as a test failure and gives null. The two helpers below go straight
// on to the root element, so they are meant for parts that must be there.
std::unique_ptr<pugi::xml_document> part_of(const archive::ZipPackage& package, std::string_view name) {
  auto bytes = package.read_if_present(name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? ooxml::parse_part(*bytes) : nullptr;
}

// Gives the relationship ids in slide order, looked up by namespace and not by prefix.
std::vector<std::string> slide_list_ids(const archive::ZipPackage& package) {
  std::vector<std::string> ids;
  auto doc = part_of(package, "ppt/presentation.xml");
  auto list = ooxml::child(doc->document_element(), ooxml::NS_P, "sldIdLst");
  for (const auto& s : ooxml::children(list, ooxml::NS_P, "sldId")) ids.push_back(ooxml::attribute(s, ooxml::NS_R, "id").value());
  return ids;
}

// Looks at the direct children of the root and passes over those without the attribute, such as
// the Default entries among the content types. Being a set, the result hides duplicates.
std::set<std::string> attribute_values(const archive::ZipPackage& package, std::string_view part, const char* attribute) {
  std::set<std::string> values;
  auto doc = part_of(package, part);
  for (auto c = doc->document_element().first_child(); c; c = c.next_sibling())
    if (c.attribute(attribute)) values.insert(c.attribute(attribute).value());
  return values;
}

TEST(TemplatePreviewSlideCap, DefaultsClampsAndRefusesNonPositive) {
  struct Case {
    std::optional<long long> given;
    int cap;
  };
  // Without a request the cap is 50, and higher requests come down to 50. The value 1LL << 40 does
  // not fit an int, so it shows that clamping happens before the number is narrowed.
  for (const Case& c : {Case{std::nullopt, 50}, Case{1, 1}, Case{49, 49}, Case{50, 50}, Case{200, 50},
                        Case{1LL << 40, 50}}) {
    EXPECT_EQ(_resolve_template_preview_slide_cap(c.given), c.cap) << c.given.value_or(-1);
  }
  for (long long bad : {0LL, -1LL, -(1LL << 40)}) {
    try {
      _resolve_template_preview_slide_cap(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_EQ(e.detail, "max_slides must be greater than zero");
    }
  }
}

TEST_F(TemplateIntakeDeck, DeckWithinTheCapIsUsedAsItIs) {
  const fs::path deck = write_deck(deck_entries({.slides = 50}));
  // The cap is inclusive. The very same path comes back, with no copy made, so a caller must not
  // assume that the result lies in the working folder.
  EXPECT_EQ(_trim_pptx_to_max_slides(deck, 50, work()), deck);
  EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(TemplateIntakeDeck, FiftyFirstSlideIsCutAndEverythingElseIsCopiedUnchanged) {
  const fs::path deck = write_deck(deck_entries({.slides = 51}));
  ::testing::internal::CaptureStdout();
  // Standard output is captured around this call alone, to pick out the line that reports the cut.
  const fs::path trimmed = _trim_pptx_to_max_slides(deck, 50, work());
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(trimmed, work() / "presentation-first-50.pptx");
  EXPECT_NE(log.find("[fonts-preview] Trimmed PPTX from 51 to 50 slides for template preview\n"), std::string::npos)
      << log;
  EXPECT_NO_THROW(_validate_pptx_package(trimmed));

  const archive::ZipPackage in(deck, archive::ZipLimits{});
  const archive::ZipPackage out(trimmed, archive::ZipLimits{});
  // Two entries are expected to go, the slide's part and its relationships part; the others must
  // remain in their old order.
  std::vector<std::string> expected_names;
  for (const auto& name : names_of(in))
    if (name != test::slide_part(51) && name != test::slide_rels_part(51)) expected_names.push_back(name);
  EXPECT_EQ(names_of(out), expected_names);

  // These three parts mention the slide and have to change. The remaining ones must be equal byte
  // for byte once unpacked.
  const std::set<std::string> rewritten{"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "[Content_Types].xml"};
  std::set<int> methods;
  for (const auto& entry : out.entries()) {
    const archive::ZipEntry* source = in.find(entry.name);
    ASSERT_NE(source, nullptr) << entry.name;
    EXPECT_EQ(entry.compression_method, source->compression_method) << entry.name;
    methods.insert(entry.compression_method);
    if (!rewritten.contains(entry.name)) {
      EXPECT_EQ(out.read(entry), in.read(*source)) << entry.name;
    }
  }
  // Makes sure that the loop met both stored and deflated entries; with a single method the
  // comparison above would prove little.
  EXPECT_EQ(methods, (std::set<int>{ZIP_CM_STORE, ZIP_CM_DEFLATE}));

  const std::vector<std::string> ids = slide_list_ids(out);
  // Stops here on a wrong count, because back() needs a list that is not empty.
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(ids.back(), test::slide_rel_id(50));
  const std::string presentation = *out.read_if_present("ppt/presentation.xml");
  EXPECT_NE(presentation.find("<p:sldIdLst>"), std::string::npos);
  // The id of slide 50 is 100 + 50. Searching the raw text shows that the r: prefix was written
  // out again as it was.
  EXPECT_NE(presentation.find("r:id=\"rId150\""), std::string::npos);
  EXPECT_NE(presentation.find("<p:sldSz cx=\"12192000\""), std::string::npos);

  const auto rel_ids = attribute_values(out, "ppt/_rels/presentation.xml.rels", "Id");
  EXPECT_FALSE(rel_ids.contains(test::slide_rel_id(51)));
  EXPECT_TRUE(rel_ids.contains(test::slide_rel_id(50)));
  EXPECT_TRUE(rel_ids.contains("rId1"));
  // Fifty slides and the slide master make 51.
  EXPECT_EQ(rel_ids.size(), 51u);

  const auto part_names = attribute_values(out, "[Content_Types].xml", "PartName");
  EXPECT_FALSE(part_names.contains("/" + test::slide_part(51)));
  EXPECT_TRUE(part_names.contains("/" + test::slide_part(50)));
  // The notes slide belonged to the slide that was cut, but neither the presentation's slide list
  // nor its relationships name it, so its part and its content type stay.
  EXPECT_TRUE(part_names.contains("/" + test::notes_part(51)));
  EXPECT_TRUE(out.find(test::notes_part(51)));
}

TEST_F(TemplateIntakeDeck, EveryLaterSlideGoesButPartsStillNamedByKeptRelationshipsStay) {
  // The fifth list entry names the first slide's relationship: cutting it must not take the
  // first slide's part with it. Slide 5's own relationship is still in place, so its part stays.
  const fs::path deck =
      write_deck(deck_entries({.slides = 5, .last_target_from_root = false, .last_slide_relationship = test::slide_rel_id(1)}),
                 "Quarterly.pptx");
  // The entries cut are 3, 4 and 5, which name rId103, rId104 and rId101. The last is still used
  // by the first entry, so it must survive, and rId105 is named by no cut entry at all.
  const fs::path trimmed = _trim_pptx_to_max_slides(deck, 2, work());
  EXPECT_EQ(trimmed, work() / "Quarterly-first-2.pptx");

  const archive::ZipPackage out(trimmed, archive::ZipLimits{});
  EXPECT_EQ(slide_list_ids(out), (std::vector<std::string>{test::slide_rel_id(1), test::slide_rel_id(2)}));
  for (int i : {3, 4}) {
    EXPECT_FALSE(out.find(test::slide_part(i))) << i;
    EXPECT_FALSE(out.find(test::slide_rels_part(i))) << i;
  }
  for (int i : {1, 2, 5}) EXPECT_TRUE(out.find(test::slide_part(i))) << i;
  const auto rel_ids = attribute_values(out, "ppt/_rels/presentation.xml.rels", "Id");
  // What remains is the master, the two kept slides and the untouched relationship of slide 5.
  EXPECT_EQ(rel_ids, (std::set<std::string>{"rId1", test::slide_rel_id(1), test::slide_rel_id(2), test::slide_rel_id(5)}));
  const auto part_names = attribute_values(out, "[Content_Types].xml", "PartName");
  EXPECT_FALSE(part_names.contains("/" + test::slide_part(3)));
  EXPECT_FALSE(part_names.contains("/" + test::slide_part(4)));
  EXPECT_TRUE(part_names.contains("/" + test::slide_part(5)));

  // The fifth slide's own relationship leads to the first slide's part, which a kept
  // relationship also names: the relationship goes, the part stays.
  const fs::path shared = write_deck(deck_entries({.slides = 5, .last_target = "../ppt/slides/./slide1.xml"}), "Shared.pptx");
  const archive::ZipPackage cut(_trim_pptx_to_max_slides(shared, 2, work()), archive::ZipLimits{});
  EXPECT_FALSE(attribute_values(cut, "ppt/_rels/presentation.xml.rels", "Id").contains(test::slide_rel_id(5)));
  EXPECT_TRUE(cut.find(test::slide_part(1)));
  EXPECT_TRUE(cut.find(test::slide_rels_part(1)));
  EXPECT_TRUE(attribute_values(cut, "[Content_Types].xml", "PartName").contains("/" + test::slide_part(1)));
  // Slide 3 shares its part with nobody, so the ordinary cut still applies in the same deck.
  EXPECT_FALSE(cut.find(test::slide_part(3)));
}

TEST_F(TemplateIntakeDeck, UnusableDecksAreRefusedWithTheTrimmingAnswer) {
  // Works on its own copy, so one good deck serves several cases. The old entry is removed first
  // and a replacement goes to the end; without bytes the part is simply absent.
  auto with_entry = [](std::vector<test::PackageEntry> entries, const std::string& name, std::optional<std::string> bytes) {
    std::erase_if(entries, [&](const auto& e) { return e.name == name; });
    if (bytes) entries.push_back({name, *bytes});
    return entries;
  };
  const auto good = deck_entries({.slides = 3});
  struct Case {
    std::string what;
    // A function, so that each package is written when its case runs.
    std::function<fs::path()> deck;
    fs::path working_dir;
  };
  // Each case breaks one thing and has 3 slides against a cap of 2 wherever there is a slide list,
  // so trimming cannot return early. The deck a.pptx from the first case is used again after the
  // loop.
  const std::vector<Case> cases{
      {"no slide list", [&] { return write_deck(deck_entries({.slides = 3, .slide_list = false}), "a.pptx"); }, work()},
      {"broken presentation XML",
       [&] { return write_deck(with_entry(good, "ppt/presentation.xml", "<p:presentation"), "b.pptx"); }, work()},
      {"no presentation relationships",
       [&] { return write_deck(with_entry(good, "ppt/_rels/presentation.xml.rels", std::nullopt), "c.pptx"); }, work()},
      {"no content types", [&] { return write_deck(with_entry(good, "[Content_Types].xml", std::nullopt), "d.pptx"); },
       work()},
      {"not a ZIP archive",
       [&] {
         std::ofstream(dir_ / "e.pptx") << "plain text";
         return dir_ / "e.pptx";
       },
       work()},
      {"working folder missing", [&] { return write_deck(good, "f.pptx"); }, dir_ / "missing"},
  };
  for (const Case& c : cases) {
    // Built outside the try block, so trouble while writing the deck is not mistaken for a
    // refusal.
    const fs::path deck = c.deck();
    try {
      _trim_pptx_to_max_slides(deck, 2, c.working_dir);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const web::HttpError& e) {
      EXPECT_EQ(e.status, 400) << c.what;
      EXPECT_EQ(e.detail, TRIM_FAILED) << c.what;
    }
  }
  // The package check lets a deck without slide list through: only trimming refuses it.
  EXPECT_NO_THROW(_validate_pptx_package(dir_ / "a.pptx"));
  // The refused call must not have created the folder either.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(TemplateIntakeDeck, PreviewCanvasFollowsTheSlideAspectRatio) {
  struct Case {
    std::optional<std::string> size;
    int height;
  };
  auto emu = [](long long px) { return std::to_string(px * EMU_PER_PIXEL); };
  // The width is fixed at 1280 and the height is 1280 * cy / cx: 9144000 by 6858000 gives 960.
  // Blanks and a plus sign are accepted in the numbers. A missing, fractional, zero or negative
  // size falls back to 720, and so does one whose height would be far too large. A very flat
  // slide, 1000000 by 1, would round to 0 and is raised to 1. The 16:9 deck gets its 720 from the
  // calculation, not from the fallback.
  const std::vector<Case> cases{
      {R"(<p:sldSz cx="9144000" cy="6858000"/>)", 960},
      {R"(<p:sldSz cx="12192000" cy="6858000" type="custom"/>)", 720},
      {R"(<p:sldSz cx=" 9144000 " cy="+6858000"/>)", 960},
      {std::nullopt, 720},
      {R"(<p:sldSz cy="6858000"/>)", 720},
      {R"(<p:sldSz cx="9144000.0" cy="6858000"/>)", 720},
      {R"(<p:sldSz cx="0" cy="6858000"/>)", 720},
      {R"(<p:sldSz cx="9144000" cy="-6858000"/>)", 720},
      // Halves go to the even neighbour: 5 * 1280 / 2560 = 2.5 and 7 * 1280 / 2560 = 3.5.
      {"<p:sldSz cx=\"" + emu(2560) + "\" cy=\"" + emu(5) + "\"/>", 2},
      {"<p:sldSz cx=\"" + emu(2560) + "\" cy=\"" + emu(7) + "\"/>", 4},
      {"<p:sldSz cx=\"" + emu(1000000) + "\" cy=\"" + emu(1) + "\"/>", 1},
      {R"(<p:sldSz cx="1" cy="9000000000000000000"/>)", 720},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new file name for each case keeps the decks apart.
    const fs::path deck = write_deck(deck_entries({.slides = 1, .slide_size = c.size}), "d" + std::to_string(++n) + ".pptx");
    EXPECT_EQ(_preview_dimensions_from_pptx(deck), std::make_pair(1280, c.height)) << c.size.value_or("(none)");
  }
  std::ofstream(dir_ / "broken.pptx") << "not a zip";
  // A file that is no package, or is not there, gives the default canvas and does not throw,
  // unlike trimming.
  EXPECT_EQ(_preview_dimensions_from_pptx(dir_ / "broken.pptx"), std::make_pair(1280, 720));
  EXPECT_EQ(_preview_dimensions_from_pptx(dir_ / "absent.pptx"), std::make_pair(1280, 720));
}

}  // namespace
}  // namespace qv::assets
