/*
 * Turns RTF bytes into plain text in one forward pass. rtf_text checks the signature and hands the
 * data to RtfReader, whose read loop tracks nested groups on a stack and passes each backslash to
 * control. Characters collect in line_; paragraph words move it to blocks_, while table words move
 * it through cells_ and rows_ until flush_table makes one block of them. The blocks are joined by
 * line breaks at the end, and a runtime error on the way becomes an OfficeDocumentError.
 */
#include "generation/documents/rtf_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <charconv>
#include <vector>

#include "generation/documents/office_document_error.hpp"
#include "generation/documents/office_xml_text.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

// Groups whose content is not document text.
bool is_skipped_destination(std::string_view word) {
  // Matching is exact and case-sensitive. A field's instruction ("fldinst") is listed but its
  // result is not, so the visible text of a field is kept. Adding a name means raising the array
  // size too.
  static constexpr std::array<std::string_view, 30> skipped{
      "fonttbl",  "colortbl", "stylesheet", "info",       "pict",        "object",       "themedata",
      "datastore", "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
      "mmathPr",  "fldinst",  "filetbl",    "revtbl",     "pgdsctbl",    "colorschememapping", "header",
      "footer",   "headerl",  "headerr",    "footerl",    "footerr",     "footnote",     "bkmkstart",
      "bkmkend",  "nonshppict"};
  for (auto s : skipped)
    if (s == word) return true;
  return false;
}

