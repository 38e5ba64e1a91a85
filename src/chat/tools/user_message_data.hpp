#pragma once
// Chart and table data typed by the user into the latest chat message. A model that inserts a
// chart or a table often leaves its data out although the user wrote the numbers; the argument
// repair fills them from here. The scans are regular-expression passes over one message (at
// most 8000 characters), with bounded labels and at most 12 chart rows.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::chat {

inline constexpr size_t MAX_MESSAGE_CHART_ROWS = 12;

struct MessageChartRow {
  std::string label;
  std::variant<long long, double> value;
};

struct MessageTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

// The user's words of a message: the UI-context prefix stripped, then trimmed at both ends.
std::string repair_message_text(std::string_view message);

// Label and number pairs ("Apples 10, Oranges: 20 and Pears 5"), in order, distinct labels, at
// most 12; empty when fewer than two are found.
std::vector<MessageChartRow> chart_rows_from_message(std::string_view message);

// The chart title the message implies: a quoted title, "number of ...", a known topic word,
// else "Chart".
std::string chart_title_from_message(std::string_view message);

// A table: headers named before "data:" and rows after it, else a list whose first row is the
// header; none when no row fits the headers.
std::optional<MessageTable> table_from_message(std::string_view message);

}  // namespace qv::chat
