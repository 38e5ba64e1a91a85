/*
 * Finds start, end and self-closing tags in HTML text and returns them in source order with
 * lower-cased names and offsets. Scanner::run jumps from one "<" to the next and picks a handler
 * by the characters that follow; the handler returns the position to go on from, and the tag
 * handlers also append to tags_. Comments, declarations and processing instructions are skipped
 * without a record. The contents of script or style elements get no special treatment.
 */
#include "slides/html_tokens.hpp"

#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// The tolerant tag grammar of common HTML parsers, anchored at the scan position (\G). S is
// white space as text processing counts it (Unicode, plus the separator controls).
#define S_CLASS "\\s\\x1c-\\x1f"
#define S "[" S_CLASS "]"
// Matches up to, but not including, the closing ">". The lookbehind lets an attribute name begin
// only after a quote, white space or "/", and a quoted value may contain ">".
constexpr std::string_view kStartTagEnd =
    "(*UCP)\\G<[a-zA-Z][^\\t\\n\\r\\f />\\x00]*"
    "(?:[" S_CLASS "/]*"
    "(?:(?<=['\"" S_CLASS "/])[^" S_CLASS "/>][^" S_CLASS "/=>]*"
    "(?:" S "*=+" S "*(?:'[^']*'|\"[^\"]*\"|(?!['\"])[^>" S_CLASS "]*)" S "*)?"
    "(?:" S "|/(?!>))*"
    ")*)?" S "*";
constexpr std::string_view kTagName = "(*UCP)\\G([a-zA-Z][^\\t\\n\\r\\f />\\x00]*)(?:" S "|/(?!>))*";
constexpr std::string_view kAttribute =
    "(*UCP)\\G((?<=['\"" S_CLASS "/])[^" S_CLASS "/>][^" S_CLASS "/=>]*)"
    "(" S "*=+" S "*('[^']*'|\"[^\"]*\"|(?!['\"])[^>" S_CLASS "]*))?(?:" S "|/(?!>))*";
