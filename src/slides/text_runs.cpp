/*
 * Turns a tagged string into runs that look like the template's, and joins runs back into such a
 * string. Building goes in stages: the string is cut into formula and text pieces, `bold_split`
 * cuts those further at the active markers, and each piece is written over a copy of a template
 * run. A piece remembers the index of the parsed run it came from, so the parts of a run split for
 * bold share one template. Joining back writes no "**", so emphasis stays in the fonts alone.
 */
#include "slides/text_runs.hpp"

#include <nlohmann/json.hpp>

#include "slides/latex_tags.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// A run being built: its text (or LaTeX source), the parsed run it came from and its emphasis.
struct Piece {
  bool latex = false;
  std::string content;
  size_t source = 0;
  bool bold = false;
};

bool is_latex_run(const Json& run) {
  auto t = run.find("type");
  return t != run.end() && t->is_string() && t->get_ref<const std::string&>() == "latex";
}

struct MarkerPos {
  size_t piece, offset;
};

// Unescaped "**" in the text pieces, left to right without overlap.
std::vector<MarkerPos> find_markers(const std::vector<Piece>& pieces) {
  std::vector<MarkerPos> out;
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (pieces[p].latex) continue;
    const std::string& s = pieces[p].content;
    size_t i = 0;
    while ((i = s.find("**", i)) != std::string::npos) {
      // An escape is seen from the one byte before the marker, and the backslash stays in the
      // text. After an escaped hit the search moves one byte, so in `\***` the marker found is the
      // one at offset 2.
      if (i > 0 && s[i - 1] == '\\') {
        ++i;
        continue;
      }
      out.push_back({p, i});
      i += 2;
    }
  }
  return out;
}


// What lies between two markers, across pieces when they are in different ones.
std::string between(const std::vector<Piece>& pieces, const MarkerPos& a, const MarkerPos& b) {
  if (a.piece == b.piece) return pieces[a.piece].content.substr(a.offset + 2, b.offset - a.offset - 2);
  // Formula pieces in between count as content, so a bold pair around a lone formula is not blank.
  std::string s = pieces[a.piece].content.substr(a.offset + 2);
  for (size_t p = a.piece + 1; p < b.piece; ++p) s += pieces[p].content;
  s += pieces[b.piece].content.substr(0, b.offset);
  return s;
}

// Markdown strong emphasis: active markers are dropped and flip the bold state between them.
std::vector<Piece> bold_split(std::vector<Piece> pieces, std::string_view whole_text) {
  const auto markers = find_markers(pieces);
  std::vector<bool> active(markers.size(), false);
  bool any = false;
  // Markers pair up in order, 0 with 1 and 2 with 3. A blank pair stays as literal asterisks, and
  // so does an odd last marker, save for the case below. "a **b** c" has markers at 2 and 5 and
  // gives "a ", bold "b" and " c".
  for (size_t m = 0; m + 1 < markers.size(); m += 2) {
    if (!util::utf8::is_blank(between(pieces, markers[m], markers[m + 1]))) active[m] = active[m + 1] = any = true;
  }
  // A lone leading marker makes the rest bold ("**Key point").
  if (markers.size() == 1 && whole_text.substr(0, 2) == "**" && whole_text.size() > 2) active[0] = any = true;
  if (!any) return pieces;

  std::vector<Piece> out;
  bool bold = false;
  size_t m = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    Piece& piece = pieces[p];
    if (piece.latex) {
      piece.bold = bold;
      out.push_back(std::move(piece));
      continue;
    }
    size_t from = 0;
    auto emit = [&](size_t to) {
      if (to > from) out.push_back({false, piece.content.substr(from, to - from), piece.source, bold});
    };
    // `m` runs on across pieces, which works because the markers are sorted by piece. `bold`
    // carries over too, so emphasis opened before a formula covers it.
    for (; m < markers.size() && markers[m].piece == p; ++m) {
      if (!active[m]) continue;
      emit(markers[m].offset);
      from = markers[m].offset + 2;
      bold = !bold;
    }
    emit(piece.content.size());
  }
  return out;
}

