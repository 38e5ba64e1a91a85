#include "generation/records_api/listed_rows.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/db/timestamp.hpp"
#include "generation/presentation_with_slides.hpp"
#include "json/parse.hpp"
#include "json/compact_memo.hpp"
#include "json/writers.hpp"

namespace qv::generation {

namespace {

using core::db::CellView;

// `"name":` before a member; the names are plain ASCII, written as they are.
void key(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

void text(std::string& out, std::string_view value) { json::append_string_literal(out, value, /*ensure_ascii=*/false); }

void optional_text(std::string& out, const std::optional<std::string>& value) {
  if (value) text(out, *value);
  else out += "null";
}

// Digits, signs, 'T', ':', '.' and 'Z': nothing of it is escaped.
void timestamp(std::string& out, core::db::Timestamp value) {
  out += '"';
  core::db::append_iso_timestamp(out, value);
  out += '"';
}

void integer(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A stored member after its key. Text that is not JSON is written as a string of that text, as
// the row's whole read (and so the deck's page) shows it, and its name is kept for the caller's
// log line: the row stays in its owner's list.
void stored_member(std::string& out, std::string_view name, const CellView& value,
                   std::optional<std::string_view>& damaged) {
  key(out, name);
  if (append_stored_json(out, value)) return;
  text(out, *value);
  if (!damaged) damaged = name;
}

}  // namespace

bool append_stored_json(std::string& out, const CellView& stored) {
  if (!stored) {
    out += "null";
    return true;
  }
  if (json::append_compact_from_spaced_memoized(out, *stored)) return true;
  // Rows written by other tools, PostgreSQL's own text of a JSON value: read and written again,
  // within the reader's nesting limit (the writer recurses).
  const Json value = json::parse_or_discarded(*stored);
  if (value.is_discarded()) return false;
  out += json::dumps_compact(value, /*ensure_ascii=*/false);
  return true;
}

// The members in the order SlideRecord::describe gives them.
std::optional<std::string_view> append_listed_slide(std::string& out, const core::db::SlideModel& slide,
                                                    const StoredSlideJson& stored) {
  std::optional<std::string_view> damaged;
  out += '{';
  key(out, "id");
  text(out, slide.id);
  out += ',';
  key(out, "presentation");
  text(out, slide.presentation);
  out += ',';
  key(out, "layout_group");
  text(out, slide.layout_group);
  out += ',';
  key(out, "layout");
  text(out, slide.layout);
  out += ',';
  key(out, "index");
  integer(out, slide.index);
  out += ',';
  stored_member(out, "content", stored.content, damaged);
  out += ',';
  key(out, "html_content");
  optional_text(out, slide.html_content);
  out += ',';
  key(out, "speaker_note");
  optional_text(out, slide.speaker_note);
  out += ',';
  stored_member(out, "properties", stored.properties, damaged);
  out += ',';
  stored_member(out, "ui", stored.ui, damaged);
  out += '}';
  return damaged;
}

// The members in the order PresentationWithSlides::describe gives them, with the values
// presentation_with_slides() gives them.
std::optional<std::string_view> append_listed_deck(std::string& out, const core::db::PresentationModel& deck,
                                                   const StoredDeckJson& stored,
                                                   std::optional<std::span<const std::string_view>> slides,
                                                   std::string_view first_separator, std::string_view separator) {
  if (slides && slides->empty()) return std::nullopt;
  std::optional<std::string_view> damaged;
  out += first_separator;
  // The first object is written whole; the others copy its text before and after the slide.
  const size_t head_start = out.size();
  out += '{';
  key(out, "id");
  text(out, deck.id);
  out += ',';
  key(out, "version");
  if (deck.version.empty()) out += "null";
  else text(out, deck.version);
  out += ',';
  key(out, "content");
  text(out, deck.content);
  out += ',';
  key(out, "n_slides");
  integer(out, deck.n_slides);
  out += ',';
  key(out, "language");
  text(out, deck.language);
  out += ',';
  key(out, "title");
  optional_text(out, deck.title);
  out += ',';
  key(out, "created_at");
  timestamp(out, deck.created_at);
  out += ',';
  key(out, "updated_at");
  timestamp(out, deck.updated_at);
  out += ',';
  key(out, "tone");
  optional_text(out, deck.tone);
  out += ',';
  key(out, "verbosity");
  optional_text(out, deck.verbosity);
  out += ',';
  key(out, "slides");
  out += '[';
  const size_t head_end = out.size();
  if (slides) out += slides->front();
  const size_t tail_start = out.size();
  out += "],";
  stored_member(out, "fonts", stored.fonts, damaged);
  out += ',';
  stored_member(out, "theme", stored.theme, damaged);
  out += ',';
  key(out, "generation_mode");
  text(out, deck.generation_mode.empty() ? std::string_view("standard") : std::string_view(deck.generation_mode));
  out += ',';
  key(out, "type");
  text(out, presentation_type(deck));
  out += ',';
  stored_member(out, "community_design_ids", stored.community_design_ids, damaged);
  out += '}';
  if (!slides) return damaged;
  const size_t tail_end = out.size();
  for (size_t i = 1; i < slides->size(); ++i) {
    out += separator;
    out.append(out, head_start, head_end - head_start);
    out += (*slides)[i];
    out.append(out, tail_start, tail_end - tail_start);
  }
  return damaged;
}

}  // namespace qv::generation
