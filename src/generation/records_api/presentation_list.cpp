#include "generation/records_api/presentation_list.hpp"

#include <spdlog/spdlog.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "generation/presentation_with_slides.hpp"
#include "json/writers.hpp"
#include "records/record.hpp"
#include "util/memory_release.hpp"

namespace qv::generation {

namespace {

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

void log_damaged(std::string_view what, const std::string& key, std::string_view column) {
  spdlog::warn("[presentation.list] skipping {} {}: stored {} is not JSON", what, key, column);
}

// Each deck is written as it is reached and its slide freed at once, so the answer never holds
// the parsed trees of every deck beside its text. The elements are the compact text of the
// same writer the JSON answers use, so the list's bytes are those of the whole list written
// in one go.
class ListText {
 public:
  void add(const PresentationModel& deck, const std::vector<SlideModel>& slides) {
    text_ += text_.empty() ? '[' : ',';
    text_ += json::dumps_compact(presentation_with_slides_json(deck, slides), /*ensure_ascii=*/false);
  }
  std::string finish() && {
    if (text_.empty()) text_ = "[";
    text_ += ']';
    return std::move(text_);
  }

 private:
  std::string text_;
};

}  // namespace

web::Response presentation_list_response(const PresentationListQuery& query) {
  auto decks = listed_decks();
  if (query.version) decks.where_eq("version", std::string(records::enum_text(*query.version)));
  decks.order_by("\"presentations\".\"created_at\" DESC, \"presentations\".\"id\"");
  auto session = core::db::open_session();
  const auto deck_rows = decks.all_intact(session, [](const std::string& key, std::string_view column) {
    log_damaged("deck", key, column);
  });
  ListText out;
  if (!query.include_slides) {
    for (const auto& deck : deck_rows) out.add(deck, {});
  } else {
    // A deck is listed once per slide it has at index 0; a deck still without slides is not.
    // The slide's owner is the only member the answer leaves out.
    std::map<std::string, std::vector<SlideModel>> first_slides;
    auto slide_rows = ColumnSubsetQuery<SlideModel>::without({"owner_id"})
                          .where_eq("index", 0LL)
                          .order_by("\"slides\".\"id\"")
                          .all_intact(session, [](const std::string& key, std::string_view column) {
                            log_damaged("slide", key, column);
                          });
    for (auto& slide : slide_rows) first_slides[slide.presentation].push_back(std::move(slide));
    slide_rows.clear();
    for (const auto& deck : deck_rows) {
      auto it = first_slides.find(deck.id);
      if (it == first_slides.end()) continue;
      for (auto& slide : it->second) {
        std::vector<SlideModel> listed;
        listed.push_back(std::move(slide));
        out.add(deck, listed);
      }
      first_slides.erase(it);
    }
  }
  web::Response response = web::Response::text(200, std::move(out).finish(), "application/json");
  util::release_freed_memory(response.body.size());
  return response;
}

}  // namespace qv::generation
