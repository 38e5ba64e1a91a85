#pragma once
// Small helpers over office XML trees shared by the text readers.
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv::generation::office_xml {

std::string_view local_name(const pugi::xml_node& node) noexcept;
// The trimmed text of every "t" element below `node` (itself included), in document order,
// empty ones dropped.
std::vector<std::string> text_nodes(const pugi::xml_node& node);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Rows of cells as a Markdown table: the first row is the header; "|" in a cell is escaped and
// line breaks become spaces. Empty for no rows.
std::string markdown_table(const std::vector<std::vector<std::string>>& rows);
// Part names "<prefix><N><suffix>" in the order of N (slide2 before slide10).
std::vector<std::string> numbered_parts(const std::vector<std::string>& names, std::string_view prefix,
                                        std::string_view suffix);

}  // namespace qv::generation::office_xml
