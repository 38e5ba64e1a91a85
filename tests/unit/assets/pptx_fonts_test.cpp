/*
 * Builds small decks in a temporary folder and checks how their fonts are listed, matched to a
 * variant, replaced, and sorted into available and unavailable. String helpers nest runs in
 * paragraphs, paragraphs in shapes and shapes in parts, and write_package turns the parts into a
 * file. One large deck serves both the listing and the replacement test, so a change to it has to
 * be matched in the expected list of the first and in the set of changed parts of the second.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "archive/zip_package.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "assets/pptx/pptx_font_availability.hpp"
#include "assets/pptx/pptx_font_replace.hpp"
#include "assets/pptx/pptx_font_usage.hpp"
#include "pptx_fixture.hpp"

namespace qv::assets {
namespace {

namespace fs = std::filesystem;
using test::part;
using test::rels;
using test::shape;
using test::tree;

// Gives each test a folder of its own, so decks with the same file name in different tests do not
// meet.
class PptxFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers in the name keep test processes that run side by side out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("qv-pptx-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Returns the XML of one run. With an empty rpr the run has no properties of its own, so its font
// must come from the paragraph, the placeholder chain or the master's text styles. With an empty
// text the run shows nothing, and its font is expected to stay off the list.
std::string used_fonts_of_run(const std::string& rpr, const std::string& text = "x") {
  return "<a:r>" + rpr + "<a:t>" + text + "</a:t></a:r>";
}
// attrs is pasted straight after the tag name and so must begin with a space: latin("Roboto", "
// b=\"1\"") gives an a:rPr with b="1" around the a:latin element.
std::string latin(const std::string& face, const std::string& attrs = "") {
  return "<a:rPr" + attrs + "><a:latin typeface=\"" + face + "\"/></a:rPr>";
}
// level counts from 1 as in the tag name, while a paragraph's lvl attribute counts from 0:
// list_style(2, ...) writes a:lvl2pPr, which applies to a paragraph with lvl="1". As in latin,
// attrs needs its leading space.
std::string list_style(int level, const std::string& face, const std::string& attrs = "") {
  const std::string tag = "a:lvl" + std::to_string(level) + "pPr";
  return "<a:lstStyle><" + tag + "><a:defRPr" + attrs + "><a:latin typeface=\"" + face + "\"/></a:defRPr></" + tag +
         "></a:lstStyle>";
}
std::string para(const std::string& runs, const std::string& ppr = "") { return "<a:p>" + ppr + runs + "</a:p>"; }

// A deck that exercises the inheritance: two slides listed out of name order, one layout, one
// master with text styles, a theme, a chart and a notes slide.
std::vector<test::PackageEntry> inheritance_deck() {
  // The first shape is plain decoration, and its font is expected in the list. The others are
  // placeholders: they lend their list styles to slides, but their own text is a prompt, so
  // "Master Ph Text" must not be listed. The three text styles carry different faces, which shows
  // in the result which of them was used.
  const std::string master = part(
      "p:sldMaster",
      tree(shape(para(used_fonts_of_run(latin("Master Deco")))) +
           shape(list_style(1, "Master Placeholder") + para(used_fonts_of_run(latin("Master Ph Text"))), "type=\"body\" idx=\"1\"", true) +
           shape(para(used_fonts_of_run("")), "type=\"title\"", true) +
           shape(list_style(1, "Date Master") + para(used_fonts_of_run("")), "type=\"dt\" idx=\"10\"", true)) +
      "<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr><a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl1pPr></p:titleStyle>"
      "<p:bodyStyle><a:lvl1pPr><a:defRPr><a:latin typeface=\"Body Style\"/></a:defRPr></a:lvl1pPr></p:bodyStyle>"
      "<p:otherStyle><a:lvl1pPr><a:defRPr b=\"1\"><a:latin typeface=\"Other Style\"/></a:defRPr></a:lvl1pPr></p:otherStyle>"
      "</p:txStyles>");
  // The body placeholder sets a bold face that hides the master's "Master Placeholder" and "Body
  // Style". The subtitle sets nothing, so the search has to go on to the master. There is no date
  // placeholder here, which leaves the one on the master to answer for it.
  const std::string layout = part("p:sldLayout", tree(shape(list_style(1, "Layout Body", " b=\"1\"") + para(used_fonts_of_run("")),
                                                            "idx=\"1\"", true) +
                                                      shape(para(used_fonts_of_run("")), "type=\"subTitle\" idx=\"2\"", true)));
  // Table text sits in a:txBody inside a graphic frame, not in the p:txBody of a shape, so it
  // needs a way of its own to be found.
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
      "<a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody><a:bodyPr/>" +
      para(used_fonts_of_run(latin("Table Font"))) + "</a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  const std::string picture = "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"p\"/></p:nvPicPr></p:pic>";
  // Each shape tests one rule. "Empty Font" has no text, "End Font" formats just the paragraph end
  // and "Hidden Font" is in a hidden shape, so none of the three may be listed. The Roboto runs
  // spell true as "1", "on" and "true". The picture has no text and must pass without effect, and
  // the group shows that nested shapes are read.
  const std::string slide1 = part(
      "p:sld",
      tree(shape(para(used_fonts_of_run("")), "type=\"title\"", true) + shape(para(used_fonts_of_run("", "Title text")), "type=\"title\"", true) +
           shape(para(used_fonts_of_run("<a:rPr b=\"0\"/>") + used_fonts_of_run("")), "idx=\"1\"", true) +
           shape(para(used_fonts_of_run("")), "type=\"subTitle\" idx=\"2\"", true) + shape(para(used_fonts_of_run("")), "type=\"dt\" idx=\"10\"", true) +
           shape(para(used_fonts_of_run(latin("Roboto", " b=\"1\"")) + used_fonts_of_run(latin("Roboto", " b=\"on\" i=\"true\"")) +
                      used_fonts_of_run(latin("+mn-lt")) + used_fonts_of_run(latin("Empty Font"), "") +
                      "<a:endParaRPr><a:latin typeface=\"End Font\"/></a:endParaRPr>")) +
           shape(para(used_fonts_of_run(latin("Hidden Font"))), "", false, true) + table + picture +
           "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>" + shape(para(used_fonts_of_run(latin("Grouped Font")))) + "</p:grpSp>" +
           shape(list_style(2, "Level Two") + para(used_fonts_of_run(""), "<a:pPr lvl=\"1\"/>"))));
  // The second slide writes DrawingML with a prefix of its own.
  const std::string slide2 =
      R"(<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:d="http://schemas.openxmlformats.org/drawingml/2006/main" )"
      R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>)"
      R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:txBody><d:bodyPr/>)"
      R"(<d:p><d:r><d:rPr i="1"><d:latin typeface="Lato"/></d:rPr><d:t>x</d:t></d:r></d:p></p:txBody></p:sp>)"
      R"(</p:spTree></p:cSld></p:sld>)";
  // The list puts rId3, which is slide2.xml, before rId2, which is slide1.xml, so slide order
  // differs from name order. rId9 has no relationship and must be skipped without spoiling the
  // rest.
  const std::string presentation = part(
      "p:presentation", R"(<p:sldIdLst><p:sldId id="257" r:id="rId3"/><p:sldId id="256" r:id="rId2"/>)"
                        R"(<p:sldId id="258" r:id="rId9"/></p:sldIdLst>)");
  // The spaces around "Open Sans" are deliberate input: the expected list has the name trimmed.
  const std::string theme =
      R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements>)"
      R"(<a:fontScheme name="f"><a:majorFont><a:latin typeface="Montserrat"/></a:majorFont>)"
      R"(<a:minorFont><a:latin typeface=" Open Sans "/></a:minorFont></a:fontScheme></a:themeElements></a:theme>)";
  // No relationship in the deck leads to this chart, so its font can be found just by going over
  // the package's parts.
  const std::string chart =
      R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
      R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:txPr><a:p><a:pPr>)"
      R"(<a:defRPr b="1"><a:latin typeface="Chart Font"/></a:defRPr></a:pPr></a:p></c:txPr></c:chartSpace>)";
  const std::string to_layout = rels({{"rId1", {"slideLayout", "../slideLayouts/slideLayout1.xml"}}});
  // One slide target is relative and the other starts with "/", so both forms must resolve to
  // parts under ppt/slides. The theme is reached from the presentation's relationships; the master
  // has none here. The notes slide is there to prove that its font is left out.
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"ppt/presentation.xml", presentation},
      {"ppt/_rels/presentation.xml.rels",
       rels({{"rId1", {"theme", "theme/theme1.xml"}}, {"rId2", {"slide", "slides/slide1.xml"}},
             {"rId3", {"slide", "/ppt/slides/slide2.xml"}}})},
      {"ppt/theme/theme1.xml", theme},
      {"ppt/slides/slide1.xml", slide1},
      {"ppt/slides/_rels/slide1.xml.rels", to_layout},
      {"ppt/slides/slide2.xml", slide2},
      {"ppt/slides/_rels/slide2.xml.rels", to_layout},
      {"ppt/slideLayouts/slideLayout1.xml", layout},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"rId1", {"slideMaster", "../slideMasters/slideMaster1.xml"}}})},
      {"ppt/slideMasters/slideMaster1.xml", master},
      {"ppt/charts/chart1.xml", chart},
      {"ppt/notesSlides/notesSlide1.xml", part("p:notes", tree(shape(para(used_fonts_of_run(latin("Notes Font"))))))},
      {"ppt/media/image1.png", std::string("\x89PNG", 4), true},
  };
}

TEST_F(PptxFonts, UsedVariantsFollowPlaceholderInheritanceAndSlideOrder) {
  const fs::path deck = dir_ / "deck.pptx";
  test::write_package(deck, inheritance_deck());
  const UsedFontVariants used = extract_used_font_variants_from_pptx(deck);
  // The order is part of the check. The master's decoration comes first and once, though both
  // slides use that master; then slide2's Lato, then slide1's fonts in shape order, then the
  // chart.
  const std::vector<std::pair<std::string, std::set<std::string>>> expected{
      {"Master Deco", {"regular"}},
      {"Lato", {"italic"}},
      {"Montserrat", {"regular"}},           // title: master title style, theme major font
      {"Layout Body", {"regular", "bold"}},  // the layout's list style; b="0" on the run wins
      {"Other Style", {"bold"}},             // subtitle: the master's other style
      {"Date Master", {"regular"}},          // only the master has this placeholder
      {"Roboto", {"bold", "bold_italic"}},
      {"Open Sans", {"regular"}},  // +mn-lt
      {"Table Font", {"regular"}},
      {"Grouped Font", {"regular"}},
      {"Level Two", {"regular"}},
      {"Chart Font", {"regular"}},  // a bold chart title counts as regular
  };
  // An assertion, because the loop below indexes typefaces() up to expected.size().
  ASSERT_EQ(used.typefaces().size(), expected.size()) << ::testing::PrintToString(used.typefaces());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(used.typefaces()[i], expected[i].first);
    EXPECT_EQ(used.variants_of(expected[i].first), expected[i].second) << expected[i].first;
  }
}

TEST_F(PptxFonts, WithoutAPresentationPartSlidesGoByNumberAndBadPackagesGiveNothing) {
  const fs::path deck = dir_ / "bare.pptx";
  auto slide = [](const std::string& face) { return part("p:sld", tree(shape(para(used_fonts_of_run(latin(face)))))); };
  test::write_package(deck, {{"ppt/slides/slide10.xml", slide("Ten")}, {"ppt/slides/slide2.xml", slide("Two")}});
  // With no presentation part the number in the name decides: 2 comes before 10, although
  // "slide10.xml" sorts first as text.
  EXPECT_EQ(extract_used_fonts_from_pptx(deck), (std::vector<std::string>{"Two", "Ten"}));

  test::write_package(deck, {{"ppt/slides/slide2.xml", slide("Two")}, {"ppt/slides/slideX.xml", slide("X")}});
  // One slide name without a number empties the whole result, so "Two" is lost as well.
  EXPECT_TRUE(extract_used_fonts_from_pptx(deck).empty());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(dir_ / "junk.pptx") << "not a zip";
  EXPECT_TRUE(extract_used_fonts_from_pptx(dir_ / "junk.pptx").empty());
  EXPECT_TRUE(extract_used_fonts_from_pptx(dir_ / "missing.pptx").empty());
}

TEST_F(PptxFonts, VariantOfARun) {
  pugi::xml_document doc;
  doc.load_string(R"(<r><a b="on"/><d1 b="1" i="1"/><d2 i="0"/><z b="0"/></r>)");
  auto a = doc.child("r").child("a");
  auto d1 = doc.child("r").child("d1");
  auto d2 = doc.child("r").child("d2");
  auto z = doc.child("r").child("z");
  // Defaults run from nearest to farthest, and bold and italic are settled separately by the first
  // node that has the attribute. Here a sets bold and d2 ends the search for italic with i="0", so
  // d1's i="1" is not reached.
  EXPECT_EQ(_font_style_variant("Roboto", a, {d2, d1}), "bold");  // d2 decides italic: no
  EXPECT_EQ(_font_style_variant("Roboto", z, {d1}), "italic");     // b="0" beats the default
  // With no node and no defaults the face name decides. "Bold" must stand as a word of its own, so
  // "SemiBold" stays regular, and "Oblique" after a hyphen counts as italic.
  EXPECT_EQ(_font_style_variant("Roboto Bold", pugi::xml_node(), {}), "bold");
  EXPECT_EQ(_font_style_variant("Roboto SemiBold", pugi::xml_node(), {}), "regular");
  EXPECT_EQ(_font_style_variant("Lato-Oblique", pugi::xml_node(), {}), "italic");
}

TEST_F(PptxFonts, ReplacementPerVariantRewritesOnlyTextPartsAndKeepsTheRest) {
  const fs::path deck = dir_ / "deck.pptx";
  auto entries = inheritance_deck();
  // The paragraph default is Roboto and three of its four runs name no face. Replacement by
  // variant must therefore write a face into runs that inherited one, or the italic run would end
  // up with the regular font.
  const std::string slide =
      part("p:sld", tree(shape(para(used_fonts_of_run(latin("Roboto", " b=\"1\"")) + used_fonts_of_run("") + used_fonts_of_run("<a:rPr i=\"1\"/>") +
                                        used_fonts_of_run("<a:rPr><a:hlinkClick r:id=\"rId5\"/></a:rPr>"),
                                    "<a:pPr><a:defRPr><a:latin typeface=\"Roboto\"/></a:defRPr></a:pPr>") +
                               shape(para(used_fonts_of_run(latin("Keep Me")))))));
  // This slide is not in the presentation's slide list, yet it has to be rewritten: replacement
  // goes by part, not by slide order.
  entries.push_back({"ppt/slides/slide3.xml", slide});
  test::write_package(deck, entries);

  const FontMapping fonts{{"Roboto", "Roboto Regular"}, {"+mn-lt", "Theme Minor"}};
  // bold_italic has no entry although slide1 uses it; the expectations below do not pin what it
  // becomes.
  const FontVariantMapping variants{
      {"Roboto", {{"regular", "Roboto Regular"}, {"italic", "Roboto Italic"}, {"bold", "Roboto Bold"}}}};
  const fs::path out = dir_ / "out.pptx";
  replace_fonts_in_pptx(deck, fonts, out, variants);

  archive::ZipPackage before(deck, archive::ZipLimits{}), after(out, archive::ZipLimits{});
  ASSERT_EQ(after.entries().size(), before.entries().size());
  for (std::size_t i = 0; i < before.entries().size(); ++i) {
    // Comparing by index also fixes the order of the entries, not just which ones exist.
    const auto& b = before.entries()[i];
    const auto& a = after.entries()[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.compression_method, b.compression_method) << a.name;
    // These two parts are the ones that name Roboto or +mn-lt; the others must come out byte for
    // byte the same.
    if (a.name != "ppt/slides/slide3.xml" && a.name != "ppt/slides/slide1.xml") {
      EXPECT_EQ(after.read(a), before.read(b)) << a.name << " should be copied unchanged";
    }
  }
  auto doc = ooxml::parse_part(*after.read_if_present("ppt/slides/slide3.xml"));
  ASSERT_TRUE(doc);
  const std::string text = ooxml::serialise_part(*doc);
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")) << text.substr(0, 80);
  std::vector<std::string> faces;
  // Collects the faces in document order, so the list below shows which run got which file and not
  // just that all names occur.
  for (const auto& l : ooxml::descendants(*doc, ooxml::NS_A, "latin")) faces.push_back(l.attribute("typeface").value());
  // The default, the explicit bold run, the plain and italic runs, the hyperlink run, "Keep Me".
  EXPECT_EQ(faces, (std::vector<std::string>{"Roboto Regular", "Roboto Bold", "Roboto Regular", "Roboto Italic",
                                             "Roboto Regular", "Keep Me"}));
  // a:latin precedes the hyperlink in run properties.
  auto link_rpr = ooxml::descendants(*doc, ooxml::NS_A, "hlinkClick").at(0).parent();
  // The slide gave this run a hyperlink and no a:latin. The schema fixes the order of children, so
  // the new element has to go in front and not at the end.
  EXPECT_EQ(std::string(ooxml::local_name(link_rpr.first_child())), "latin");
  EXPECT_EQ(std::string(ooxml::local_name(link_rpr.last_child())), "hlinkClick");
  // Theme references stay unless a map names them, and the theme part itself is untouched.
  EXPECT_NE(after.read_if_present("ppt/slides/slide1.xml")->find("Theme Minor"), std::string::npos);
  EXPECT_EQ(after.read_if_present("ppt/theme/theme1.xml"), before.read_if_present("ppt/theme/theme1.xml"));

  // The deck itself may be the output.
  replace_fonts_in_pptx(out, {{"Keep Me", "Kept"}}, out);
  // Opens the file anew to read what was written. The quotes in the search make it match a whole
  // attribute value.
  EXPECT_NE(archive::ZipPackage(out, archive::ZipLimits{}).read_if_present("ppt/slides/slide3.xml")->find("\"Kept\""), std::string::npos);
}

TEST_F(PptxFonts, EmbeddedFontsMakeTheirFamiliesAvailable) {
  // Needs DejaVu Sans installed at this path. Without it the string stays empty and the part holds
  // no font to read.
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::string font((std::istreambuf_iterator<char>(in)), {});
  const fs::path deck = dir_ / "embedded.pptx";
  test::write_package(deck, {
      {"ppt/slides/slide1.xml",
       part("p:sld", tree(shape(para(used_fonts_of_run(latin("DejaVu Sans")) + used_fonts_of_run(latin("DejaVu Sans", " b=\"1\"")) +
                                     used_fonts_of_run(latin("Nowhere Grotesk", " i=\"1\"")))))) },
      {"ppt/fonts/font1.fntdata", font},
      {"ppt/fonts/../../escape.fntdata", font},
  });
  const fs::path folder = dir_ / "fonts";
  auto raw = extract_raw_fonts_and_embedded_details(deck, folder);
  // DejaVu Sans is used in two variants but listed once, since this list is by typeface.
  EXPECT_EQ(raw.used_typefaces, (std::vector<std::string>{"DejaVu Sans", "Nowhere Grotesk"}));
  // Two .fntdata entries were written; the one whose name climbs with ".." must not be among the
  // extracted paths.
  ASSERT_EQ(raw.embedded_paths.size(), 1u);
  EXPECT_EQ(raw.embedded_paths[0], folder / "ppt/fonts/font1.fntdata");
  EXPECT_FALSE(fs::exists(dir_ / "escape.fntdata"));

  auto lists = get_available_and_unavailable_fonts_for_pptx(deck, folder);
  // Entries are per variant, so one family used in regular and bold gives two. A single embedded
  // file covers both, because availability goes by family. The part is called font1, so the family
  // name has to be read from the font itself.
  ASSERT_EQ(lists.available.size(), 2u);
  EXPECT_EQ(lists.available[0].name, "DejaVu Sans");
  EXPECT_EQ(lists.available[0].url, std::string(EMBEDDED_FONT_PLACEHOLDER_URL));
  EXPECT_EQ(lists.available[0].variants, std::vector<std::string>{"bold"});  // sorted as text
  EXPECT_EQ(lists.available[1].variants, std::vector<std::string>{"regular"});
  ASSERT_EQ(lists.unavailable.size(), 1u);
  EXPECT_EQ(lists.unavailable[0].name, "Nowhere Grotesk");
  // A missing font has no URL at all, whereas an embedded one carries the placeholder URL.
  EXPECT_FALSE(lists.unavailable[0].url);
  EXPECT_EQ(lists.unavailable[0].variants, std::vector<std::string>{"italic"});
}

}  // namespace
}  // namespace qv::assets
