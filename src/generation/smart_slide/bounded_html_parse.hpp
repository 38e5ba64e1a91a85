#pragma once
// The HTML parser run within bounds of depth and memory that it reports itself. gumbo spends time
// on each start tag in proportion to the elements already open (100,000 nested elements took
// twenty seconds), and it has no depth option of its own. Every block it asks for comes from an
// arena of this parse; at each request the element it created last, once placed in the tree, is
// measured by its chain of parents, and a tree deeper than the limit (or an arena that is full)
// ends the parse on the spot. The tree the parser built lives in the arena and goes with it,
// so nothing walks the tree to free it.
#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace qv::generation {

// How deep a fragment's elements may nest: a slide nests some tens of levels; browsers stop
// nesting at about this depth too.
inline constexpr std::size_t MAX_HTML_NESTING = 512;
// What one parse may take. gumbo keeps some hundred bytes per node, so a fragment of the largest
// request body (1 MiB) of the smallest elements fits several times over.
inline constexpr std::size_t HTML_PARSE_MEMORY = std::size_t{256} << 20;

enum class HtmlParseRefusal { none, too_deep, too_large };

class BoundedHtmlParse {
 public:
  // Parses `html` as a fragment inside a page's body. Elements of the fragment's top level are
  // at depth 1; one deeper than max_depth ends the parse.
  explicit BoundedHtmlParse(std::string_view html, std::size_t max_depth = MAX_HTML_NESTING,
                            std::size_t memory = HTML_PARSE_MEMORY);
  ~BoundedHtmlParse();
  BoundedHtmlParse(const BoundedHtmlParse&) = delete;
  BoundedHtmlParse& operator=(const BoundedHtmlParse&) = delete;

  // The parser's tree while this object lives; null when the parse was refused.
  const GumboOutput* output() const noexcept { return output_; }
  HtmlParseRefusal refusal() const noexcept { return refusal_; }

  struct Arena;

 private:
  std::unique_ptr<Arena> arena_;
  const GumboOutput* output_ = nullptr;
  HtmlParseRefusal refusal_ = HtmlParseRefusal::none;
};

}  // namespace qv::generation
