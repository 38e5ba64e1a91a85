/*
 * Replaces a slide's chart script by one written anew from checked data. kept_chart_script takes
 * the script element, read_chart_script has the shared helper read its source, from_answer filters
 * the helper's JSON into a ChartScript, and write_chart_script turns that into code. Notes about
 * what was lost go to the innermost ChartScriptNotes alive on the same thread, so a caller who
 * wants them must create one first.
 */
#include "generation/smart_slide/chart_script.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "generation/smart_slide/chart_formatter.hpp"
#include "generation/smart_slide/chart_script_helper.hpp"
#include "util/crypto.hpp"
#include "util/regex.hpp"
#include "util/concat.hpp"

namespace qv::generation {

namespace {

// The innermost live collector of this thread, or null when there is none.
thread_local ChartScriptNotes* current_notes = nullptr;

// Plugin objects the page loads before the slides (runners/export chart_runtime.js).
bool is_loaded_plugin(std::string_view name) { return name == "ChartDataLabels"; }

// write_chart_script puts the id between quotes without escaping it, so no character that could
// end the quoted text may pass.
bool is_canvas_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// These names are joined with dots after "Chart.defaults", so each must be a bare identifier;
// "a.b" or "a-b" fails.
bool is_member_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "__proto__" || name == "constructor" || name == "prototype")
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The value at `path` inside `config`, or null when the path leads nowhere.
Json* value_at(Json& config, const Json& path) {
  // An empty path is refused, so the configuration as a whole can never be the place. Texts step
  // into objects and unsigned numbers into arrays, as in ["data", "datasets", 0]. A member that
  // holds JSON null is found and gives a real pointer, which points into `config` and lasts only
  // while its containers stay unchanged.
  if (!path.is_array() || path.empty()) return nullptr;
  Json* at = &config;
  for (const auto& key : path) {
    if (key.is_string() && at->is_object()) {
      auto found = at->find(key.get<std::string>());
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (key.is_number_unsigned() && at->is_array() && key.get<std::size_t>() < at->size()) {
      at = &(*at)[key.get<std::size_t>()];
    } else {
      return nullptr;
    }
  }
  return at;
}

// For the notes: ["options", "ticks", 0, "callback"] reads "options.ticks[0].callback".
std::string path_text(const Json& path) {
  std::string out;
  for (const auto& key : path) {
    if (key.is_string()) out += util::concat(out.empty() ? "" : ".", key.get_ref<const std::string&>());
    else out += util::concat("[", key.dump(), "]");
  }
  return out;
}

// The reader's answer, checked again: canvas ids, plugin names and member names of the safe
// form, code only where the configuration holds a place for it.
ChartScript from_answer(const Json& answer) {
  ChartScript script;
  for (const auto& note : answer.value("notes", Json::array()))
    if (note.is_string()) script.notes.push_back(note.get<std::string>());
  for (const auto& plugin : answer.value("registers", Json::array())) {
    if (plugin.is_string() && is_loaded_plugin(plugin.get<std::string>())) script.plugins.push_back(plugin.get<std::string>());
  }
  for (const auto& entry : answer.value("defaults", Json::array())) {
    ChartDefault d;
    bool ok = entry.is_object() && entry.contains("path") && entry["path"].is_array() && !entry["path"].empty();
    if (ok)
      for (const auto& key : entry["path"]) {
        if (!key.is_string() || !is_member_name(key.get<std::string>())) ok = false;
        else d.path.push_back(key.get<std::string>());
      }
    // One bad key drops the whole default, since a shortened path would set a different option.
    if (!ok) continue;
    d.value = entry.value("value", Json());
    script.defaults.push_back(std::move(d));
  }
  for (const auto& chart : answer.value("charts", Json::array())) {
    if (!chart.is_object()) continue;
    const Json canvas = chart.value("canvas", Json());
    ChartCreation creation;
    creation.config = chart.value("config", Json());
    if (!canvas.is_string() || !is_canvas_id(canvas.get<std::string>()) || !creation.config.is_object()) continue;
    creation.canvas_id = canvas.get<std::string>();
    for (const auto& code : chart.value("code", Json::array())) {
      const Json path = code.is_object() ? code.value("path", Json()) : Json();
      Json* place = value_at(creation.config, path);
      const std::string where = util::concat("the chart on ", creation.canvas_id, ": ", path_text(path));
      // Code may only stand where the configuration holds null, so it cannot replace data that was
      // read.
      if (!place || !place->is_null()) continue;
      if (code.contains("plugin")) {
        const Json& name = code["plugin"];
        if (name.is_string() && is_loaded_plugin(name.get<std::string>()))
          creation.code.push_back({path, name.get<std::string>()});
        continue;
      }
      std::string why;
      if (auto text = write_formatter(code.value("fn", Json()), why)) {
        // The configuration keeps its null here; the text is put in by write_chart_script.
        creation.code.push_back({path, std::move(*text)});
      } else {
        script.notes.push_back(where + " was left out: the formatter could not be written back (" + why + ")");
        // The place stays in the configuration as null no more: a formatter that is not kept
        // leaves the option unset.
        Json* parent = path.size() == 1 ? &creation.config : nullptr;
        if (!parent) {
          Json head = path;
          head.erase(head.end() - 1);
          parent = value_at(creation.config, head);
        }
        // Only object members are erased. Taking an element out of an array would shift the ones
        // behind it, and the paths of other code count by index.
        if (parent && parent->is_object() && path.back().is_string()) parent->erase(path.back().get<std::string>());
      }
    }
    script.charts.push_back(std::move(creation));
  }
  return script;
}

}  // namespace

// Collectors nest: each remembers the one before it and its destructor puts that one back, so they
// must end in reverse order on the thread that made them, as local variables do.
ChartScriptNotes::ChartScriptNotes() : outer_(current_notes) { current_notes = this; }
ChartScriptNotes::~ChartScriptNotes() { current_notes = outer_; }

// Reaches the innermost collector only, and without one the note is dropped. A chart script's note
// goes into both lists; it is copied first because the second push moves it away.
void ChartScriptNotes::add(std::string note, bool of_chart_script) {
  if (!current_notes) return;
  if (of_chart_script) current_notes->chart_notes_.push_back(note);
  current_notes->notes_.push_back(std::move(note));
}

std::string ChartScriptNotes::joined() const { return joined_chart_notes(notes_); }

std::string joined_chart_notes(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& note : notes) {
    if (!out.empty()) out += "; ";
    out += note;
  }
  return out;
}

