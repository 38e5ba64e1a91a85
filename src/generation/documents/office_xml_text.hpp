#pragma once
// Small helpers over office XML trees shared by the text readers.
#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv::generation::office_xml {

std::string_view local_name(const pugi::xml_node& node) noexcept;
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// The text below `node` as it reads: "t" elements' texts run together (a word may be split over
// several runs, and runs carry their own spaces), a space at each element named in `breaks`
// (paragraphs, tabs, line breaks), white space collapsed to single spaces and trimmed.
std::string flowing_text(const pugi::xml_node& node, std::initializer_list<std::string_view> breaks);
// Rows of cells as a Markdown table: the first row is the header; "|" in a cell is escaped and
// line breaks become spaces. Empty for no rows.
std::string markdown_table(const std::vector<std::vector<std::string>>& rows);
// Part names "<prefix><N><suffix>" in the order of N (slide2 before slide10).
std::vector<std::string> numbered_parts(const std::vector<std::string>& names, std::string_view prefix,
                                        std::string_view suffix);

}  // namespace qv::generation::office_xml
