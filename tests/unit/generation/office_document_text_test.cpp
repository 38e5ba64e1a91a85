// The office reader on small packages written entry by entry: reading order, tables, shared
// strings, the reader's messages, and packages built to exhaust a reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/settings/settings.hpp"
#include "generation/documents/office_document_text.hpp"
#include "unit/assets/pptx_fixture.hpp"

namespace qv::generation {
namespace {

namespace fs = std::filesystem;
using assets::test::PackageEntry;
using assets::test::write_package;

constexpr const char* W = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// Declares only the w namespace and pastes the inner markup in as it stands, so whatever a caller
// passes must already be well-formed WordprocessingML using that prefix.
std::string docx_body(const std::string& inner) {
  return std::string("<?xml version=\"1.0\"?><w:document ") + W + "><w:body>" + inner + "</w:body></w:document>";
}
// The text goes into the XML unescaped. The entity test depends on this: its "&j;" has to reach
// the parser as a reference, not as an escaped ampersand.
std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }
std::string cell(const std::string& text) { return "<w:tc>" + para(text) + "</w:tc>"; }

class OfficeText : public ::testing::Test {
 protected:
  // The directory name joins the process id and the test's name, so tests running at the same time
  // in separate processes do not write into or delete each other's packages.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("office-text-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path package(const std::string& name, const std::vector<PackageEntry>& entries) {
    const fs::path p = dir_ / name;
    write_package(p, entries);
    return p;
  }
  // Binary mode keeps the bytes exactly as given, line endings included. The temporary stream is
  // flushed and closed at the end of its statement, so the file is complete before its path is
  // returned.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Turns a refusal into a string that can be compared. Only OfficeDocumentError is caught, so any
  // other exception leaves the helper and fails the test. A document that is read without
  // complaint gives "<no error>", which shows up as an ordinary mismatch.
  std::string error_of(const fs::path& p) {
    try {
      extract_office_document_text(p);
    } catch (const OfficeDocumentError& e) {
      return e.what();
    }
    return "<no error>";
  }

  fs::path dir_;
};

TEST_F(OfficeText, WordParagraphsTablesAndTextBoxes) {
  // The cell "12|5" holds the character that separates columns in the output, so it has to come
  // out as 12\|5 or the row would seem to have three columns.
  const std::string table = "<w:tbl><w:tr>" + cell("Region") + cell("Revenue") + "</w:tr><w:tr>" + cell("North") +
                            cell("12|5") + "</w:tr></w:tbl>";
  const std::string box = "<w:p><w:r><w:t>Outer</w:t></w:r><w:r><w:pict><w:txbxContent>" + para("Inner") +
                          "</w:txbxContent></w:pict></w:r></w:p>";
  // Word splits runs anywhere, inside words too; the runs carry their own spaces.
  const std::string split = R"(<w:p><w:r><w:t>pump</w:t></w:r><w:r><w:t xml:space="preserve">kins and </w:t></w:r>)"
                            R"(<w:r><w:t>gourds</w:t></w:r><w:r><w:tab/><w:t>tabbed</w:t></w:r></w:p>)";
  const auto p = package("report.DOCX", {{"word/document.xml", docx_body(para("Title") + "<w:p/>" + table + box + split +
                                                                           para("  spaced   out ") + para("End"))}});
  // The first table row becomes the header, followed by the dashes row. The empty paragraph leaves
  // no line. Text inside the box appears twice, once joined to its outer paragraph as "Outer
  // Inner" and once as a line of its own. Runs are joined with nothing between them, so "pump" and
  // "kins and " give "pumpkins and", while a tab element becomes one space.
  EXPECT_EQ(extract_office_document_text(p),
            "Title\n| Region | Revenue |\n| --- | --- |\n| North | 12\\|5 |\nOuter Inner\nInner\n"
            "pumpkins and gourds tabbed\nspaced out\nEnd");
}

