#pragma once
// Finds the tags of an HTML-ish string the way a tolerant HTML tokenizer reads it (start tags
// with quoted or bare attributes, end tags, comments, declarations, processing instructions),
// without decoding anything. Callers keep every byte of the string; this only says where tags
// stand, so a "<latex>" inside a comment or an attribute value is not mistaken for one.
#include <string>
#include <string_view>
#include <vector>

namespace qv::slides {

struct HtmlTag {
  enum Kind { start, end, self_closing };
  Kind kind;
  std::string name;  // lower-cased
  size_t begin, end_pos;  // byte span of the whole tag in the string
};

std::vector<HtmlTag> find_html_tags(std::string_view html);

}  // namespace qv::slides
