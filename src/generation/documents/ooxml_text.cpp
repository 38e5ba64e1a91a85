// Text of Word, PowerPoint and Excel packages (and their macro-enabled forms).
#include <functional>
#include <map>

#include "assets/pptx/ooxml_xml.hpp"
#include "generation/documents/office_package.hpp"
#include "generation/documents/office_text_readers.hpp"
#include "generation/documents/office_xml_text.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

using office_xml::join;
using office_xml::local_name;

// Elements that stand between words of a paragraph: nested paragraphs, tabs, line breaks.
const std::initializer_list<std::string_view> kWordBreaks{"p", "tab", "br", "cr"};

// Paragraph text of the elements below `node`, in document order. A paragraph is read whole and
// then searched for paragraphs nested in it (text boxes), which are read again; a table is read
// as one Markdown table and not searched further.
void docx_blocks(const pugi::xml_node& node, std::vector<std::string>& out);

// Cell text goes back through docx_blocks, so the three docx functions recurse into each other,
// which is why docx_blocks is declared ahead. A table nested in a cell arrives here as Markdown
// text and is joined into the cell like a paragraph.
std::string docx_cell_text(const pugi::xml_node& cell) {
  std::vector<std::string> paragraphs;
  docx_blocks(cell, paragraphs);
  return join(paragraphs, " ");
}

// Only direct "tr" children and their direct "tc" children count, so property elements beside them
// are passed over. A row without cells is still kept as an empty row.
std::string docx_table(const pugi::xml_node& table) {
  std::vector<std::vector<std::string>> rows;
  for (pugi::xml_node row = table.first_child(); row; row = row.next_sibling()) {
    if (local_name(row) != "tr") continue;
    std::vector<std::string> cells;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling())
      if (local_name(cell) == "tc") cells.push_back(docx_cell_text(cell));
    rows.push_back(std::move(cells));
  }
  return office_xml::markdown_table(rows);
}

void docx_blocks(const pugi::xml_node& node, std::vector<std::string>& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const auto name = local_name(c);
    if (name == "tbl") {
      if (std::string table = docx_table(c); !table.empty()) out.push_back(std::move(table));
      // The cells were already read by docx_cell_text; descending here as well would repeat each
      // of their paragraphs after the table.
      continue;
    }
    if (name == "p") {
      if (std::string text = office_xml::flowing_text(c, kWordBreaks); !text.empty()) out.push_back(std::move(text));
    }
    // Runs for paragraphs and for plain wrappers such as the body alike, which is how blocks at
    // any depth are reached.
    docx_blocks(c, out);
  }
}

// Resolves a cell's index into the shared strings and returns the value unchanged when it is no
// usable index. With three strings, "1" gives strings[1], while "7" and "x" come back as they are.
// The limit of 18 digits keeps std::stoull from overflowing, and the digit test keeps it from
// throwing on other text.
std::string shared_string_at(const std::vector<std::string>& strings, const std::string& value) {
  if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos) return value;
  const auto index = std::stoull(value);
  return index < strings.size() ? strings[index] : value;
}

// Reads the first "v" child only and returns its text even when that is empty. The text may be
// split over several character data and CDATA nodes, so they are run together before trimming.
std::string first_value_text(const pugi::xml_node& cell) {
  for (pugi::xml_node c = cell.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c) == "v") {
      std::string text;
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
        if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) text += t.value();
      return util::utf8::strip(text);
    }
  }
  return {};
}

void each_element_named(const pugi::xml_node& node, std::string_view name,
                        const std::function<void(const pugi::xml_node&)>& visit) {
  for (pugi::xml_node c = assets::ooxml::next_in_subtree(node, node); c; c = assets::ooxml::next_in_subtree(c, node))
    if (c.type() == pugi::node_element && local_name(c) == name) visit(c);
}

}  // namespace

// Reads the main document part alone; headers, footers and footnotes live in other parts of the
// package and are left out.
std::string docx_text(const OfficePackage& package) {
  const auto doc = package.xml_part("word/document.xml");
  std::vector<std::string> blocks;
  docx_blocks(*doc, blocks);
  return join(blocks, "\n");
}

// Each slide becomes a single line, because flowing_text collapses white space. Slides without
// text are dropped, so a text's position in the result is not its slide number.
std::string pptx_text(const OfficePackage& package) {
  std::vector<std::string> slides;
  for (const auto& part : office_xml::numbered_parts(package.part_names(), "ppt/slides/slide", ".xml")) {
    const auto doc = package.xml_part(part);
    if (std::string text = office_xml::flowing_text(*doc, {"p", "br"}); !text.empty()) slides.push_back(std::move(text));
  }
  return join(slides, "\n\n");
}

// The shared strings are gathered before the sheets because cells of type "s" hold only an index
// into them. Without that part the list stays empty and such cells show their raw index.
std::string xlsx_text(const OfficePackage& package) {
  std::vector<std::string> strings;
  if (package.has_part("xl/sharedStrings.xml")) {
    const auto doc = package.xml_part("xl/sharedStrings.xml");
    // Empty strings are pushed too: cells refer to entries by position, and leaving one out would
    // shift all later ones.
    each_element_named(*doc, "si", [&](const pugi::xml_node& si) { strings.push_back(office_xml::flowing_text(si, {})); });
  }
  std::vector<std::string> sheets;
  for (const auto& part : office_xml::numbered_parts(package.part_names(), "xl/worksheets/sheet", ".xml")) {
    const auto doc = package.xml_part(part);
    std::vector<std::string> rows;
    each_element_named(*doc, "row", [&](const pugi::xml_node& row) {
      std::vector<std::string> values;
      for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
        if (cell.type() != pugi::node_element || local_name(cell) != "c") continue;
        const std::string_view type = cell.attribute("t").value();
        std::string value;
        // Inline strings keep their text in "t" elements, not in "v". A cell without a "t"
        // attribute gives an empty type and takes the other branch, which yields its stored value.
        if (type == "inlineStr") {
          value = office_xml::flowing_text(cell, {});
        } else {
          value = first_value_text(cell);
          if (type == "s") value = shared_string_at(strings, value);
        }
        // Empty cells are left out, so a row with only its first and third cells filled reads as
        // two values with one tab between them.
        if (!value.empty()) values.push_back(std::move(value));
      }
      if (!values.empty()) rows.push_back(join(values, "\t"));
    });
    if (!rows.empty()) sheets.push_back(join(rows, "\n"));
  }
  return join(sheets, "\n\n");
}

}  // namespace qv::generation
