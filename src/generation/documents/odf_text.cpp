// Text of OpenDocument text, presentation and spreadsheet packages.
#include <functional>

#include "generation/documents/office_package.hpp"
#include "generation/documents/office_text_readers.hpp"
#include "generation/documents/office_xml_text.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

using office_xml::join;
using office_xml::local_name;

// Adds the text below a node in document order, going down through elements of all names. Comments
// and processing instructions fall through both branches and add nothing.
void flow(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element) {
      const auto name = local_name(c);
      // Spans may split a word; spaces, tabs, line breaks and nested paragraphs part words.
      const bool parts = name == "s" || name == "tab" || name == "line-break" || name == "p" || name == "h";
      // A blank on both sides may double up: "a", a tab element and "b" give "a  b", which
      // element_text collapses to "a b". Two spans holding "wo" and "rd" get no blank and stay
      // "word".
      if (parts) out.push_back(' ');
      flow(c, out);
      if (parts) out.push_back(' ');
    }
  }
}

std::string element_text(const pugi::xml_node& node) {
  std::string raw;
  flow(node, raw);
  return util::utf8::collapse_whitespace(raw);
}

// Declared ahead because odf_blocks and odf_table call each other: a table's cells are read as
// blocks, and a table inside a cell goes back to odf_table.
void odf_blocks(const pugi::xml_node& node, std::vector<std::string>& out, bool tables_as_markdown);

// A text document's table as Markdown; spreadsheets keep one line per paragraph, since a sheet
// is one big table whose empty cells would make most of such a table.
std::string odf_table(const pugi::xml_node& table) {
  std::vector<std::vector<std::string>> rows;
  // A std::function, because the lambda has to call itself by name to open row groups.
  std::function<void(const pugi::xml_node&)> visit_rows = [&](const pugi::xml_node& node) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const auto name = local_name(c);
      if (name == "table-row") {
        std::vector<std::string> cells;
        for (pugi::xml_node cell = c.first_child(); cell; cell = cell.next_sibling()) {
          if (local_name(cell) != "table-cell") continue;
          std::vector<std::string> paragraphs;
          // A table nested in a cell becomes Markdown text first; markdown_table then turns its
          // line breaks into blanks and escapes its pipes, so the outer row stays on one line.
          odf_blocks(cell, paragraphs, true);
          cells.push_back(join(paragraphs, " "));
        }
        rows.push_back(std::move(cells));
      } else if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group") {
        // Groups are opened where they stand, so rows keep their document order and header rows
        // placed first become the Markdown header.
        visit_rows(c);
      }
    }
  };
  visit_rows(table);
  return office_xml::markdown_table(rows);
}

void odf_blocks(const pugi::xml_node& node, std::vector<std::string>& out, bool tables_as_markdown) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const auto name = local_name(c);
    if (tables_as_markdown && name == "table") {
      if (std::string table = odf_table(c); !table.empty()) out.push_back(std::move(table));
      // Without this the table's paragraphs would be collected a second time. For spreadsheets the
      // branch is not taken, and the recursion below gives each cell paragraph its own line.
      continue;
    }
    if (name == "h" || name == "p") {
      if (std::string text = element_text(c); !text.empty()) out.push_back(std::move(text));
    }
    // Also goes into headings and paragraphs, so a paragraph nested in another, as in a text box,
    // appears within the outer text and again as its own block.
    odf_blocks(c, out, tables_as_markdown);
  }
}

// Takes the root element and looks just two levels down, for a "spreadsheet" directly inside
// "body".
bool is_spreadsheet(const pugi::xml_node& root) {
  for (pugi::xml_node body = root.first_child(); body; body = body.next_sibling()) {
    if (local_name(body) != "body") continue;
    for (pugi::xml_node kind = body.first_child(); kind; kind = kind.next_sibling())
      if (local_name(kind) == "spreadsheet") return true;
  }
  return false;
}

}  // namespace

std::string odf_text(const OfficePackage& package) {
  const auto doc = package.xml_part("content.xml");
  std::vector<std::string> blocks;
  // The tree can be used without a null test because xml_part throws when the part is missing or
  // malformed.
  odf_blocks(*doc, blocks, !is_spreadsheet(doc->document_element()));
  return join(blocks, "\n");
}

}  // namespace qv::generation