constexpr std::string_view kEndTag = "(*UCP)\\G</" S "*([a-zA-Z][-.a-zA-Z0-9:_]*)" S "*>";
constexpr std::string_view kCommentClose = "(*UCP)--" S "*>";
constexpr std::string_view kMarkedSectionClose = "(*UCP)\\]" S "*\\]" S "*>";
#undef S
#undef S_CLASS

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Handlers return the next offset, which is above the current one so that the scan advances, or
// this value when the construct has no end.
constexpr long kIncomplete = -1;

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::vector<HtmlTag> run() {
    size_t i = 0;
    const size_t n = s_.size();
    while (i < n) {
      const size_t lt = s_.find('<', i);
      if (lt == std::string_view::npos) break;
      i = lt;
      long k;
      if (i + 1 < n && is_ascii_letter(s_[i + 1])) k = start_tag(i);
      else if (s_.substr(i, 2) == "</") k = end_tag(i);
      else if (s_.substr(i, 4) == "<!--") k = comment(i);
      else if (s_.substr(i, 2) == "<?") k = find_after(i + 2, '>');
      else if (s_.substr(i, 2) == "<!") k = declaration(i);
      else k = static_cast<long>(i) + 1;  // a lone "<" is text
      if (k == kIncomplete) k = incomplete_end(i);
      i = static_cast<size_t>(k);
    }
    return std::move(tags_);
  }

 private:
  // An unfinished construct is text up to the next ">" (inclusive) or the next "<".
  long incomplete_end(size_t i) const {
    // In "<!-- a > b" scanning goes on at offset 8, after the ">", so tags later in the text are
    // still found.
    size_t k = s_.find('>', i + 1);
    if (k != std::string_view::npos) return static_cast<long>(k) + 1;
    k = s_.find('<', i + 1);
    return k != std::string_view::npos ? static_cast<long>(k) : static_cast<long>(i) + 1;
  }

  long find_after(size_t from, char c) const {
    const size_t k = s_.find(c, from);
    return k == std::string_view::npos ? kIncomplete : static_cast<long>(k) + 1;
  }

  long whole_start_tag(size_t i) const {
    auto m = util::cached_regex(kStartTagEnd).search(s_, i);
    const size_t j = m ? m->end : i;
    if (j >= s_.size()) return kIncomplete;
    const char next = s_[j];
    if (next == '>') return static_cast<long>(j) + 1;
    if (next == '/') return s_.substr(j, 2) == "/>" ? static_cast<long>(j) + 2 : kIncomplete;
    if (is_ascii_letter(next) || next == '=' || next == '/') return kIncomplete;
    // The pattern stopped at a character it cannot accept. That position is handed back as the
    // end, and start_tag checks what is left before it records a tag.
    return j > i ? static_cast<long>(j) : static_cast<long>(i) + 1;
  }

  long start_tag(size_t i) {
    const long endpos = whole_start_tag(i);
    if (endpos < 0) return endpos;
    const auto e = static_cast<size_t>(endpos);
    // run calls this only when an ASCII letter follows "<", so the name pattern matches and the
    // result needs no test.
    auto name = util::cached_regex(kTagName).search(s_, i + 1);
    size_t k = name->end;
    while (k < e) {
      auto attr = util::cached_regex(kAttribute).search(s_, k);
      if (!attr) break;
      k = attr->end;
    }
    // For "<br/>" the name pattern stops before the "/" that precedes ">", no attribute follows,
    // and the rest "/>" gives a self-closing tag from 0 to 5.
    const std::string rest = k < e ? util::utf8::strip(s_.substr(k, e - k)) : std::string();
    // Junk before the closing ">" makes the whole construct text.
    if (rest != ">" && rest != "/>") return endpos;
    tags_.push_back({rest == "/>" ? HtmlTag::self_closing : HtmlTag::start,
                     util::utf8::ascii_lower(*name->groups[1]), i, e});
    return endpos;
  }

  long end_tag(size_t i) {
    const size_t gt = s_.find('>', i + 1);
    if (gt == std::string_view::npos) return kIncomplete;
    if (auto m = util::cached_regex(kEndTag).search(s_, i)) {
      tags_.push_back({HtmlTag::end, util::utf8::ascii_lower(*m->groups[1]), i, m->end});
      return static_cast<long>(m->end);
    }
    auto name = util::cached_regex(kTagName).search(s_, i + 2);
    if (!name) return static_cast<long>(gt) + 1;  // "</>" or a bogus comment up to ">"
    // Anything between the name and the next ">" belongs to the end tag.
    const size_t close = s_.find('>', name->end);
    // close is a real position here: a ">" exists after i, and the name pattern cannot run past
    // one.
    tags_.push_back({HtmlTag::end, util::utf8::ascii_lower(*name->groups[1]), i, close + 1});
    return static_cast<long>(close) + 1;
  }

  long comment(size_t i) const {
    // Starting after "<!--" keeps its own hyphens from closing it, so "<!-->" alone is not a whole
    // comment.
    auto m = util::cached_regex(kCommentClose).search(s_, i + 4);
    return m ? static_cast<long>(m->end) : kIncomplete;
  }

  long declaration(size_t i) const {
    // A marked section ends only at "]]>", with white space allowed between the characters, so a
    // lone ">" inside it does not end it.
    if (s_.substr(i, 3) == "<![") {
      auto m = util::cached_regex(kMarkedSectionClose).search(s_, i + 3);
      return m ? static_cast<long>(m->end) : kIncomplete;
    }
    return find_after(i + 2, '>');  // <!doctype ...> and bogus comments alike end at ">"
  }

  std::string_view s_;
  std::vector<HtmlTag> tags_;
};

}  // namespace

std::vector<HtmlTag> find_html_tags(std::string_view html) { return Scanner(html).run(); }

}  // namespace qv::slides
