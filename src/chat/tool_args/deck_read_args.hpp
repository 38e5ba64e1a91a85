/*
 * Plain value structs whose static describe functions, defined in the .cpp, bind JSON keys to the
 * members. A std::optional member may be null, while a plain one has to end up with a value, from
 * the call or from a default set in describe. Moving a member from one kind to the other therefore
 * also means checking the strictness call and the defaults in its describe function.
 */
#pragma once
// Arguments of the tools that read a deck, its sources and its catalogues.
#include <optional>
#include <string>

#include "chat/tool_args/strict_values.hpp"
#include "records/record.hpp"
#include "slides/slide_enums.hpp"

namespace qv::chat {

struct GetSlideAtIndexInput {
  StrictInt index;
  StrictBool include_full_content;
  static void describe(records::Describe<GetSlideAtIndexInput>& d);
};

struct GetSmartPresentationContextInput {
  StrictBool include_slide_html;
  StrictInt max_html_chars_per_slide;
  static void describe(records::Describe<GetSmartPresentationContextInput>& d);
};

struct SearchSlidesInput {
  std::string query;
  StrictInt limit;
  static void describe(records::Describe<SearchSlidesInput>& d);
};

struct ReadSourceDocumentsInput {
  std::optional<std::string> query;
  std::optional<StrictInt> max_chars;
  static void describe(records::Describe<ReadSourceDocumentsInput>& d);
};

struct GetContentSchemaFromLayoutIdInput {
  std::string layout_id;
  static void describe(records::Describe<GetContentSchemaFromLayoutIdInput>& d);
};

struct GetAvailableBlocksInput {
  std::optional<std::string> query;
  std::optional<std::string> layout_id;
  std::optional<std::string> element_type;
  std::optional<std::string> block_id;
  // Nullable here but plain in GetSlideAtIndexInput, so code reading it has to handle null as a
  // third state beside true and false.
  std::optional<StrictBool> include_full_content;
  std::optional<StrictInt> max_results;
  static void describe(records::Describe<GetAvailableBlocksInput>& d);
};

struct GetAvailableInfographicsInput {
  std::optional<slides::InfographicType> infographic_type;
  std::optional<std::string> query;
  static void describe(records::Describe<GetAvailableInfographicsInput>& d);
};

}  // namespace qv::chat