TEST_F(OfficeText, SlidesInNumberOrderAndEmptySlidesSkipped) {
  // An empty text gives a slide whose shape tree holds no shape at all, rather than a shape with
  // an empty paragraph.
  auto slide = [](const std::string& text) {
    return assets::test::part("p:sld", "<p:cSld><p:spTree>" +
                                           (text.empty() ? std::string() : assets::test::shape("<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>")) +
                                           "</p:spTree></p:cSld>");
  };
  // Neither the order of the entries nor a plain sort of their names gives the right result: as
  // text, slide10 comes before slide2. The .rels entry contains "slide1.xml" in its name but must
  // not be read as a slide.
  const auto p = package("deck.pptm", {{"ppt/slides/slide10.xml", slide("ten")},
                                       {"ppt/slides/slide2.xml", slide("two")},
                                       {"ppt/slides/slide3.xml", slide("")},
                                       {"ppt/slides/slide1.xml", slide("one")},
                                       {"ppt/slides/_rels/slide1.xml.rels", "<x/>"}});
  // Slides are parted by one blank line. Slide 3 has no text and adds no blank line of its own, so
  // "two" is followed directly by "ten".
  EXPECT_EQ(extract_office_document_text(p), "one\n\ntwo\n\nten");
}

TEST_F(OfficeText, SpreadsheetCellsAndSharedStrings) {
  const std::string ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  std::string shared = "<sst " + ns + ">";
  // These four strings take indexes 0 to 3. The rich string added next takes index 4, and its
  // three runs must join into "rich text".
  for (const char* s : {"zero", "one", "two", "three"}) shared += std::string("<si><t>") + s + "</t></si>";
  shared += R"(<si><r><t xml:space="preserve">rich </t></r><r><t>te</t></r><r><t>xt</t></r></si></sst>)";
  // Index 4 resolves to the rich string and the plain number loses its surrounding spaces. Index 7
  // lies past the five shared strings, so the cell shows the raw "7" instead of failing. The
  // second row has one cell with an empty value and yields no line. The third mixes an inline
  // string with shared index 1.
  const std::string sheet1 = "<worksheet " + ns + "><sheetData>"
                             R"(<row><c t="s"><v>4</v></c><c><v> 3.5 </v></c><c t="s"><v>7</v></c></row>)"
                             R"(<row><c t="s"><v></v></c></row>)"
                             R"(<row><c t="inlineStr"><is><t>inline</t></is></c><c t="s"><v>1</v></c></row>)"
                             "</sheetData></worksheet>";
  const std::string empty_sheet = "<worksheet " + ns + "><sheetData/></worksheet>";
  const std::string sheet10 = "<worksheet " + ns + R"(><sheetData><row><c t="s"><v>0</v></c></row></sheetData></worksheet>)";
  const auto p = package("book.xlsx", {{"xl/sharedStrings.xml", shared},
                                       {"xl/worksheets/sheet10.xml", sheet10},
                                       {"xl/worksheets/sheet2.xml", empty_sheet},
                                       {"xl/worksheets/sheet1.xml", sheet1}});
  // Cells are parted by tabs, rows by newlines and sheets by a blank line. Sheet 1 comes before
  // sheet 10 although it is stored last, and the empty sheet 2 leaves no gap.
  EXPECT_EQ(extract_office_document_text(p), "rich text\t3.5\t7\ninline\tone\n\nzero");
}

TEST_F(OfficeText, OpenDocumentHeadingsParagraphsAndTables) {
  // The span ends inside a word, so "sty" and "led" must join without a space, whereas the text:s
  // element stands for one. The empty paragraph after it gives no line.
  const std::string content =
      R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0">)"
      R"(<office:body><office:text><text:h>Heading</text:h><text:p>Some <text:span>sty</text:span>led<text:s/>words</text:p><text:p/>)"
      R"(<table:table><table:table-row><table:table-cell><text:p>A</text:p></table:table-cell><table:table-cell><text:p>B</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row><table:table-cell><text:p>1</text:p></table:table-cell><table:table-cell><text:p>2</text:p></table:table-cell></table:table-row></table:table>)"
      R"(</office:text></office:body></office:document-content>)";
  EXPECT_EQ(extract_office_document_text(package("notes.odt", {{"content.xml", content}})),
            "Heading\nSome styled words\n| A | B |\n| --- | --- |\n| 1 | 2 |");
}

