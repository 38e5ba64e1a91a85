#pragma once
// The small records that travel between the data model, generation, chat, export and tasks:
// deck outlines and structures, export results (JSON paths: core/json_paths/json_path_guide.hpp), and the two
// outline limits with the normalisation that keeps every outline within them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_paths/json_path_guide.hpp"
#include "records/record.hpp"

namespace qv::core {

inline constexpr int MAX_NUMBER_OF_SLIDES = 50;
inline constexpr int DEFAULT_MAX_OUTLINE_WORDS = 100;

inline constexpr std::string_view MAX_OUTLINE_WORDS_ERROR =
    "MAX_OUTLINE_WORDS must be a positive integer";

// Reads MAX_OUTLINE_WORDS from the settings at each call: trimmed; unset or empty gives 100; a
// decimal integer above zero is used; anything else throws std::runtime_error with
// MAX_OUTLINE_WORDS_ERROR.
int get_max_outline_words();

// The word limit of one outline item, fixed the first time it is asked for (normally by
// init_outline_limits() at start-up) and never changed while the process runs.
int max_outline_content_words();

// Called once at start-up: fixes the limit, so a bad MAX_OUTLINE_WORDS stops the process before
// it serves (the exception carries MAX_OUTLINE_WORDS_ERROR).
void init_outline_limits();

// The text up to the end of its `max_words`-th word; unchanged when it has no more words than
// that; empty when max_words <= 0. Words are runs of non-white-space code points.
std::string trim_text_to_word_limit(std::string_view text, int max_words);
std::string trim_text_to_word_limit(std::string_view text);

// One item's content as text within the word limit: null gives "", a number its decimal text, a
// boolean "True"/"False", an object or list its JSON text.
std::string normalize_outline_content(const Json& value);

// A copy of an outline payload with `slides` cut to `max_slides` normalised items. A `slides`
// text holding JSON (a list, or an object with `slides`) is parsed first; any other `slides`
// value is left as it is for validation to reject.
Json normalize_outline_payload(const Json& payload, int max_slides = MAX_NUMBER_OF_SLIDES);

struct SlideOutlineModel {
  std::string content;
  static void describe(records::Describe<SlideOutlineModel>& d);
};

struct PresentationOutlineModel {
  std::vector<SlideOutlineModel> slides;
  static void describe(records::Describe<PresentationOutlineModel>& d);
  // The outline as prompt text: "## Slide N:" and "  - Content: <content> " lines per item.
  std::string to_string() const;
};

struct PresentationStructureModel {
  std::vector<long long> slides;
  static void describe(records::Describe<PresentationStructureModel>& d);
};

// The address of an object inside slide content (DictGuide, ListGuide, JsonPathGuide) is in
// core/json_paths/json_path_guide.hpp.

struct PresentationAndPath {
  std::string presentation_id;  // hyphenated lower-case UUID
  std::string path;
  static void describe(records::Describe<PresentationAndPath>& d);
};

struct PresentationPathAndEditPath {
  std::string presentation_id;
  std::string path;
  std::string edit_path;
  static void describe(records::Describe<PresentationPathAndEditPath>& d);
  // edit_path "/presentation?id=<id>".
  static PresentationPathAndEditPath from(const PresentationAndPath& exported);
};

}  // namespace qv::core
