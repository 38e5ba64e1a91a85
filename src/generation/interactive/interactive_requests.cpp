/*
 * Binds the members of the create and prepare records to their JSON names, defaults and checks.
 * Body reading, dumping and the route schemas all work from these descriptions, so a renamed field
 * changes what clients send and what the documentation shows.
 */
#include "generation/interactive/interactive_requests.hpp"

#include <nlohmann/json.hpp>

#include "core/ids/uuid_text.hpp"

namespace qv::generation {

void CreatePresentationRequest::describe(records::Describe<CreatePresentationRequest>& d) {
  using R = CreatePresentationRequest;
  d.name("CreatePresentationRequest");
  d.field("content", &R::content);
  d.field("n_slides", &R::n_slides).default_null();
  d.field("language", &R::language).default_null();
  d.field("file_paths", &R::file_paths).default_null();
  // Enum defaults are given as their JSON text and repeat the member initialisers in the header.
  // Change both together, or a record built in code differs from one read from a body.
  d.field("tone", &R::tone).default_value("default");
  d.field("verbosity", &R::verbosity).default_value("standard");
  d.field("instructions", &R::instructions).default_null();
  d.field("include_table_of_contents", &R::include_table_of_contents).default_value(false);
  d.field("include_title_slide", &R::include_title_slide).default_value(true);
  d.field("web_search", &R::web_search).default_value(false);
  d.field("generation_mode", &R::generation_mode).default_value("standard");
  d.field("community_design_ids", &R::community_design_ids).default_null();
}

void PresentationPrepareRequest::describe(records::Describe<PresentationPrepareRequest>& d) {
  using R = PresentationPrepareRequest;
  d.name("PresentationPrepareRequest");
  // The id is kept as text, so the uuid rule is attached twice: as a check on the value and as a
  // format in the schema.
  d.field("presentation_id", &R::presentation_id).check(core::uuid_field_check).schema_extra(core::uuid_format());
  d.field("outlines", &R::outlines);
  d.field("layout", &R::layout);
  d.field("title", &R::title).default_null();
}

void PresentationPrepareResponse::describe(records::Describe<PresentationPrepareResponse>& d) {
  d.name("PresentationPrepareResponse");
  d.field("presentation_id", &PresentationPrepareResponse::presentation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
}

}  // namespace qv::generation
