#pragma once
// The one kind of script a Smart slide may keep: an inline chart initialisation. A list of
// forbidden words cannot tell a harmless script from one that spells the same call another way
// (a computed member, a call through a comma, a timer given text), so nothing is judged by its
// words: the script is parsed by a real JavaScript parser (chart_script_helper.hpp), its syntax
// tree read as chart creations on canvases of the slide with configurations of plain data, and
// what is kept is a script the server writes anew from that data. Whatever the reader cannot
// read as such is left out, with a note saying what and why.
//
// Read are the statements models write: directives, const/let/var bindings of canvases, plain
// data and the chart itself, `new [window.]Chart(<canvas>, <config>)`, `Chart.register(...)` of
// the plugins the page loads, `Chart.defaults.<path> = <data>`, wrapped or not in an invoked
// function or a DOMContentLoaded/load listener. A configuration keeps its formatters (a function
// returning one expression over its parameters, literals, arithmetic, text joining, a condition
// and a few number and text methods); the server writes them back from their parsed form.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generation/smart_slide/html_node.hpp"
#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::generation {

// Longer scripts are not read: a chart's data fills a few kilobytes.
inline constexpr std::size_t MAX_CHART_SCRIPT_BYTES = 512 * 1024;

// Code kept inside a configuration: a formatter or a plugin object the page loads, written as
// `text` at `path` (object keys as texts, array positions as numbers) in place of the value.
struct ChartCode {
  Json path;  // array
  std::string text;
};

struct ChartCreation {
  std::string canvas_id;
  Json config;  // object, plain data (null where code stands)
  std::vector<ChartCode> code;
};

struct ChartDefault {
  std::vector<std::string> path;  // below Chart.defaults
  Json value;
};

struct ChartScript {
  std::vector<std::string> plugins;  // registered with Chart.register
  std::vector<ChartDefault> defaults;
  std::vector<ChartCreation> charts;
  // What the script held that is not kept, each saying what and why; empty when it is kept whole.
  std::vector<std::string> notes;
};

// True when the script text creates a chart: "new Chart(" or "new window.Chart(".
bool creates_chart(std::string_view script);

// What the script creates, read by the chart-script reader. Never throws: a script that cannot
// be read (too long, not JavaScript, the reader unavailable) gives no charts and a note why.
ChartScript read_chart_script(std::string_view source);

// The script text the server writes: `try { Chart.register(<plugin>); } catch (e) {}` and
// `try { Chart.defaults.<path> = <value>; } catch (e) {}` lines, then one
// `new Chart(document.getElementById("<id>"), <config>);` line per chart, the configuration as
// JSON with "<", ">" and "&" escaped (so the text can neither end the script element nor be read
// as markup) and its code written in at its places.
std::string write_chart_script(const ChartScript& script);

// The script as it may be kept (no attributes, its source written anew), or none when it must
// go: it has a `src` or creates no chart. What is left out is noted in the innermost
// ChartScriptNotes of this thread.
std::optional<HtmlNode> kept_chart_script(const HtmlNode& script);

// Collects, while it lives, the notes of every chart script kept or dropped on this thread (the
// cleaning of one slide is synchronous), so the caller can tell the model or the client what of
// its scripts was not kept. Scopes nest; the innermost collects.
class ChartScriptNotes {
 public:
  ChartScriptNotes();
  ~ChartScriptNotes();
  ChartScriptNotes(const ChartScriptNotes&) = delete;
  ChartScriptNotes& operator=(const ChartScriptNotes&) = delete;

  // Every note: a save that must store what it was given refuses on any of them.
  const std::vector<std::string>& notes() const { return notes_; }
  // The notes of scripts that create a chart: what a chart lost. A script that creates none (a
  // stray or hostile one) is removed with notes() only, since nothing the viewer sees is lost.
  const std::vector<std::string>& chart_notes() const { return chart_notes_; }
  // The notes joined into one sentence-separated text.
  std::string joined() const;
  static void add(std::string note, bool of_chart_script);

 private:
  std::vector<std::string> notes_;
  std::vector<std::string> chart_notes_;
  ChartScriptNotes* outer_;
};

// Notes joined into one sentence-separated text.
std::string joined_chart_notes(const std::vector<std::string>& notes);

}  // namespace qv::generation
