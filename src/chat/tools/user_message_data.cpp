/*
 * Pulls chart rows, a chart title and a table out of free text with regular expressions. Each
 * public extractor first reduces the message to the user's own words, so the UI-context prefix
 * cannot supply labels or numbers. For charts the text is cut into segments, matched for label and
 * number pairs, and each pair is cleaned and checked before it becomes a row. For tables the text
 * is cut into lines and cells, and rows are kept by comparing their width with the header's.
 */
#include "chat/tools/user_message_data.hpp"

#include <cmath>
#include <cstdlib>
#include <set>

#include "chat/ui_context.hpp"
#include "util/regex.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Spaces, tabs, line breaks, ".", ":", "-", en and em dashes.
bool is_segment_edge_char(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'.' || c == U':' || c == U'-' ||
         c == U'\u2013' || c == U'\u2014';
}

// Works on code points because the en and em dashes take three bytes each in UTF-8, which a
// byte-wise trim could cut apart. " - Apples 10." becomes "Apples 10".
std::string trim_segment(std::string_view text) {
  std::u32string s = util::utf8::to_u32(text);
  size_t begin = 0, end = s.size();
  while (begin < end && is_segment_edge_char(s[begin])) ++begin;
  while (end > begin && is_segment_edge_char(s[end - 1])) --end;
  return util::utf8::from_u32(std::u32string_view(s).substr(begin, end - begin));
}

// Splits at every match of the pattern (the separators are dropped).
std::vector<std::string> split_by_pattern(std::string_view text, std::string_view pattern, unsigned flags = 0) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (const auto& m : util::cached_regex(pattern, flags).find_all(text)) {
    parts.emplace_back(text.substr(pos, m.start - pos));
    pos = m.end;
  }
  // The rest after the last match is added even when empty, so the result has at least one part
  // and callers must skip blanks themselves.
  parts.emplace_back(text.substr(pos));
  return parts;
}

// The second test asks for at least one ASCII lower-case letter: "q1" passes, while "2024" equals
// its own upper case and does not.
bool all_lower_case(const std::string& text) {
  return util::unicode_lower(text) == text && util::utf8::ascii_upper(text) != text;
}

std::string upper_first_ascii(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Drops one leading filler word, then rejects labels that name the chart or slide instead of a
// data point. "the sales" becomes "Sales"; "the chart" shrinks to "chart" and is refused. The
// filler needs a space after it, so a label that is just "value" survives.
std::optional<std::string> clean_chart_label(std::string_view raw) {
  std::string label = trim_segment(util::utf8::collapse_whitespace(raw));
  if (auto lead = util::cached_regex(R"(^(?:and|the|for|category|label|value|metric|series)\s+)", util::REGEX_IGNORECASE)
                      .search(label))
    label = trim_segment(std::string_view(label).substr(lead->end));
  if (label.empty()) return std::nullopt;
  static const std::set<std::string> skipped{"bar chart", "line chart", "user message", "chart", "index", "slide"};
  if (skipped.count(util::unicode_lower(label))) return std::nullopt;
  if (all_lower_case(label)) label = upper_first_ascii(std::move(label));
  return label;
}

std::optional<std::variant<long long, double>> chart_number_value(std::string text) {
  std::erase(text, ',');
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value)) return std::nullopt;
  // Whole numbers become integers, so "20" is stored as 20 and not 20.0. The bound lies just under
  // 2^53, up to which a double holds integers exactly.
  if (value == std::floor(value) && std::fabs(value) < 9.0e15) return static_cast<long long>(value);
  return value;
}

// Blank cells are dropped, so "| Pens | 4 |" gives two cells despite its outer bars. A row with a
// blank cell inside comes out shorter than its header, and fitting_table then leaves it out.
std::vector<std::string> table_cells(std::string_view text) {
  std::vector<std::string> cells;
  for (const auto& part : split_by_pattern(text, R"(\s*[|,]\s*)")) {
    std::string cell = trim_segment(part);
    if (!cell.empty()) cells.push_back(std::move(cell));
  }
  return cells;
}

std::vector<std::vector<std::string>> table_rows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : split_by_pattern(text, R"([;\r\n]+)")) {
    auto cells = table_cells(line);
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  return rows;
}

std::optional<MessageTable> fitting_table(std::vector<std::string> headers,
                                          const std::vector<std::vector<std::string>>& rows) {
  MessageTable table;
  for (const auto& row : rows)
    if (row.size() == headers.size()) table.rows.push_back(row);
  if (table.rows.empty()) return std::nullopt;
  table.headers = std::move(headers);
  return table;
}

std::optional<std::string> header_text(std::string_view before) {
  static constexpr std::string_view patterns[] = {
      R"(first\s+row\s+with\s+([^.\n;]+))",
      R"(\bheaders?\s*(?:are|with|:)?\s+([^.\n;]+))",
      R"(\bcolumns?\s*(?:are|with|:)?\s+([^.\n;]+))",
  };
  for (auto pattern : patterns)
    if (auto m = util::cached_regex(pattern, util::REGEX_IGNORECASE).search(before); m && m->groups[1])
      return *m->groups[1];
  return std::nullopt;
}

