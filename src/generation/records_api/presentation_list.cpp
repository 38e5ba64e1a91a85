#include "generation/records_api/presentation_list.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "generation/presentation_with_slides.hpp"
#include "json/spaced_to_compact.hpp"
#include "json/writers.hpp"
#include "records/record.hpp"
#include "util/memory_release.hpp"

namespace qv::generation {

namespace {

using core::db::Cell;
using core::db::Cells;
using core::db::ColumnSubsetQuery;
using core::db::PresentationModel;
using core::db::SlideModel;

// The stored JSON of a listed row goes into the answer as text: the row's other members are
// written by the deck's own JSON form with these members left null, and each null is then
// replaced by the stored text in the answer's form. Between two of these members the form
// writes only texts and numbers, whose quotes are escaped, so each `"name":null` found in
// order is the member itself.
template <class Row, size_t N>
struct StoredJson {
  std::array<std::string_view, N> columns;

  std::array<size_t, N> indexes() const {
    std::array<size_t, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = Row::table().column_index(columns[i]);
    return out;
  }
};

const StoredJson<PresentationModel, 3> DECK_JSON{{"fonts", "theme", "community_design_ids"}};
const StoredJson<SlideModel, 3> SLIDE_JSON{{"content", "properties", "ui"}};

// The columns the deck's JSON form shows. The layout payload (tens of kB per deck), the
// structure, outlines, sources and instructions are neither read nor parsed.
ColumnSubsetQuery<PresentationModel> listed_decks() {
  return ColumnSubsetQuery<PresentationModel>({"id", "version", "content", "n_slides", "language", "title", "created_at",
                                               "updated_at", "tone", "verbosity", "fonts", "theme", "generation_mode",
                                               "community_design_ids"});
}

// Appends the answer's text of a stored JSON cell; false when the text is not JSON at all.
// Text in the form the server stores is rewritten directly; anything else (rows written by
// other tools, PostgreSQL's own text of a JSON value) is read and written as before.
bool append_stored_json(std::string& out, const Cell& cell) {
  if (!cell) {
    out += "null";
    return true;
  }
  if (json::append_compact_from_spaced(out, *cell)) return true;
  Json value = Json::parse(*cell, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return false;
  out += json::dumps_compact(value, /*ensure_ascii=*/false);
  return true;
}

// A listed row: its text with the stored JSON members still null, and those members' text.
struct RowText {
  std::string key;
  std::string text;
  std::vector<std::pair<size_t, std::string>> stored;  // position of the null, the member's text
  std::optional<std::string> damaged;                   // the column whose text is not JSON
};

template <class Row, size_t N, class Write>
RowText row_text(Cells cells, const StoredJson<Row, N>& json_members, Write&& write) {
  RowText out;
  const auto& def = Row::table();
  out.key = cells[static_cast<size_t>(def.primary_key)].value_or("");
  const auto indexes = json_members.indexes();
  std::array<Cell, N> texts;
  for (size_t i = 0; i < N; ++i) texts[i] = std::move(cells[indexes[i]]), cells[indexes[i]].reset();
  out.text = write(core::db::row_from_cells<Row>(cells));
  size_t from = 0;
  for (size_t i = 0; i < N; ++i) {
    const std::string marker = "\"" + std::string(json_members.columns[i]) + "\":null";
    const size_t at = out.text.find(marker, from);
    if (at == std::string::npos) throw std::logic_error("listed member not in its row's text");
    from = at + marker.size();
    std::string member;
    if (!append_stored_json(member, texts[i])) {
      out.damaged = std::string(json_members.columns[i]);
      return out;
    }
    out.stored.emplace_back(from - 4, std::move(member));
  }
  return out;
}

// Appends the row's text with its stored members in place; `inner` (if any) goes at `inner_at`.
void append_row(std::string& out, const RowText& row, size_t inner_at = std::string::npos, std::string_view inner = {}) {
  size_t copied = 0;
  auto copy_to = [&](size_t end) {
    out.append(row.text, copied, end - copied);
    copied = end;
  };
  for (const auto& [at, member] : row.stored) {
    if (inner_at < at) {
      copy_to(inner_at);
      out += inner;
      inner_at = std::string::npos;
    }
    copy_to(at);
    out += member;
    copied += 4;  // the null
  }
  if (inner_at != std::string::npos) {
    copy_to(inner_at);
    out += inner;
  }
  copy_to(row.text.size());
}

// The length of the row's text with its stored members in place.
size_t row_size(const RowText& row) {
  size_t size = row.text.size();
  for (const auto& [at, member] : row.stored) size += member.size() - 4;
  return size;
}

RowText deck_text(Cells cells) {
  return row_text(std::move(cells), DECK_JSON, [](const PresentationModel& deck) {
    return json::dumps_compact(presentation_with_slides_json(deck, {}), /*ensure_ascii=*/false);
  });
}

RowText slide_text(Cells cells) {
  return row_text(std::move(cells), SLIDE_JSON, [](const SlideModel& slide) {
    return json::dumps_compact(records::dump(SlideRecord::from(slide)), /*ensure_ascii=*/false);
  });
}

void log_damaged(std::string_view what, const RowText& row) {
  spdlog::warn("[presentation.list] skipping {} {}: stored {} is not JSON", what, row.key, *row.damaged);
}

}  // namespace

web::Response presentation_list_response(const PresentationListQuery& query) {
  auto decks = listed_decks();
  if (query.version) decks.where_eq("version", std::string(records::enum_text(*query.version)));
  decks.order_by("\"presentations\".\"created_at\" DESC, \"presentations\".\"id\"");
  auto session = core::db::open_session();

  // A deck is listed once per slide it has at index 0 (none when slides are not asked for); a
  // deck still without slides is then not listed. The slide's owner is the only member the
  // answer leaves out.
  std::map<std::string, std::vector<std::string>> first_slides;  // deck key: slide texts
  if (query.include_slides) {
    const size_t deck_column = SlideModel::table().column_index("presentation");
    for (auto& cells : ColumnSubsetQuery<SlideModel>::without({"owner_id"})
                           .where_eq("index", 0LL)
                           .order_by("\"slides\".\"id\"")
                           .cells(session)) {
      const std::string deck = cells[deck_column].value_or("");
      RowText slide = slide_text(std::move(cells));
      if (slide.damaged) {
        log_damaged("slide", slide);
        continue;
      }
      std::string text;
      text.reserve(row_size(slide));
      append_row(text, slide);
      first_slides[deck].push_back(std::move(text));
    }
  }

  // Rows first, then the answer in one buffer of its final size: a list of fifty decks with
  // their first slides is a few hundred kB, which grown by doubling would be copied several
  // times over into fresh pages.
  struct Listed {
    RowText deck;
    size_t slides_at = 0;
    const std::vector<std::string>* slides = nullptr;  // none: the deck without slides
  };
  std::vector<Listed> listed;
  size_t size = 2;
  const std::string_view empty_slides = "\"slides\":[]";
  for (auto& cells : decks.cells(session)) {
    RowText deck = deck_text(std::move(cells));
    if (deck.damaged) {
      log_damaged("deck", deck);
      continue;
    }
    // Inside the brackets of the empty slide list, which comes before every stored member.
    const size_t slides_at = deck.text.find(empty_slides) + empty_slides.size() - 1;
    const std::vector<std::string>* slides = nullptr;
    size_t copies = 1;
    if (query.include_slides) {
      auto it = first_slides.find(deck.key);
      if (it == first_slides.end()) continue;
      slides = &it->second;
      copies = slides->size();
      for (const auto& slide : *slides) size += slide.size();
    }
    size += copies * (row_size(deck) + 1);
    listed.push_back({std::move(deck), slides_at, slides});
  }

  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& row : listed) {
    if (!row.slides) {
      if (out.size() > 1) out += ',';
      append_row(out, row.deck);
      continue;
    }
    for (const auto& slide : *row.slides) {
      if (out.size() > 1) out += ',';
      append_row(out, row.deck, row.slides_at, slide);
    }
  }
  out += ']';
  web::Response response = web::Response::text(200, std::move(out), "application/json");
  util::release_freed_memory(response.body.size());
  return response;
}

}  // namespace qv::generation
