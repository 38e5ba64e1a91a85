#pragma once
// A bounded memo of the compact forms of stored JSON texts (json/spaced_to_compact). A list
// answer rewrites the same few hundred stored texts every time it is asked for, and rewriting is
// the larger part of its cost; looking a text up costs a hash and a compare of its bytes. The
// memo is keyed by the whole text, compared byte for byte, so a changed row is simply a text not
// met before: nothing is ever answered from a stale entry, whoever wrote the row.
#include <string>
#include <string_view>

namespace qv::json {

// What append_compact_from_spaced(out, text) appends and returns, taken from the memo when this
// text was rewritten before. Short texts are rewritten every time (quicker than a lookup).
bool append_compact_from_spaced_memoized(std::string& out, std::string_view text);

// A short reading of a long stored text (a count, one member of it), appended to `out`; false
// when the text gives none, with `out` as it was. A reading depends on the text alone.
using TextReading = bool (*)(std::string& out, std::string_view text);

// What read(out, text) appends and returns, taken from the memo when this text was read so
// before: a list that needs a few bytes of each of its rows' large stored texts compares the
// texts with those it met before instead of reading them again. Kept beside the compact forms,
// keyed by the reading and the whole text.
bool append_reading_memoized(std::string& out, std::string_view text, TextReading read);

// What the memo holds now: entries and the bytes of their texts (both forms).
struct CompactMemoSize {
  size_t entries = 0;
  size_t bytes = 0;
};
CompactMemoSize compact_memo_size();

// The most the memo holds, texts of both forms together, before it lets its older half go.
inline constexpr size_t COMPACT_MEMO_BUDGET = 16u << 20;

}  // namespace qv::json
