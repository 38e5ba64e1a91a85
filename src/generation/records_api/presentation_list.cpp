#include "generation/records_api/presentation_list.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "generation/records_api/listed_rows.hpp"
#include "records/record.hpp"
#include "util/memory_release.hpp"

namespace qv::generation {

namespace {

using core::db::CellView;
using core::db::ColumnSubsetQuery;
using core::db::PresentationModel;
using core::db::SlideModel;

// The columns the deck's JSON form shows. The layout payload (tens of kB per deck), the
// structure, outlines, sources and instructions are neither read nor parsed.
ColumnSubsetQuery<PresentationModel> listed_decks() {
  return ColumnSubsetQuery<PresentationModel>({"id", "version", "content", "n_slides", "language", "title", "created_at",
                                               "updated_at", "tone", "verbosity", "fonts", "theme", "generation_mode",
                                               "community_design_ids"});
}

// How listed rows' short columns are read into a typed row, one row after another into the
// same one: each starts as the blank row again (a row built anew would draw a fresh key and read
// the clock for its defaults, only to have them overwritten), and its texts are written over in
// the room the previous row's left, so that a list does not allocate its members row by row.
template <class Row>
struct ShortColumns {
  std::vector<bool> is_json;
  Row blank{};
  Row current;
  // The cell a column's text is copied into for its member to be read from it.
  core::db::Cell cell;

  ShortColumns() : is_json(Row::table().schema.columns.size(), false) {
    for (size_t i = 0; i < is_json.size(); ++i)
      is_json[i] = Row::table().schema.columns[i].type == core::db::ColumnType::json;
    blank.id.clear();  // every row has its own; a drawn one would only be copied in vain
  }

  // The typed row of the short columns, until the next read: the stored JSON columns stay
  // null, since they are written into the answer from the database's own buffers.
  const Row& read(std::span<const CellView> row) {
    const auto& def = Row::table();
    Row& out = current;
    out = blank;
    for (size_t i = 0; i < row.size(); ++i) {
      if (is_json[i]) continue;
      if (!row[i]) {
        def.access[i].set(out, core::db::Cell());
        continue;
      }
      if (!cell) cell.emplace();
      cell->assign(*row[i]);
      def.access[i].set(out, cell);
    }
    return out;
  }
};

// Deck keys found by the text of a row's cell without copying it first.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

void log_damaged(std::string_view what, std::string_view key, std::string_view column) {
  spdlog::warn("[presentation.list] {} {}: stored {} is not JSON; listed with it as its text", what, key, column);
}

// The first slides of every listed deck, as texts in one buffer: the buffer stays with the
// worker thread from one list to the next (a list is answered by one thread, start to end), so
// that the few hundred kB of slide text are neither allocated nor faulted in again per list.
struct SlideTexts {
  struct Listed {
    std::string id;  // the stored key, the slides' order within a deck
    size_t at;
    size_t size;
  };
  std::string& buffer;
  std::unordered_map<std::string, std::vector<Listed>, KeyHash, std::equal_to<>> of_deck;  // stored deck key

  explicit SlideTexts(std::string& kept) : buffer(kept) { buffer.clear(); }
  // A list of many decks leaves no more than this with the thread.
  ~SlideTexts() {
    if (buffer.capacity() > (4u << 20)) buffer = std::string();
  }
  SlideTexts(const SlideTexts&) = delete;
  SlideTexts& operator=(const SlideTexts&) = delete;
};

}  // namespace

web::Response presentation_list_response(const PresentationListQuery& query) {
  auto decks = listed_decks();
  if (query.version) decks.where_eq("version", std::string(records::enum_text(*query.version)));
  decks.order_by("\"presentations\".\"created_at\" DESC, \"presentations\".\"id\"");
  auto session = core::db::open_session();

  // A deck is listed once per slide it has at index 0 (none when slides are not asked for); a
  // deck still without slides is then not listed. The slide's owner is the only member the
  // answer leaves out.
  thread_local std::string slide_buffer;
  SlideTexts first_slides(slide_buffer);
  if (query.include_slides) {
    const size_t deck_column = SlideModel::table().column_index("presentation");
    ShortColumns<SlideModel> short_columns;
    const auto& def = SlideModel::table();
    const size_t content = def.column_index("content"), properties = def.column_index("properties"),
                 ui = def.column_index("ui");
    // No ORDER BY: SQLite would copy every row, slide trees and all, into its sorter first. The
    // few decks with more than one slide at index 0 have theirs put in order of their keys below.
    ColumnSubsetQuery<SlideModel>::without({"owner_id"})
        .where_eq("index", 0LL)
        .each_row(session, [&](std::span<const CellView> row) {
          const SlideModel& slide = short_columns.read(row);
          const size_t start = first_slides.buffer.size();
          if (auto damaged = append_listed_slide(first_slides.buffer, slide, {row[content], row[properties], row[ui]}))
            log_damaged("slide", row[static_cast<size_t>(def.primary_key)].value_or(""), *damaged);
          first_slides.of_deck[std::string(row[deck_column].value_or(""))].push_back(
              {std::string(row[static_cast<size_t>(def.primary_key)].value_or("")), start,
               first_slides.buffer.size() - start});
        });
    for (auto& [deck, listed] : first_slides.of_deck)
      if (listed.size() > 1)
        std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  }

  // The decks go into the answer as they are read. Its buffer starts at a size that fits most
  // lists, so that it is grown (and copied) at most a few times.
  std::string out;
  out.reserve(first_slides.buffer.size() + first_slides.buffer.size() / 2 + (64u << 10));
  out += '[';
  const auto& def = PresentationModel::table();
  const size_t key_column = static_cast<size_t>(def.primary_key);
  const size_t fonts = def.column_index("fonts"), theme = def.column_index("theme"),
               design_ids = def.column_index("community_design_ids");
  ShortColumns<PresentationModel> short_columns;
  std::vector<std::string_view> slides;
  decks.each_row(session, [&](std::span<const CellView> row) {
    std::optional<std::span<const std::string_view>> listed;
    if (query.include_slides) {
      auto it = first_slides.of_deck.find(row[key_column].value_or(std::string_view()));
      if (it == first_slides.of_deck.end()) return;
      slides.clear();
      for (const auto& slide : it->second)
        slides.push_back(std::string_view(first_slides.buffer).substr(slide.at, slide.size));
      listed = slides;
    }
    const PresentationModel& deck = short_columns.read(row);
    if (auto damaged = append_listed_deck(out, deck, {row[fonts], row[theme], row[design_ids]}, listed,
                                          out.size() > 1 ? "," : "", ","))
      log_damaged("deck", row[key_column].value_or(""), *damaged);
  });
  out += ']';
  web::Response response = web::Response::text(200, std::move(out), "application/json");
  util::release_freed_memory(response.body.size());
  return response;
}

}  // namespace qv::generation
