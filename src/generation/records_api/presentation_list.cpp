#include "generation/records_api/presentation_list.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

using core::db::Cells;
using core::db::CellView;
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
bool append_stored_json(std::string& out, const CellView& cell) {
  if (!cell) {
    out += "null";
    return true;
  }
  if (json::append_compact_from_spaced(out, *cell)) return true;
  Json value = Json::parse(cell->begin(), cell->end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return false;
  out += json::dumps_compact(value, /*ensure_ascii=*/false);
  return true;
}

// A listed row's text with its stored JSON members written as null, and where each null is.
// The stored members themselves are written into the answer from the database's own buffers
// while the row is read, so that the large texts are never copied into cells of their own.
template <size_t N>
struct RowForm {
  std::string key;
  std::string text;
  std::array<size_t, N> nulls{};
};

template <class Row, size_t N, class Write>
RowForm<N> row_form(std::span<const CellView> row, const StoredJson<Row, N>& json_members,
                    const std::array<size_t, N>& indexes, Write&& write) {
  RowForm<N> out;
  const auto& def = Row::table();
  Cells cells(row.size());
  for (size_t i = 0; i < row.size(); ++i)
    if (row[i] && std::find(indexes.begin(), indexes.end(), i) == indexes.end()) cells[i] = std::string(*row[i]);
  out.key = cells[static_cast<size_t>(def.primary_key)].value_or("");
  out.text = write(core::db::row_from_cells<Row>(cells));
  size_t from = 0;
  for (size_t i = 0; i < N; ++i) {
    const std::string marker = "\"" + std::string(json_members.columns[i]) + "\":null";
    const size_t at = out.text.find(marker, from);
    if (at == std::string::npos) throw std::logic_error("listed member not in its row's text");
    from = at + marker.size();
    out.nulls[i] = from - 4;
  }
  return out;
}

template <size_t N>
std::array<CellView, N> stored_members(std::span<const CellView> row, const std::array<size_t, N>& indexes) {
  std::array<CellView, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = row[indexes[i]];
  return out;
}

// Appends the row's text with its stored members in place, and `inner` (if any) at `inner_at`.
// A stored member that is not JSON leaves `out` as it was; its index is handed back.
template <size_t N>
std::optional<size_t> append_row(std::string& out, const RowForm<N>& row, const std::array<CellView, N>& stored,
                                 size_t inner_at = std::string::npos, std::string_view inner = {}) {
  const size_t start = out.size();
  size_t copied = 0;
  auto copy_to = [&](size_t end) {
    out.append(row.text, copied, end - copied);
    copied = end;
  };
  for (size_t i = 0; i < N; ++i) {
    if (inner_at < row.nulls[i]) {
      copy_to(inner_at);
      out += inner;
      inner_at = std::string::npos;
    }
    copy_to(row.nulls[i]);
    if (!append_stored_json(out, stored[i])) {
      out.resize(start);
      return i;
    }
    copied += 4;  // the null
  }
  if (inner_at != std::string::npos) {
    copy_to(inner_at);
    out += inner;
  }
  copy_to(row.text.size());
  return std::nullopt;
}

void log_damaged(std::string_view what, std::string_view key, std::string_view column) {
  spdlog::warn("[presentation.list] skipping {} {}: stored {} is not JSON", what, key, column);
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
  std::map<std::string, std::vector<std::string>, std::less<>> first_slides;  // deck key: slide texts
  size_t slide_bytes = 0;
  if (query.include_slides) {
    const size_t deck_column = SlideModel::table().column_index("presentation");
    const auto indexes = SLIDE_JSON.indexes();
    ColumnSubsetQuery<SlideModel>::without({"owner_id"})
        .where_eq("index", 0LL)
        .order_by("\"slides\".\"id\"")
        .each_row(session, [&](std::span<const CellView> row) {
          const auto form = row_form(row, SLIDE_JSON, indexes, [](const SlideModel& slide) {
            return json::dumps_compact(records::dump(SlideRecord::from(slide)), /*ensure_ascii=*/false);
          });
          std::string text;
          if (auto damaged = append_row(text, form, stored_members(row, indexes))) {
            log_damaged("slide", form.key, SLIDE_JSON.columns[*damaged]);
            return;
          }
          slide_bytes += text.size();
          first_slides[std::string(row[deck_column].value_or(""))].push_back(std::move(text));
        });
  }

  // The decks go into the answer as they are read. Its buffer starts at a size that fits most
  // lists, so that it is grown (and copied) at most a few times.
  std::string out;
  out.reserve(slide_bytes + slide_bytes / 2 + (64u << 10));
  out += '[';
  const std::string_view empty_slides = "\"slides\":[]";
  const size_t key_column = static_cast<size_t>(PresentationModel::table().primary_key);
  const auto indexes = DECK_JSON.indexes();
  decks.each_row(session, [&](std::span<const CellView> row) {
    const std::vector<std::string>* slides = nullptr;
    if (query.include_slides) {
      auto it = first_slides.find(row[key_column].value_or(""));
      if (it == first_slides.end()) return;
      slides = &it->second;
    }
    const auto form = row_form(row, DECK_JSON, indexes, [](const PresentationModel& deck) {
      return json::dumps_compact(presentation_with_slides_json(deck, {}), /*ensure_ascii=*/false);
    });
    const auto stored = stored_members(row, indexes);
    // Inside the brackets of the empty slide list, which comes before every stored member.
    const size_t slides_at = form.text.find(empty_slides) + empty_slides.size() - 1;
    const size_t start = out.size();
    auto append = [&](std::string_view slide) {
      if (out.size() > 1) out += ',';
      if (auto damaged = slides ? append_row(out, form, stored, slides_at, slide) : append_row(out, form, stored)) {
        out.resize(start);
        log_damaged("deck", form.key, DECK_JSON.columns[*damaged]);
        return false;
      }
      return true;
    };
    if (!slides) {
      append({});
      return;
    }
    for (const auto& slide : *slides)
      if (!append(slide)) return;
  });
  out += ']';
  web::Response response = web::Response::text(200, std::move(out), "application/json");
  util::release_freed_memory(response.body.size());
  return response;
}

}  // namespace qv::generation
