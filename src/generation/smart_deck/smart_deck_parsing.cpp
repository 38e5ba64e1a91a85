/*
 * Cuts Smart slides out of a model answer in two ways that share the block rule, the size limit
 * and the slide checks. The stream parser takes a growing buffer and returns each block as its end
 * marker arrives, reporting a failure beside the slides. The whole-answer parse also demands a
 * title, paired markers and an exact count, and throws at the first fault.
 */
#include "generation/smart_deck/smart_deck_parsing.hpp"

#include <nlohmann/json.hpp>

#include "generation/smart_slide/smart_slide_sanitizer.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

// The lazy group stops at the first closing `-->`, so a marker still being streamed does not match
// and no half title is taken.
constexpr std::string_view TITLE_PATTERN = R"(<!--\s*PRESENTATION_TITLE\s*:\s*(.*?)\s*-->)";

}  // namespace

std::optional<std::string> smart_deck_title_marker(std::string_view text) {
  auto m = util::cached_regex(TITLE_PATTERN, util::REGEX_IGNORECASE).search(text);
  if (!m) return std::nullopt;
  // An empty string means a marker without a title, as opposed to no marker; callers here treat
  // both as no title.
  return util::utf8::strip(m->groups[1].value_or(""));
}

namespace {

[[noreturn]] void refuse_too_long() {
  throw web::HttpError(400, "The slide's HTML is longer than " + std::to_string(MAX_SMART_SLIDE_HTML_BYTES) +
                                " bytes; a slide needs some thousands");
}

}  // namespace

SmartStreamBlocks SmartSlideStreamParser::feed(std::string_view chunk) {
  // The buffer is only appended to, as the open block is kept as an offset into it.
  buffer_.append(chunk);
  SmartStreamBlocks out;
  const auto take_block = [&](size_t end, size_t through) {
    const size_t begin = *open_block_;
    parsed_through_ = through;
    open_block_.reset();
    // With a first position of 3 and one block already cut, this block is at position 4. A block
    // that fails is counted too.
    const int position = first_position_ + slide_count_;
    ++slide_count_;
    try {
      if (end - begin > MAX_SMART_SLIDE_HTML_BYTES) refuse_too_long();
      out.slides.push_back(_slide_from_html(Json(util::utf8::strip(std::string_view(buffer_).substr(begin, end - begin))), position));
    } catch (...) {
      // Kept rather than thrown, so that slides cut earlier in this call still reach the caller.
      out.failure = std::current_exception();
    }
  };
  while (!out.failure) {
    // No marker means the rest of the text has to wait for the next chunk.
    auto marker = markers_.next(buffer_);
    if (!marker) break;
    // Outside a block an end marker is text, as a start marker is inside one.
    if (!open_block_) {
      if (marker->start) open_block_ = marker->end;
      continue;
    }
    if (!marker->start) take_block(marker->begin, marker->end);
  }
  // A block already past the limit is refused now: the rest of it need not be read.
  if (!out.failure && open_block_ && buffer_.size() - *open_block_ > MAX_SMART_SLIDE_HTML_BYTES)
    take_block(buffer_.size(), buffer_.size());
  return out;
}

SmartDeckParse parse_smart_presentation_html(std::string_view response, int expected_slide_count,
                                             bool include_title_slide, bool include_table_of_contents,
                                             int start_index) {
  // The blocks below are views into this string, so it must outlive them.
  const std::string text = strip_code_fences(response);
  auto title = smart_deck_title_marker(text);
  if (!title || title->empty()) throw web::HttpError(400, "The Smart deck title marker is missing");

  // A block runs from a start marker to the first end marker after it, as the stream parser
  // reads it; every marker must belong to one.
  size_t starts = 0, ends = 0;
  std::vector<std::string_view> blocks;
  std::optional<size_t> open;
  for (const SlideMarker& marker : slide_markers(text)) {
    (marker.start ? starts : ends) += 1;
    if (!open && marker.start) {
      open = marker.end;
    } else if (open && !marker.start) {
      blocks.push_back(std::string_view(text).substr(*open, marker.begin - *open));
      open.reset();
    }
  }
  // Equal counts alone are not enough: start, start, end, end gives 2 and 2 but only one block, as
  // the second start is text inside the first.
  if (starts != ends || blocks.size() != starts) throw web::HttpError(400, "The Smart slide delimiters are unmatched");
  if (static_cast<int>(blocks.size()) != expected_slide_count)
    throw web::HttpError(400, "The model returned " + std::to_string(blocks.size()) + " slides instead of " +
                                  std::to_string(expected_slide_count));

  SmartDeckParse parsed{*title, {}};
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Positions run on from the slides accepted earlier: a start index of 3 puts the second block
    // at position 4.
    const int position = start_index + static_cast<int>(i);
    if (blocks[i].size() > MAX_SMART_SLIDE_HTML_BYTES) refuse_too_long();
    SmartSlide slide = _slide_from_html(Json(util::utf8::strip(blocks[i])), position);
    _validate_slide_position(slide, position, include_title_slide, include_table_of_contents);
    parsed.slides.push_back(std::move(slide));
  }
  return parsed;
}

}  // namespace qv::generation
