#pragma once
// The JSON in which every route of presentation generation answers with a deck: the stored row
// without its layout payload, picks, sources, instructions and flags (which are the server's own
// working state), with the slides that the route chose and the deck's kind. The export runner
// reads decks in this form too.
#include <optional>
#include <string>
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "json/json_fwd.hpp"
#include "records/record.hpp"

namespace qv::generation {

// A slide row as clients see it: every member but the owner.
struct SlideRecord {
  std::string id;
  std::string presentation;
  std::string layout_group;
  std::string layout;
  long long index = 0;
  Json content;
  std::optional<std::string> html_content;
  std::optional<std::string> speaker_note;
  Json properties;
  Json ui;

  static void describe(records::Describe<SlideRecord>& d);
  static SlideRecord from(const core::db::SlideModel& slide);
};

struct PresentationWithSlides {
  std::string id;
  std::optional<std::string> version;
  std::string content;
  long long n_slides = 0;
  std::string language;
  std::optional<std::string> title;
  std::string created_at;  // ISO 8601 UTC
  std::string updated_at;
  std::optional<std::string> tone;
  std::optional<std::string> verbosity;
  std::vector<SlideRecord> slides;
  Json fonts;
  Json theme;
  std::string generation_mode = "standard";
  std::string type = "standard";
  Json community_design_ids;

  static void describe(records::Describe<PresentationWithSlides>& d);
};

// "smart" for a deck generated as smart HTML slides, else "standard".
std::string presentation_type(const core::db::PresentationModel& presentation);

// Every member of the row's JSON form but `layout` and `structure`, plus `type`: what the
// streams report about a deck as it is generated.
Json _presentation_response_data(const core::db::PresentationModel& presentation);

PresentationWithSlides presentation_with_slides(const core::db::PresentationModel& presentation,
                                                const std::vector<core::db::SlideModel>& slides);
Json presentation_with_slides_json(const core::db::PresentationModel& presentation,
                                   const std::vector<core::db::SlideModel>& slides);

}  // namespace qv::generation