// Searches the raw text, so it also works on a script the reader could not read, and it also
// matches inside a comment. "new Chart(" and "new window.Chart(" match, "new MyChart(" does not.
bool creates_chart(std::string_view script) {
  return util::regex_search(R"(\bnew\s+(?:window\s*\.\s*)?Chart\s*\()", script);
}

// An overlong or unreadable script gives a result with one note and no charts, so callers need no
// error path for either; exceptions of other types pass through.
ChartScript read_chart_script(std::string_view source) {
  if (source.size() > MAX_CHART_SCRIPT_BYTES) {
    ChartScript refused;
    refused.notes.push_back("the script is longer than " + std::to_string(MAX_CHART_SCRIPT_BYTES) + " bytes");
    return refused;
  }
  try {
    return from_answer(shared_chart_script_helper().read(source));
  } catch (const ChartScriptReaderError& e) {
    ChartScript unread;
    unread.notes.push_back(std::string("the script could not be read: ") + e.what());
    return unread;
  }
}

// The order matters: Chart.js takes plugins and defaults into account when a chart is created, so
// both come before the charts. Each of those lines has its own try, so one that throws does not
// keep the charts from being drawn.
std::string write_chart_script(const ChartScript& script) {
  std::string out;
  auto line = [&](const std::string& text) {
    if (!out.empty()) out += "\n";
    out += text;
  };
  for (const auto& plugin : script.plugins) line("try { Chart.register(" + plugin + "); } catch (e) {}");
  for (const auto& d : script.defaults) {
    // The path ["font", "size"] with the value 12 becomes "Chart.defaults.font.size = 12;".
    std::string path;
    for (const auto& key : d.path) path += "." + key;
    line("try { Chart.defaults" + path + " = " + script_safe_json(d.value) + "; } catch (e) {}");
  }
  for (const auto& chart : script.charts) {
    // Code is written in where a marker stands in the JSON text; the marker holds random bytes,
    // so no text of the data can be taken for one.
    Json config = chart.config;
    const std::string nonce = util::crypto::hex_encode(util::crypto::random_bytes(12));
    std::vector<std::pair<std::string, const std::string*>> markers;
    for (std::size_t i = 0; i < chart.code.size(); ++i) {
      // Markers go into the copy, so the caller's script stays as it was and can be written again.
      Json* place = value_at(config, chart.code[i].path);
      if (!place) continue;
      std::string marker = "qv-code-" + nonce + "-" + std::to_string(i);
      *place = marker;
      // The marker is stored with its quotes, so replacing it leaves bare code and not a quoted
      // text. The closing quote also keeps marker 1 from matching the start of marker 10.
      markers.emplace_back("\"" + marker + "\"", &chart.code[i].text);
    }
    std::string text = script_safe_json(config);
    for (const auto& [marker, code] : markers) {
      const auto at = text.find(marker);
      if (at != std::string::npos) text.replace(at, marker.size(), *code);
    }
    line("new Chart(document.getElementById(\"" + chart.canvas_id + "\"), " + text + ");");
  }
  return out;
}

// An empty result means that the element is to be dropped.
std::optional<HtmlNode> kept_chart_script(const HtmlNode& script) {
  if (script.attribute("src")) {
    ChartScriptNotes::add(
        "a script loaded from " + *script.attribute("src") +
            " was left out: the page loads the chart library itself, and slides load no scripts",
        false);
    return std::nullopt;
  }
  const std::string source = text_content(script);
  ChartScript charts = read_chart_script(source);
  // A script that names a chart creation is a chart's even when the reader could keep nothing
  // of it: that chart is what the notes say was lost.
  const bool of_chart_script = !charts.charts.empty() || creates_chart(source);
  for (auto& note : charts.notes) ChartScriptNotes::add(std::move(note), of_chart_script);
  // Plugins and defaults alone are not kept; without a chart nothing is written.
  if (charts.charts.empty()) return std::nullopt;
  // Built from nothing, so no attribute of the original element is carried over.
  HtmlNode kept;
  kept.kind = HtmlNode::Kind::element;
  kept.tag = "script";
  kept.ns = HtmlNamespace::html;
  kept.has_end_tag = true;
  kept.text = write_chart_script(charts);
  return kept;
}

}  // namespace qv::generation