TEST_F(OfficeText, RichTextFormat) {
  const std::string rtf =
      R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0 Times;}}{\colortbl;\red0\green0\blue0;}{\*\generator Writer;})"
      R"({\info{\title Hidden title}}\pard Caf\'e9 \b bold\b0  and \u8364? euro\par)"
      R"({\pict\pngblip 89504e47}Second {\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}} line\par)"
      R"(\trowd\intbl Name\cell Qty\cell\row\intbl Pens\cell 4\cell\row\pard After\par})";
  EXPECT_EQ(extract_office_document_text(file("letter.rtf", rtf)),
            "Caf\u00e9 bold and \u20ac euro\nSecond link line\n| Name | Qty |\n| --- | --- |\n| Pens | 4 |\nAfter");
}

TEST_F(OfficeText, DelimitedTextIsReadAsIs) {
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, written here as EF BF BD.
  // Everything else stays, including the final newline, and the commas are not turned into a
  // table.
  EXPECT_EQ(extract_office_document_text(file("data.csv", "a,b\n1,\xff\n")), "a,b\n1,\xEF\xBF\xBD\n");
  EXPECT_EQ(extract_office_document_text(file("data.tsv", "a\tb\n")), "a\tb\n");
}

TEST_F(OfficeText, ReaderMessages) {
  // Points the converter setting at a path that does not exist, so the .doc case ends in the
  // message about a missing engine even where LibreOffice is installed.
  core::settings::set("LIBREOFFICE_BINARY", (dir_ / "no-such-soffice").string());
  const auto doc = file("old.DOC", "\xd0\xcf\x11\xe0");
  const auto not_zip = file("fake.docx", "plain text, not a package");
  const auto empty = file("empty.xlsx", "");
  // This is a valid package without its main part, so the message names the missing part. The
  // files that are not packages at all are named by file name instead.
  const auto no_part = package("hollow.docx", {{"word/styles.xml", "<x/>"}});
  const auto broken_xml = package("broken.pptx", {{"ppt/slides/slide1.xml", "<p:sld><unclosed>"}});
  const auto not_rtf = file("plain.rtf", "just words");
  const auto other = file("book.numbers", "x");
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {doc, ".doc files require an external office conversion engine; save the document in a modern OOXML or "
            "OpenDocument format first"},
      {not_zip, "Could not parse fake.docx"},
      {empty, "Could not parse empty.xlsx"},
      {no_part, "Could not read word/document.xml"},
      {broken_xml, "Could not read ppt/slides/slide1.xml"},
      {not_rtf, "Could not parse plain.rtf"},
      {other, "Unsupported office document format: .numbers"},
  };
  // EXPECT_EQ, unlike ASSERT_EQ, does not leave the test on a mismatch, so the remaining cases
  // still run and the setting below is still removed.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.path), c.message) << c.path;
  core::settings::unset("LIBREOFFICE_BINARY");
}

