/*
 * Declares the JSON fields of the Smart generation body, with the defaults and limits that parsing
 * and the published schema share.
 */
#include "generation/smart_deck/smart_generation_request.hpp"

#include <nlohmann/json.hpp>

namespace qv::generation {

// Defaults stand here in their JSON spelling and again as member initializers in the struct, for
// example "pptx" and ExportFormat::PPTX; change both together so that an omitted field and a fresh
// struct agree.
void GenerateSmartPresentationRequest::describe(records::Describe<GenerateSmartPresentationRequest>& d) {
  using R = GenerateSmartPresentationRequest;
  d.name("GenerateSmartPresentationRequest");
  d.field("content", &R::content).default_value("").description("The prompt for the Smart presentation");
  // Null or omission is accepted, while 0 is refused by the lower bound. The 8 is description text
  // only: the routes obtain the count from resolve_smart_slide_count.
  d.field("n_slides", &R::n_slides).default_null().ge(1).description("Number of slides; 8 when omitted");
  d.field("language", &R::language).default_null().description("Language of the presentation");
  d.field("instructions", &R::instructions).default_null().description("Additional instructions");
  d.field("tone", &R::tone).default_value("default").description("The tone to use for the text");
  d.field("verbosity", &R::verbosity).default_value("standard").description("How verbose the presentation should be");
  d.field("web_search", &R::web_search).default_value(false).description("Search the web for source context");
  d.field("include_table_of_contents", &R::include_table_of_contents)
      .default_value(false)
      .description("Whether to include a table of contents");
  d.field("include_title_slide", &R::include_title_slide).default_value(true).description("Whether to include a title slide");
  d.field("files", &R::files).default_null().description("Previously uploaded file paths");
  d.field("community_design_ids", &R::community_design_ids)
      .default_null()
      .description("Community presentations used as design references");
  d.field("export_as", &R::export_as).default_value("pptx").description("Export format");
}

}  // namespace qv::generation
