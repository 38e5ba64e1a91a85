#pragma once
// Text runs: the text of text elements, list items and table cells is a list of runs, each a
// plain run or a LaTeX formula.
#include <optional>
#include <string>
#include <variant>

#include "slides/style_records.hpp"

namespace qv::slides {

inline constexpr size_t LATEX_MAX_LENGTH = 4000;

struct TextRun {
  Json type;  // accepted when absent, null or "text"; never written back
  std::string text;
  std::optional<Font> font;
  static void describe(rec::Describe<TextRun>& d);
};

struct LatexTextRun {
  std::string type = "latex";
  std::string latex;          // the LaTeX source, without "$" delimiters
  bool display_mode = false;  // true sets the formula as a display block
  std::optional<Font> font;
  static void describe(rec::Describe<LatexTextRun>& d);
};

// Either kind of run; an object is a LaTeX run exactly when its "type" is "latex".
struct TextRunValue {
  std::variant<TextRun, LatexTextRun> value;
  bool is_latex() const { return value.index() == 1; }
};

using TextRuns = std::vector<TextRunValue>;

}  // namespace qv::slides

namespace qv::records {
template <>
struct Codec<slides::TextRunValue> {
  static std::optional<slides::TextRunValue> parse(const Json& in, Ctx& ctx);
  static Json dump(const slides::TextRunValue& v, const DumpOptions& o);
  static Json schema(SchemaGen& gen);
};
}  // namespace qv::records