// "Columns: Item, Qty. Data: Pens, 4; Cups, 9" gives the headers Item and Qty from the part before
// the marker and two rows from the part after it. The lookahead wants at least one character after
// the colon.
std::optional<MessageTable> marker_table(std::string_view text) {
  auto marker = util::cached_regex(R"(\bdata\s*:(?=[\s\S]))", util::REGEX_IGNORECASE).search(text);
  if (!marker) return std::nullopt;
  auto headers_text = header_text(text.substr(0, marker->start));
  if (!headers_text) return std::nullopt;
  auto headers = table_cells(*headers_text);
  auto rows = table_rows(text.substr(marker->end));
  if (headers.empty() || rows.empty()) return std::nullopt;
  return fitting_table(std::move(headers), rows);
}

// Needs a header and one more row. The first line is taken as the header whatever it says, so a
// one-cell opening sentence above two-cell rows yields no table.
std::optional<MessageTable> list_table(std::string_view text) {
  auto rows = table_rows(text);
  if (rows.size() < 2) return std::nullopt;
  std::vector<std::string> headers = rows.front();
  rows.erase(rows.begin());
  return fitting_table(std::move(headers), rows);
}

}  // namespace

std::string repair_message_text(std::string_view message) {
  return util::utf8::strip(strip_ui_context_prefix(message));
}

std::vector<MessageChartRow> chart_rows_from_message(std::string_view message) {
  const std::string text = repair_message_text(message);
  std::vector<MessageChartRow> rows;
  if (text.empty()) return rows;
  const auto& pair = util::cached_regex(
      R"(([\p{L}][\p{L}\d&'./() \-]{0,80}?)\s*(?::|=|-|\x{2013}|\x{2014}|\bhas\b|\bhave\b|\bwith\b)?\s+([-+]?(?:\d[\d,]*(?:\.\d+)?|\.\d+))\b)",
      util::REGEX_IGNORECASE);
  std::set<std::string> taken;
  // "Apples 10, Oranges: 20 and Pears 5" splits into three segments with one pair each, which
  // keeps a label from swallowing the words of the previous item.
  for (const auto& raw : split_by_pattern(text, R"([\r\n;,|]+|\s+and\s+)", util::REGEX_IGNORECASE)) {
    const std::string segment = trim_segment(raw);
    if (segment.empty()) continue;
    for (const auto& m : pair.find_all(segment)) {
      auto label = clean_chart_label(*m.groups[1]);
      if (!label) continue;
      auto value = chart_number_value(*m.groups[2]);
      if (!value) continue;
      // The first value of a label wins, regardless of case. This comes after the number check so
      // that a pair without a usable value does not reserve its label.
      if (!taken.insert(util::unicode_lower(*label)).second) continue;
      rows.push_back({std::move(*label), *value});
      if (rows.size() >= MAX_MESSAGE_CHART_ROWS) return rows;
    }
  }
  // A single pair is more likely a phrase such as "move it to page 3" than chart data.
  if (rows.size() < 2) rows.clear();
  return rows;
}

std::string chart_title_from_message(std::string_view message) {
  const std::string text = repair_message_text(message);
  if (auto m = util::cached_regex(R"(\b(?:titled|called|named)\s+(["'])(.{1,80}?)\1)", util::REGEX_IGNORECASE).search(text);
      m && m->groups[2]) {
    std::string title = util::utf8::strip(*m->groups[2]);
    if (!title.empty()) return title;
  }
  // The lazy capture stops before a linking word or punctuation: "number of active users by month"
  // gives "Active users".
  if (auto m = util::cached_regex(
          R"(\b(?:number\s+of|no\.?\s+of)\s+(\p{L}[\p{L} ]{1,40}?)(?=\s+(?:the|for|by|of|that|which)\b|[.,;\n]|$))",
          util::REGEX_IGNORECASE)
                   .search(text);
      m && m->groups[1]) {
    std::string words = util::utf8::strip(*m->groups[1]);
    if (!words.empty()) return upper_first_ascii(std::move(words));
  }
  const std::string lower = util::unicode_lower(text);
  static constexpr std::pair<std::string_view, std::string_view> topics[] = {
      {"goal", "Goals"}, {"revenue", "Revenue"}, {"sales", "Sales"}, {"profit", "Profit"}, {"age", "Age"}};
  // The order of the list decides, not the position in the text: "sales goals" gives "Goals".
  for (const auto& [word, title] : topics)
    if (lower.find(word) != std::string::npos) return std::string(title);
  return "Chart";
}

std::optional<MessageTable> table_from_message(std::string_view message) {
  const std::string text = repair_message_text(message);
  if (text.empty()) return std::nullopt;
  if (auto table = marker_table(text)) return table;
  return list_table(text);
}

}  // namespace qv::chat
