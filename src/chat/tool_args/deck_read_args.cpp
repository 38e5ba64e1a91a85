/*
 * Tells the records layer which arguments the deck-reading tools accept: slide lookup, search,
 * source documents, layout schemas, blocks and infographics. Each describe function sets a name,
 * then a strictness mode, then ties JSON keys to struct members with bounds and a text for the
 * model. Records with nullable members use openai_strict_schema_model and those without use
 * strict_schema_model, so the choice has to follow the struct in the header. A record that passes
 * says nothing about whether its index or id exists, since only form and range are described here.
 */
#include "chat/tool_args/deck_read_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

void GetSlideAtIndexInput::describe(records::Describe<GetSlideAtIndexInput>& d) {
  d.name("GetSlideAtIndexInput");
  strict_schema_model(d);
  // Both ends are inclusive: 0 and 1000 pass, 1001 does not. The upper bound is fixed and knows
  // nothing of the deck's length, so index 900 passes here even for a ten-slide deck.
  d.field("index", &GetSlideAtIndexInput::index).ge(0).le(1000).description("Zero-based slide index.");
  d.field("include_full_content", &GetSlideAtIndexInput::include_full_content)
      .alias("includeFullContent")
      .description("Set true to get the slide's full content and component JSON, not only its summary.");
}

void GetSmartPresentationContextInput::describe(records::Describe<GetSmartPresentationContextInput>& d) {
  using T = GetSmartPresentationContextInput;
  d.name("GetSmartPresentationContextInput");
  strict_schema_model(d);
  // The default lets the member stay a plain StrictBool instead of an optional.
  d.field("include_slide_html", &T::include_slide_html)
      .alias("includeSlideHtml")
      .default_value(false)
      .description("Set true to include each slide's HTML.");
  // Here 0 is the default and does not mean "no HTML": with includeSlideHtml true it asks for the
  // complete HTML, while 2000 asks for a prefix of 2000 characters per slide.
  d.field("max_html_chars_per_slide", &T::max_html_chars_per_slide)
      .alias("maxHtmlCharsPerSlide")
      .default_value(0)
      .ge(0)
      .le(50000)
      .description("Optional HTML prefix length per slide. Use 0 for complete HTML when includeSlideHtml is true.");
}

void SearchSlidesInput::describe(records::Describe<SearchSlidesInput>& d) {
  d.name("SearchSlidesInput");
  strict_schema_model(d);
  d.field("query", &SearchSlidesInput::query).min_length(1).max_length(1000).description("Text to search for in the slides.");
  d.field("limit", &SearchSlidesInput::limit).ge(1).le(10).description("Maximum number of matching slides.");
}

void ReadSourceDocumentsInput::describe(records::Describe<ReadSourceDocumentsInput>& d) {
  d.name("ReadSourceDocumentsInput");
  openai_strict_schema_model(d);
  // Null and the empty string differ: null asks for no particular focus, while "" falls short of
  // min_length(1).
  d.field("query", &ReadSourceDocumentsInput::query)
      .min_length(1)
      .max_length(1000)
      .description(
          "Optional focus query for retrieving uploaded/source document content. Use null when the user asks for a "
          "general summary.");
  // A given number has to lie in 1000 to 30000; 500 is out of range and is not raised to 1000
  // here. The default that null stands for is not set in this record.
  d.field("max_chars", &ReadSourceDocumentsInput::max_chars)
      .alias("maxChars")
      .ge(1000)
      .le(30000)
      .description("Maximum document text characters to return. Use null for the default.");
}

void GetContentSchemaFromLayoutIdInput::describe(records::Describe<GetContentSchemaFromLayoutIdInput>& d) {
  d.name("GetContentSchemaFromLayoutIdInput");
  strict_schema_model(d);
  d.field("layout_id", &GetContentSchemaFromLayoutIdInput::layout_id)
      .alias("layoutId")
      .min_length(1)
      .max_length(200)
      .description("Layout id returned by getAvailableLayouts.");
}

// The filters are independent: no after hook ties them together, so any combination passes,
// including one where all are null.
void GetAvailableBlocksInput::describe(records::Describe<GetAvailableBlocksInput>& d) {
  using T = GetAvailableBlocksInput;
  d.name("GetAvailableBlocksInput");
  openai_strict_schema_model(d);
  d.field("query", &T::query)
      .min_length(1)
      .max_length(1000)
      .description("Optional search text for block id, description, layout, or element types.");
  d.field("layout_id", &T::layout_id)
      .alias("layoutId")
      .min_length(1)
      .max_length(200)
      .description("Optional layout id to restrict block candidates.");
  // The member is a plain string, so the type names listed in the description guide the model but
  // do not form a closed set. A new element type has to be added to this text for the model to
  // learn of it.
  d.field("element_type", &T::element_type)
      .alias("elementType")
      .min_length(1)
      .max_length(80)
      .description(
          "Optional element type filter: text, container, image, text-list, table, vector, svg, chart, infographic, "
          "flex, grid or group. For title, header and subtitle blocks use text with a title, header or subtitle "
          "query.");
  d.field("block_id", &T::block_id)
      .alias("blockId")
      .min_length(1)
      .max_length(300)
      .description("Optional exact block id returned by a previous getAvailableBlocks call.");
  d.field("include_full_content", &T::include_full_content)
      .alias("includeFullContent")
      .description("Set true only when exact component JSON is needed for addComponent/createComponent.");
  d.field("max_results", &T::max_results)
      .alias("maxResults")
      .ge(1)
      .le(50)
      .description("Maximum matching block summaries to return. Use null for the default.");
}

void GetAvailableInfographicsInput::describe(records::Describe<GetAvailableInfographicsInput>& d) {
  d.name("GetAvailableInfographicsInput");
  openai_strict_schema_model(d);
  // No length bounds are needed, because the member is an enum and not free text.
  d.field("infographic_type", &GetAvailableInfographicsInput::infographic_type)
      .alias("infographicType")
      .description("Optional exact infographic type. Use null to browse or search the catalog.");
  d.field("query", &GetAvailableInfographicsInput::query)
      .min_length(1)
      .max_length(300)
      .description("Optional search text for a use case, category, type, or name. Use null to return the complete catalog.");
}

}  // namespace qv::chat