void ensure_font(Json& run, const Json* fallback_font) {
  auto f = run.find("font");
  if ((f == run.end() || !f->is_object()) && fallback_font && fallback_font->is_object()) run["font"] = *fallback_font;
}

void make_bold(Json& run) {
  auto f = run.find("font");
  if (f == run.end() || !f->is_object()) run["font"] = Json::object();
  run["font"]["bold"] = true;
}

// Template choice: same position and kind, first of the kind, same position, first, none.
const Json* choose_template(const std::vector<const Json*>& templates, size_t i, bool latex) {
  if (i < templates.size() && is_latex_run(*templates[i]) == latex) return templates[i];
  for (const Json* t : templates)
    if (is_latex_run(*t) == latex) return t;
  if (i < templates.size()) return templates[i];
  return templates.empty() ? nullptr : templates.front();
}

}  // namespace

Json replace_text_runs(const Json& existing_runs, std::string_view text, const ReplaceTextRunsOptions& options) {
  std::vector<const Json*> templates;
  if (existing_runs.is_array())
    for (const auto& r : existing_runs)
      if (r.is_object()) templates.push_back(&r);

  Json out = Json::array();
  const auto parsed = parse_latex_tags(text);

  if (!parsed) {
    // No formula markup: the whole string, split only by bold markers, on the first run.
    std::vector<Piece> pieces{{false, std::string(text), 0, false}};
    if (options.parse_markdown_bold) pieces = bold_split(std::move(pieces), text);
    const Json* tmpl = templates.empty() ? nullptr : templates.front();
    for (const auto& piece : pieces) {
      Json run = tmpl ? *tmpl : Json::object();
      // The fallback must come before `make_bold`, which gives a run without a font an object
      // holding just `bold` and would so keep the fallback out.
      ensure_font(run, options.fallback_font);
      // A LaTeX template makes an untagged string a formula: the text becomes its source, and the
      // run keeps its type and display mode.
      if (tmpl && is_latex_run(*tmpl)) {
        run["latex"] = normalize_latex(piece.content);
        run.erase("text");
      } else {
        run["text"] = piece.content;
      }
      if (piece.bold) make_bold(run);
      out.push_back(std::move(run));
    }
    return out;
  }

  std::vector<Piece> pieces;
  for (size_t i = 0; i < parsed->size(); ++i) {
    const Json& r = (*parsed)[i];
    const bool latex = is_latex_run(r);
    pieces.push_back({latex, r[latex ? "latex" : "text"].get<std::string>(), i, false});
  }
  if (options.parse_markdown_bold) pieces = bold_split(std::move(pieces), text);

  for (const auto& piece : pieces) {
    const Json* tmpl = choose_template(templates, piece.source, piece.latex);
    Json run = tmpl ? *tmpl : Json::object();
    ensure_font(run, options.fallback_font);
    if (piece.latex) {
      run["type"] = "latex";
      run["latex"] = piece.content;
      run.erase("text");
      // A LaTeX template's own display mode is kept; a run made from a text template or from
      // nothing starts inline.
      if (!(tmpl && is_latex_run(*tmpl))) run["display_mode"] = false;
    } else {
      // The template may be a LaTeX run when there is no text run to copy, and its leftover `type`
      // would make this run read as a formula.
      run.erase("type");
      run.erase("latex");
      run.erase("display_mode");
      run["text"] = piece.content;
    }
    if (piece.bold) make_bold(run);
    out.push_back(std::move(run));
  }
  return out;
}

std::string text_runs_to_tagged_text(const Json& runs) {
  if (!runs.is_array()) return {};
  std::string out;
  auto string_of = [](const Json& run, const char* key) -> std::string {
    auto v = run.find(key);
    return v != run.end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  for (const auto& run : runs) {
    if (!run.is_object()) continue;
    if (is_latex_run(run)) out += "<latex>" + string_of(run, "latex") + "</latex>";
    else out += string_of(run, "text");
  }
  return out;
}

}  // namespace qv::slides