// One element opened `depth` times inside another, then closed as often.
std::string deep_xml(const std::string& open, const std::string& close, std::size_t depth, const std::string& inner) {
  std::string out;
  // Reserving the final size avoids repeated regrowth: a million text:span pairs at 23 bytes each
  // make about 23 MB.
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST_F(OfficeText, DeeplyNestedPartsAreRefusedByTheirReaders) {
  // A few kilobytes of nested elements used to exhaust the stack of the recursive text walks.
  // Real documents nest some tens of levels: a part nested 200 deep is still read.
  const std::string odf_ns = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                             R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")";
  const std::string a_ns = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";
  const std::string s_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  const struct {
    const char* file;
    const char* part;
    // Builds the part's XML for a requested nesting depth. The table format opens three elements
    // per repeat and so divides by three: 200 gives 66 repeats, or 198 levels, and 257 gives 85
    // repeats, or 255 levels, to which the document, body, paragraph, run and text elements add
    // five.
    std::function<std::string(std::size_t)> xml;
  } formats[] = {
      {"deep.docx", "word/document.xml",
       [](std::size_t d) { return docx_body(deep_xml("<w:p>", "</w:p>", d, "<w:r><w:t>deep</w:t></w:r>")); }},
      {"deep-table.docx", "word/document.xml",
       [](std::size_t d) { return docx_body(deep_xml("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", d / 3, para("deep"))); }},
      {"deep.odt", "content.xml",
       [&](std::size_t d) {
         return "<office:document-content " + odf_ns + "><office:body><office:text><text:p>" +
                deep_xml("<text:span>", "</text:span>", d, "deep") + "</text:p></office:text></office:body></office:document-content>";
       }},
      {"deep.pptx", "ppt/slides/slide1.xml",
       [&](std::size_t d) { return "<p:sld " + a_ns + ">" + deep_xml("<a:p>", "</a:p>", d, "<a:t>deep</a:t>") + "</p:sld>"; }},
      {"deep.xlsx", "xl/worksheets/sheet1.xml",
       [&](std::size_t d) {
         return "<worksheet " + s_ns + "><sheetData>" + deep_xml("<row>", "</row>", d, R"(<c t="inlineStr"><is><t>deep</t></is></c>)") +
                "</sheetData></worksheet>";
       }},
      {"deep-strings.xlsx", "xl/sharedStrings.xml",
       [&](std::size_t d) { return "<sst " + s_ns + ">" + deep_xml("<si>", "</si>", d, "<t>deep</t>") + "</sst>"; }},
  };
  for (const auto& f : formats) {
    std::vector<PackageEntry> entries{{f.part, f.xml(200)}};
    // Shared strings show up in the output only through a cell that refers to them, so this sheet
    // points at string 0. It stays in the list as the second entry while the loop below replaces
    // the first.
    if (std::string_view(f.part) == "xl/sharedStrings.xml")
      entries.push_back({"xl/worksheets/sheet1.xml", "<worksheet " + s_ns + "><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>"});
    EXPECT_NE(extract_office_document_text(package(f.file, entries)).find("deep"), std::string::npos) << f.file;
    for (std::size_t depth : {257u, 50'000u, 100'000u, 1'000'000u}) {
      entries[0] = {f.part, f.xml(depth), /*stored=*/true};  // stored: a compressed one would be a zip bomb
      // The message must name the part, which shows that the refusal came from that part's own
      // reader and not from the check on the package as a whole.
      EXPECT_EQ(error_of(package(f.file, entries)), std::string("Could not read ") + f.part) << f.file << " " << depth;
    }
  }
}

TEST_F(OfficeText, HostilePackagesAreRefusedOrReadHarmlessly) {
  // 20 MiB that deflate to a few kilobytes: refused from the directory alone, before anything
  // is unpacked.
  const auto bomb = package("bomb.docx", {{"word/document.xml", std::string(20u << 20, 'a')}});
  // The message names the file and not word/document.xml, as for a package that cannot be opened.
  // Only the start of the text is fixed here, so a reason may follow it.
  EXPECT_NE(error_of(bomb).find("Could not parse bomb.docx"), std::string::npos);

  // Entities declared in a DTD are never expanded: the text keeps the reference as written.
  std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i)
    dtd += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"" +
           std::string(10, '&') + std::string(1, static_cast<char>('a' + i - 1)) + ";\">";
  dtd += "]>";
  std::string body = dtd + "<w:document " + W + "><w:body>" + para("x&j;y") + "</w:body></w:document>";
  const auto laughs = package("laughs.docx", {{"word/document.xml", body}});
  const auto text = extract_office_document_text(laughs);
  // Kept as written, "x&j;y" is five bytes, far below the bound. On failure only the first 200
  // bytes are printed, so a huge result does not flood the log.
  EXPECT_LT(text.size(), 100u) << text.substr(0, 200);
}

}  // namespace
}  // namespace qv::generation
