/*
 * Binds the JSON bodies and the list query of the deck routes to typed records. Each describe()
 * names its record and registers the fields with their defaults, the checks run on incoming values
 * and the schema shown for them. The same descriptions serve parsing a request and building the
 * route documentation, so a change to a field here alters both.
 */
#include "generation/records_api/presentation_requests.hpp"

#include <nlohmann/json.hpp>

#include "core/ids/uuid_text.hpp"

namespace qv::generation {

namespace {

// An empty object passes; null is refused just as a list or a string is, so a nullable field needs
// object_or_null_check instead.
void object_check(Json& value) {
  if (!value.is_object()) throw records::CustomError("dict_type", "Input should be a valid dictionary");
}

// Null is let through before object_check sees it, as that would throw on it; 5 or [] still fails.
void object_or_null_check(Json& value) {
  if (!value.is_null()) object_check(value);
}

// States in the schema what object_check enforces on the content fields, so the two are attached
// together.
Json object_schema() { return Json{{"type", "object"}}; }

}  // namespace

void PresentationListQuery::describe(records::Describe<PresentationListQuery>& d) {
  d.name("PresentationListQuery");
  // Null means no filter: the list adds its version condition only when a value was given.
  d.field("version", &PresentationListQuery::version).default_null();
  d.field("include_slides", &PresentationListQuery::include_slides).default_value(true);
}

void SlideInput::describe(records::Describe<SlideInput>& d) {
  d.name("SlideInput");
  // The uuid format is only announced in the schema here, with no check attached; slide_ids_or_422
  // deals with the raw value later.
  d.field("id", &SlideInput::id).optional().schema_extra(Json{{"type", "string"}, {"format", "uuid"}});
  d.field("presentation", &SlideInput::presentation)
      .optional()
      .schema_extra(Json{{"type", "string"}, {"format", "uuid"}});
  d.field("layout_group", &SlideInput::layout_group);
  d.field("layout", &SlideInput::layout);
  d.field("index", &SlideInput::index);
  d.field("content", &SlideInput::content).check(object_check).schema_extra(object_schema());
  d.field("html_content", &SlideInput::html_content).default_null();
  d.field("speaker_note", &SlideInput::speaker_note).default_null();
  d.field("properties", &SlideInput::properties).default_null().check(object_or_null_check);
  d.field("ui", &SlideInput::ui).default_null().check(object_or_null_check);
}

void UpdatePresentationRequest::describe(records::Describe<UpdatePresentationRequest>& d) {
  using U = UpdatePresentationRequest;
  d.name("UpdatePresentationRequest");
  // Unlike a slide's id, this one is checked while the body is parsed.
  d.field("id", &U::id).check(core::uuid_field_check).schema_extra(core::uuid_format());
  d.field("n_slides", &U::n_slides).default_null();
  d.field("title", &U::title).default_null();
  d.field("theme", &U::theme).default_null().check(object_or_null_check);
  // Null keeps a list that was not sent apart from an empty one.
  d.field("slides", &U::slides).default_null();
}

void UpdateSlideRequest::describe(records::Describe<UpdateSlideRequest>& d) {
  d.name("UpdateSlideRequest");
  d.field("slide", &UpdateSlideRequest::slide);
}

void ExportPresentationRequest::describe(records::Describe<ExportPresentationRequest>& d) {
  d.name("ExportPresentationRequest");
  d.field("export_as", &ExportPresentationRequest::export_as).default_value("pptx");
}

void SlideContentUpdate::describe(records::Describe<SlideContentUpdate>& d) {
  d.name("SlideContentUpdate");
  // Matched against the stored slide's index, not against its id.
  d.field("index", &SlideContentUpdate::index);
  d.field("content", &SlideContentUpdate::content).check(object_check).schema_extra(object_schema());
}

void EditPresentationRequest::describe(records::Describe<EditPresentationRequest>& d) {
  d.name("EditPresentationRequest");
  d.field("presentation_id", &EditPresentationRequest::presentation_id).check(core::uuid_field_check).schema_extra(core::uuid_format());
  d.field("slides", &EditPresentationRequest::slides);
  d.field("export_as", &EditPresentationRequest::export_as).default_value("pptx");
}

}  // namespace qv::generation
