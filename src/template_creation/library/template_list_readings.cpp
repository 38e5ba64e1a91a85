/*
 * Reads a layout count and a thumbnail out of stored JSON text. Both go through a memo that keeps
 * readings as strings, so each has a function that writes its result as text and a public one that
 * turns the text back into a value.
 */
#include "template_creation/library/template_list_readings.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "json/compact_memo.hpp"
#include "template_creation/library/template_assets.hpp"

namespace qv::template_creation {

namespace {

// The column as a whole row's read gives it.
Json column_value(const core::db::CellView& stored) {
  Json value;
  core::db::detail::from_cell(value, stored ? core::db::Cell(std::string(*stored)) : core::db::Cell(),
                              core::db::ColumnType::json);
  return value;
}

bool read_layout_count(std::string& out, std::string_view text) {
  // A long long needs at most 20 characters with its sign, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, _count_layouts(column_value(text))).ptr;
  out.append(digits, end);
  return true;
}

// The thumbnail's text, nothing for none (a thumbnail is never blank).
bool read_thumbnail(std::string& out, std::string_view text) {
  if (auto thumbnail = _get_template_thumbnail_from_assets(column_value(text))) out += *thumbnail;
  return true;
}

}  // namespace

long long stored_layout_count(const core::db::CellView& layouts) {
  // A null column has no text to look up, so it is counted directly as JSON null.
  if (!layouts) return _count_layouts(Json());
  std::string text;
  json::append_reading_memoized(text, *layouts, read_layout_count);
  long long count = 0;
  std::from_chars(text.data(), text.data() + text.size(), count);
  return count;
}

std::optional<std::string> stored_thumbnail(const core::db::CellView& assets) {
  if (!assets) return _get_template_thumbnail_from_assets(Json());
  std::string text;
  json::append_reading_memoized(text, *assets, read_thumbnail);
  // An empty reading is how read_thumbnail marks a missing thumbnail.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace qv::template_creation
