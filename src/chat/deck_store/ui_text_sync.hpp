#pragma once
// Keeps the two text forms of a slide UI tree in step after an edit. Text elements carry both a
// plain `text` and styled `runs`; renderers read the runs, the model and the listing read the
// text. Table cells are brought into the one stored form {runs, ...} whatever the writer sent
// (plain values, {text}, {content}, runs without text).
#include <string>

#include "json/json_fwd.hpp"

namespace qv::chat {

// Applied to `node` and everything below it:
// - a text element with non-empty `runs` gets `text` = the runs' tagged text, or loses `text`
//   when a run is a formula; one with only a string `text` gets one run holding it;
// - a table's header cells (`columns`, else `headers`, written to `columns`) and the cells of
//   its array rows become cell objects whose runs hold the cell's text (formula runs get
//   normalised LaTeX), built on the old runs and the cell's (else the table's) font, with
//   Markdown bold read.
void sync_ui_text_fields(Json& node);

// The text of any value inside a table cell: "" for null; texts, numbers and booleans as their
// plain text; an array's items joined; an object's tagged runs when they hold text, else the text of
// its first present key among text, latex, content, value, label, data.
std::string ui_text_value(const Json& value);

}  // namespace qv::chat
