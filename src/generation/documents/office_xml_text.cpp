/*
 * Supplies the stateless steps between a package's XML or part names and plain text. Text is
 * gathered raw and its white space collapsed once at the end, and cells are escaped only while a
 * table line is built, so callers pass unescaped strings.
 */
#include "generation/documents/office_xml_text.hpp"

#include <algorithm>
#include <charconv>

#include "util/utf8.hpp"

namespace qv::generation::office_xml {

// "w:t" gives "t"; a name without a colon comes back whole. The view points into the tree's
// memory, so it must not outlive the document.
std::string_view local_name(const pugi::xml_node& node) noexcept {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

std::string cell_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A bare pipe or line break would split the cell or the row: "a|b", a line break and "c"
    // become "a\|b c".
    if (c == '|') out += "\\|";
    else if (c == '\n' || c == '\r' || c == '\t') out.push_back(' ');
    else out.push_back(c);
  }
  return util::utf8::strip(out);
}

}  // namespace

namespace {

// Takes text only from elements named "t". The names in breaks part words: "ab", a tab element and
// "cd" give "ab cd" once collapsed when "tab" is listed, "abcd" when it is not.
void flow(const pugi::xml_node& node, std::initializer_list<std::string_view> breaks, std::string& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const auto name = local_name(c);
    if (name == "t") {
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
        if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) out += t.value();
      continue;
    }
    const bool is_break = std::find(breaks.begin(), breaks.end(), name) != breaks.end();
    if (is_break) out.push_back(' ');
    flow(c, breaks, out);
    if (is_break) out.push_back(' ');
  }
}

}  // namespace

std::string flowing_text(const pugi::xml_node& node, std::initializer_list<std::string_view> breaks) {
  std::string raw;
  flow(node, breaks, raw);
  return util::utf8::collapse_whitespace(raw);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Empty parts keep their separators, so "a", "" and "b" joined by a tab still hold three
    // columns.
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string markdown_table(const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  // Must come before rows.front(), which is undefined for an empty list.
  if (rows.empty() || columns == 0) return {};
  auto line = [&](const std::vector<std::string>& row) {
    std::string out = "|";
    // Short rows are filled up to the widest: rows {a, b} and {c} give "| a | b |", the dash line
    // and "| c |  |".
    for (std::size_t i = 0; i < columns; ++i) {
      out += ' ';
      if (i < row.size()) out += cell_text(row[i]);
      out += " |";
    }
    return out;
  };
  // The first row serves as the header, since a Markdown table needs one.
  std::string out = line(rows.front()) + "\n|";
  for (std::size_t i = 0; i < columns; ++i) out += " --- |";
  for (std::size_t r = 1; r < rows.size(); ++r) out += "\n" + line(rows[r]);
  return out;
}

std::vector<std::string> numbered_parts(const std::vector<std::string>& names, std::string_view prefix,
                                        std::string_view suffix) {
  std::vector<std::pair<unsigned long long, std::string>> found;
  for (const auto& name : names) {
    std::string_view n(name);
    // The strict size test asks for at least one character between prefix and suffix, and keeps
    // the subtraction below from wrapping when the two overlap in a short name.
    if (!n.starts_with(prefix) || !n.ends_with(suffix) || n.size() <= prefix.size() + suffix.size()) continue;
    const std::string_view digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    unsigned long long number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    found.emplace_back(number, name);
  }
  // Sorted by value, so slide2 comes before slide10, which text order would reverse. Equal numbers
  // such as 1 and 01 keep their order in the input.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace qv::generation::office_xml
