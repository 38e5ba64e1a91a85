#include "generation/smart_slide/chart_script.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "generation/smart_slide/chart_config_literal.hpp"
#include "generation/smart_slide/script_tokens.hpp"
#include "json/writers.hpp"
#include "util/regex.hpp"

namespace qv::generation {

namespace {

using Tokens = std::vector<ScriptToken>;

bool is_canvas_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

class ChartScriptReader {
 public:
  explicit ChartScriptReader(const Tokens& tokens) : t_(tokens) {}

  std::optional<std::vector<ChartCreation>> run() {
    const bool wrapped = enter_invoked_function();
    if (!statements()) return std::nullopt;
    if (wrapped && !leave_invoked_function()) return std::nullopt;
    while (take(";")) {
    }
    if (i_ != t_.size() || charts_.empty()) return std::nullopt;
    return std::move(charts_);
  }

 private:
  bool at(std::string_view punctuation, std::size_t ahead = 0) const {
    return i_ + ahead < t_.size() && t_[i_ + ahead].is_punctuation(punctuation);
  }
  bool at_name(std::string_view name, std::size_t ahead = 0) const {
    return i_ + ahead < t_.size() && t_[i_ + ahead].is_name(name);
  }
  bool take(std::string_view punctuation) {
    if (!at(punctuation)) return false;
    ++i_;
    return true;
  }
  bool take_name(std::string_view name) {
    if (!at_name(name)) return false;
    ++i_;
    return true;
  }
  std::optional<std::string> take_text() {
    if (i_ >= t_.size() || t_[i_].kind != ScriptToken::Kind::text) return std::nullopt;
    return t_[i_++].value;
  }
  std::optional<std::string> take_any_name() {
    if (i_ >= t_.size() || t_[i_].kind != ScriptToken::Kind::name) return std::nullopt;
    return t_[i_++].value;
  }

  // "(function [name]() {" or "(() => {"; nothing is taken when neither stands here.
  bool enter_invoked_function() {
    if (!at("(")) return false;
    const std::size_t start = i_++;
    if (take_name("function")) {
      if (i_ < t_.size() && t_[i_].kind == ScriptToken::Kind::name) ++i_;
      if (take("(") && take(")") && take("{")) return true;
    } else if (take("(") && take(")") && take("=>") && take("{")) {
      return true;
    }
    i_ = start;
    return false;
  }

  // "})();" or "}());" (the call inside or outside the parentheses).
  bool leave_invoked_function() {
    if (!take("}")) return false;
    if (take(")")) return take("(") && take(")");
    return take("(") && take(")") && take(")");
  }

  bool statements() {
    while (i_ < t_.size() && !at("}")) {
      if (take(";")) continue;
      if (at_name("const") || at_name("let") || at_name("var")) {
        if (!declaration()) return false;
      } else if (at_name("new")) {
        if (!chart()) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // <name> = <canvas>
  bool declaration() {
    ++i_;
    auto name = take_any_name();
    if (!name || !take("=")) return false;
    auto id = canvas();
    if (!id) return false;
    canvases_[*name] = *id;
    return true;
  }

  // new [window.]Chart(<canvas or name>, <plain data>[,])
  bool chart() {
    ++i_;  // new
    if (take_name("window") && !take(".")) return false;
    if (!take_name("Chart") || !take("(")) return false;
    auto id = canvas();
    if (!id || !take(",")) return false;
    auto config = read_plain_literal(t_, i_);
    if (!config || !config->is_object()) return false;
    take(",");
    if (!take(")")) return false;
    charts_.push_back({*id, std::move(*config)});
    return true;
  }

  // The canvas id of a lookup, of a quoted id (a chart may be given its canvas's id), or of a
  // name declared before as one.
  std::optional<std::string> canvas() {
    std::optional<std::string> id;
    if (take_name("document")) {
      if (!take(".")) return std::nullopt;
      auto method = take_any_name();
      if (!method || !take("(")) return std::nullopt;
      auto argument = take_text();
      if (!argument || !take(")")) return std::nullopt;
      if (*method == "getElementById") id = *argument;
      else if (*method == "querySelector" && argument->starts_with("#")) id = argument->substr(1);
      else return std::nullopt;
    } else if (auto text = take_text()) {
      id = *text;
    } else if (auto name = take_any_name()) {
      auto known = canvases_.find(*name);
      if (known == canvases_.end()) return std::nullopt;
      id = known->second;
    } else {
      return std::nullopt;
    }
    // A drawing context of the canvas stands for the canvas.
    if (at(".")) {
      ++i_;
      if (!take_name("getContext") || !take("(")) return std::nullopt;
      auto kind = take_text();
      if (!kind || *kind != "2d" || !take(")")) return std::nullopt;
    }
    if (!is_canvas_id(*id)) return std::nullopt;
    return id;
  }

  const Tokens& t_;
  std::size_t i_ = 0;
  std::map<std::string, std::string> canvases_;
  std::vector<ChartCreation> charts_;
};

// JSON text that is also safe inside a script element: "<", ">" and "&" only occur inside
// quoted texts there, where their \u escapes mean the same.
std::string script_safe_json(const Json& value) {
  const std::string text = json::dumps_compact(value, /*ensure_ascii=*/true);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

bool creates_chart(std::string_view script) {
  return util::regex_search(R"(\bnew\s+(?:window\s*\.\s*)?Chart\s*\()", script);
}

std::optional<std::vector<ChartCreation>> read_chart_script(std::string_view source) {
  if (source.size() > MAX_CHART_SCRIPT_BYTES) return std::nullopt;
  auto tokens = script_tokens(source);
  if (!tokens) return std::nullopt;
  return ChartScriptReader(*tokens).run();
}

std::string write_chart_script(const std::vector<ChartCreation>& charts) {
  std::string out;
  for (const auto& chart : charts) {
    if (!out.empty()) out += "\n";
    out += "new Chart(document.getElementById(\"" + chart.canvas_id + "\"), " + script_safe_json(chart.config) + ");";
  }
  return out;
}

std::optional<HtmlNode> kept_chart_script(const HtmlNode& script) {
  if (script.attribute("src")) return std::nullopt;
  auto charts = read_chart_script(text_content(script));
  if (!charts) return std::nullopt;
  HtmlNode kept;
  kept.kind = HtmlNode::Kind::element;
  kept.tag = "script";
  kept.ns = HtmlNamespace::html;
  kept.has_end_tag = true;
  kept.text = write_chart_script(*charts);
  return kept;
}

}  // namespace qv::generation
