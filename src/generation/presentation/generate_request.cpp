/*
 * Binds the members of the generation request to their JSON names, defaults and descriptions, and
 * gives an export format its text for the exporter. The routes name this one record both when they
 * read a body and when they publish its schema.
 */
#include "generation/presentation/generate_request.hpp"

#include <nlohmann/json.hpp>

namespace qv::generation {

// Everything but PDF comes out as "pptx", so a new enumerator needs its own branch here.
std::string_view export_format_text(ExportFormat format) { return format == ExportFormat::PDF ? "pdf" : "pptx"; }

// The defaults stand here as JSON values and again as member initialisers in the struct; change
// both together, or a parsed body and a request built in code will differ.
void GeneratePresentationRequest::describe(records::Describe<GeneratePresentationRequest>& d) {
  using R = GeneratePresentationRequest;
  d.name("GeneratePresentationRequest");
  d.field("content", &R::content).description("The content for generating the presentation");
  d.field("slides_markdown", &R::slides_markdown).default_null().description("The markdown for the slides");
  d.field("instructions", &R::instructions).default_null().description("The instruction for generating the presentation");
  d.field("tone", &R::tone).default_value("default").description("The tone to use for the text");
  d.field("verbosity", &R::verbosity).default_value("standard").description("How verbose the presentation should be");
  d.field("web_search", &R::web_search).default_value(false).description("Whether to enable web search");
  // Null is kept apart from a number: the pipeline then passes no count to the outline prompt.
  d.field("n_slides", &R::n_slides)
      .default_null()
      .description("Number of slides to generate. If omitted, model auto-detects slide count.");
  d.field("language", &R::language)
      .default_null()
      .description("Language for the presentation. If omitted, model auto-detects language.");
  d.field("template", &R::template_name).default_value("general").description("Template to use for the presentation");
  d.field("include_table_of_contents", &R::include_table_of_contents)
      .default_value(false)
      .description("Whether to include a table of contents");
  d.field("include_title_slide", &R::include_title_slide).default_value(true).description("Whether to include a title slide");
  d.field("files", &R::files).default_null().description("Files to use for the presentation");
  d.field("export_as", &R::export_as).default_value("pptx").description("Export format");
  d.field("trigger_webhook", &R::trigger_webhook).default_value(false).description("Whether to trigger subscribed webhooks");
}

}  // namespace qv::generation