// Windows-1252's characters 0x80 to 0x9F (the rest of the code page is Latin-1).
char32_t cp1252(unsigned char byte) {
  static constexpr std::array<char32_t, 32> high{
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  if (byte >= 0x80 && byte <= 0x9F) return high[byte - 0x80];
  return byte;
}

// Copied when a group opens and dropped when it closes, so nested groups inherit both settings and
// a change ends with the group that made it.
struct GroupState {
  bool skip = false;
  int unicode_skip = 1;  // \ucN: characters that stand in for each \u
};

// Good for one read() only, since pos_ is not reset. It holds a view, so the caller's bytes must
// outlive it.
class RtfReader {
 public:
  explicit RtfReader(std::string_view data) : data_(data) {}

  std::string read() {
    // The bottom entry stands for the text outside all groups and is not popped, so a surplus "}"
    // is ignored and stack.back() stays valid.
    std::vector<GroupState> stack{GroupState{}};
    while (pos_ < data_.size()) {
      const char c = data_[pos_];
      if (c == '{') {
        // Bounds the memory that a run of "{" can claim. The bottom entry counts too, so 4096
        // groups may be open at once and the next one throws.
        if (stack.size() > 4096) throw std::runtime_error("groups nested too deeply");
        stack.push_back(stack.back());
        ++pos_;
        // "{\*\word ...}" is a destination a reader may ignore when it does not know it.
        if (data_.substr(pos_, 2) == "\\*") stack.back().skip = true;
      } else if (c == '}') {
        if (stack.size() > 1) stack.pop_back();
        ++pos_;
      } else if (c == '\\') {
        control(stack);
      } else if (c == '\r' || c == '\n') {
        // Raw line breaks in the source carry no meaning in RTF; paragraphs end only through
        // control words or an escaped line break.
        ++pos_;
      } else {
        ++pos_;
        if (!stack.back().skip) text(static_cast<unsigned char>(c));
      }
    }
    // The last paragraph may lack a closing \par, and a table may end the document, so whatever is
    // still held is turned into blocks here.
    end_paragraph();
    flush_table();
    return util::utf8::strip(office_xml::join(blocks_, "\n"));
  }

 private:
  // RTF is 7-bit; a stray 8-bit byte is read in the usual code page.
  void text(unsigned char byte) {
    if (byte < 0x80) line_ += static_cast<char>(byte);
    else text_cp(cp1252(byte));
  }
  void text_cp(char32_t cp) { util::utf8::append(line_, cp); }

  void control(std::vector<GroupState>& stack) {
    ++pos_;
    if (pos_ >= data_.size()) return;
    GroupState& group = stack.back();
    const char c = data_[pos_];
    if (!is_letter(c)) {
      ++pos_;
      // pos_ is already past the symbol, so an escaped brace in a skipped group is not taken by
      // read() for the start or end of a group.
      if (group.skip) {
        if (c == '\'') pos_ = std::min(data_.size(), pos_ + 2);
        return;
      }
      switch (c) {
        case '\\': case '{': case '}': text(static_cast<unsigned char>(c)); break;
        case '~': text_cp(0x00A0); break;
        case '_': text_cp(0x2011); break;
        case '\'': {
          if (pos_ + 2 <= data_.size()) {
            unsigned value = 0;
            const auto [p, ec] = std::from_chars(data_.data() + pos_, data_.data() + pos_ + 2, value, 16);
            // Both characters must be hex digits: \'e9 gives 233, which is U+00E9, while \'4g
            // stops after one digit and adds nothing. The two characters are consumed either way.
            if (ec == std::errc() && p == data_.data() + pos_ + 2) text_cp(cp1252(static_cast<unsigned char>(value)));
            pos_ += 2;
          }
          break;
        }
        case '\n': case '\r': end_paragraph(); break;  // "\" before a line break is \par
        default: break;  // \- optional hyphen, \| and others: nothing visible
      }
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < data_.size() && is_letter(data_[pos_])) ++pos_;
    const std::string_view word = data_.substr(start, pos_ - start);
    std::optional<long long> param;
    const std::size_t number_start = pos_;
    if (pos_ < data_.size() && (data_[pos_] == '-' || is_digit(data_[pos_]))) {
      ++pos_;
      while (pos_ < data_.size() && is_digit(data_[pos_])) ++pos_;
      long long value = 0;
      // A lone "-" or a number too large for long long leaves value at 0, and the parameter then
      // counts as given with 0.
      std::from_chars(data_.data() + number_start, data_.data() + pos_, value);
      param = value;
    }
    if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word

    // Comes before the group checks because raw bytes may contain braces, which read() would
    // otherwise count as groups. A missing or negative length skips nothing, and one past the end
    // stops at the end.
    if (word == "bin") {  // binary data: skip its bytes whatever the group
      pos_ = std::min(data_.size(), pos_ + static_cast<std::size_t>(std::max(0LL, param.value_or(0))));
      return;
    }
    if (is_skipped_destination(word)) {
      group.skip = true;
      return;
    }
    if (word == "uc") {
      group.unicode_skip = static_cast<int>(std::clamp(param.value_or(1), 0LL, 8LL));
      return;
    }
    if (group.skip) return;
    if (word == "u" && param) {
      long long v = *param;
      if (v < 0) v += 65536;
      text_cp(v >= 0xD800 && v <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(v));
      skip_fallback(group.unicode_skip);
    } else if (word == "par" || word == "line" || word == "sect" || word == "page") {
      end_paragraph();
    } else if (word == "tab") {
      line_ += '\t';
    } else if (word == "cell") {
      // Empty cells are pushed as well, so later cells keep their column.
      cells_.push_back(util::utf8::strip(line_));
      line_.clear();
    } else if (word == "row") {
      // Text after the last \cell still becomes a cell of its own, but mere white space does not
      // add a column.
      if (!util::utf8::is_blank(line_)) cells_.push_back(util::utf8::strip(line_));
      line_.clear();
      rows_.push_back(std::move(cells_));
      cells_.clear();
    } else if (word == "emdash") {
      text_cp(0x2014);
    } else if (word == "endash") {
      text_cp(0x2013);
    } else if (word == "bullet") {
      text_cp(0x2022);
    } else if (word == "lquote") {
      text_cp(0x2018);
    } else if (word == "rquote") {
      text_cp(0x2019);
    } else if (word == "ldblquote") {
      text_cp(0x201C);
    } else if (word == "rdblquote") {
      text_cp(0x201D);
    }
  }

  // The characters after \uN that readers without Unicode would show instead.
  void skip_fallback(int count) {
    while (count > 0 && pos_ < data_.size()) {
      const char c = data_[pos_];
      if (c == '{' || c == '}') return;
      if (c == '\\') {
        if (data_.substr(pos_, 2) == "\\'") {
          pos_ = std::min(data_.size(), pos_ + 4);
        } else {
          ++pos_;
          while (pos_ < data_.size() && is_letter(data_[pos_])) ++pos_;
          while (pos_ < data_.size() && (is_digit(data_[pos_]) || data_[pos_] == '-')) ++pos_;
          if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
        }
      } else {
        ++pos_;
      }
      --count;
    }
  }

  void end_paragraph() {
    std::string line = util::utf8::strip(line_);
    line_.clear();
    if (!cells_.empty()) return;  // a paragraph mark inside a table cell
    if (line.empty()) return;
    // Rows gathered so far stand before this paragraph and must become a block first. Blank
    // paragraphs have returned already, so they do not split a table.
    flush_table();
    blocks_.push_back(std::move(line));
  }

  void flush_table() {
    if (rows_.empty()) return;
    blocks_.push_back(office_xml::markdown_table(rows_));
    rows_.clear();
  }

  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::string line_;  // UTF-8
  // Finished cells of the current row; \row moves them to rows_.
  std::vector<std::string> cells_;
  // Rows of the current table, held until text follows or the data ends.
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> blocks_;
};

}  // namespace

std::string rtf_text(std::string_view data, std::string_view file_name) {
  std::size_t start = 0;
  while (start < data.size() && (data[start] == ' ' || data[start] == '\n' || data[start] == '\r' || data[start] == '\t'))
    ++start;
  // Empty or shorter data fails this comparison too, as substr simply returns what is left.
  if (data.substr(start, 5) != "{\\rtf") throw OfficeDocumentError("Could not parse " + std::string(file_name));
  try {
    return RtfReader(data.substr(start)).read();
  } catch (const std::runtime_error&) {
    throw OfficeDocumentError("Could not parse " + std::string(file_name));
  }
}

}  // namespace qv::generation
