/*
 * Builds the deck answer from stored rows. Deck and slide rows are copied member by member into
 * records, and the describe functions name the fields under which those records are dumped as
 * JSON. The streams' form starts instead from the whole row's JSON and removes what is not shown.
 */
#include "generation/presentation_with_slides.hpp"

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::generation {

namespace {

Json date_time_format() { return Json{{"format", "date-time"}}; }

}  // namespace

// A field that clients should see has to be in the struct, here, and in the copy made by `from`.
void SlideRecord::describe(records::Describe<SlideRecord>& d) {
  d.name("SlideModel");
  d.field("id", &SlideRecord::id).schema_extra(core::uuid_format());
  d.field("presentation", &SlideRecord::presentation).schema_extra(core::uuid_format());
  d.field("layout_group", &SlideRecord::layout_group);
  d.field("layout", &SlideRecord::layout);
  d.field("index", &SlideRecord::index);
  d.field("content", &SlideRecord::content).schema_extra(Json{{"type", "object"}});
  d.field("html_content", &SlideRecord::html_content).default_null();
  d.field("speaker_note", &SlideRecord::speaker_note).default_null();
  d.field("properties", &SlideRecord::properties).default_null();
  d.field("ui", &SlideRecord::ui).default_null();
}

// Copying by name keeps the owner out: a new column of the row does not reach clients until it is
// added here.
SlideRecord SlideRecord::from(const core::db::SlideModel& slide) {
  SlideRecord r;
  r.id = slide.id;
  r.presentation = slide.presentation;
  r.layout_group = slide.layout_group;
  r.layout = slide.layout;
  r.index = slide.index;
  r.content = slide.content;
  r.html_content = slide.html_content;
  r.speaker_note = slide.speaker_note;
  r.properties = slide.properties;
  r.ui = slide.ui;
  return r;
}

void PresentationWithSlides::describe(records::Describe<PresentationWithSlides>& d) {
  using P = PresentationWithSlides;
  d.name("PresentationWithSlides");
  d.field("id", &P::id).schema_extra(core::uuid_format());
  d.field("version", &P::version).default_null();
  d.field("content", &P::content);
  d.field("n_slides", &P::n_slides);
  d.field("language", &P::language);
  d.field("title", &P::title).default_null();
  d.field("created_at", &P::created_at).schema_extra(date_time_format());
  d.field("updated_at", &P::updated_at).schema_extra(date_time_format());
  d.field("tone", &P::tone).default_null();
  d.field("verbosity", &P::verbosity).default_null();
  d.field("slides", &P::slides);
  d.field("fonts", &P::fonts).default_null();
  d.field("theme", &P::theme).default_null();
  // The default and the allowed values match what presentation_type can return; the type field
  // below repeats them.
  d.field("generation_mode", &P::generation_mode)
      .default_value("standard")
      .schema_extra(Json{{"enum", {"standard", "smart"}}});
  d.field("type", &P::type).default_value("standard").schema_extra(Json{{"enum", {"standard", "smart"}}});
  d.field("community_design_ids", &P::community_design_ids).default_null();
}

std::string presentation_type(const core::db::PresentationModel& presentation) {
  // Only the exact text "smart" counts; an empty or other mode gives "standard".
  return presentation.generation_mode == "smart" ? "smart" : "standard";
}

Json _presentation_response_data(const core::db::PresentationModel& presentation) {
  Json data = core::db::to_json(presentation);
  // These two are dropped after the full row has been turned into JSON, so this form costs a copy
  // of the layout payload, and it carries no slides.
  data.erase("layout");
  data.erase("structure");
  data["type"] = presentation_type(presentation);
  return data;
}

PresentationWithSlides presentation_with_slides(const core::db::PresentationModel& presentation,
                                                const std::vector<core::db::SlideModel>& slides) {
  PresentationWithSlides out;
  out.id = presentation.id;
  // An empty stored version is shown as null, not as an empty string.
  out.version = presentation.version.empty() ? std::nullopt : std::optional<std::string>(presentation.version);
  out.content = presentation.content;
  // This is the stored count, not the length of the list below: an update without slides on a deck
  // of 8 answers 8 with an empty list.
  out.n_slides = presentation.n_slides;
  out.language = presentation.language;
  out.title = presentation.title;
  // Timestamps in the same text form as every other row the API shows (the row's JSON form),
  // without building that form: it would copy the layout payload and every other large column.
  out.created_at = core::db::format_iso_timestamp(presentation.created_at);
  out.updated_at = core::db::format_iso_timestamp(presentation.updated_at);
  out.tone = presentation.tone;
  out.verbosity = presentation.verbosity;
  out.slides.reserve(slides.size());
  for (const auto& slide : slides) out.slides.push_back(SlideRecord::from(slide));
  out.fonts = presentation.fonts;
  out.theme = presentation.theme;
  // Another non-empty mode passes through as stored, while the type falls back: a mode "x" shows
  // generation_mode "x" and type "standard".
  out.generation_mode = presentation.generation_mode.empty() ? "standard" : presentation.generation_mode;
  out.type = presentation_type(presentation);
  out.community_design_ids = presentation.community_design_ids;
  return out;
}

Json presentation_with_slides_json(const core::db::PresentationModel& presentation,
                                   const std::vector<core::db::SlideModel>& slides) {
  // Goes through the record, so the JSON holds the fields named in describe and no other column of
  // the row.
  return records::dump(presentation_with_slides(presentation, slides));
}

}  // namespace qv::generation
