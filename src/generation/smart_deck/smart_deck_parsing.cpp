#include "generation/smart_deck/smart_deck_parsing.hpp"

#include <nlohmann/json.hpp>

#include "generation/smart_slide/smart_slide_sanitizer.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

constexpr std::string_view SLIDE_START_PATTERN = R"(<!--\s*SLIDE_START\s*-->)";
constexpr std::string_view SLIDE_END_PATTERN = R"(<!--\s*SLIDE_END\s*-->)";
constexpr std::string_view SLIDE_BLOCK_PATTERN = R"(<!--\s*SLIDE_START\s*-->\s*(.*?)\s*<!--\s*SLIDE_END\s*-->)";
constexpr std::string_view TITLE_PATTERN = R"(<!--\s*PRESENTATION_TITLE\s*:\s*(.*?)\s*-->)";

const util::Regex& marker(bool start) {
  return util::cached_regex(start ? SLIDE_START_PATTERN : SLIDE_END_PATTERN, util::REGEX_IGNORECASE);
}

}  // namespace

std::optional<std::string> smart_deck_title_marker(std::string_view text) {
  auto m = util::cached_regex(TITLE_PATTERN, util::REGEX_IGNORECASE).search(text);
  if (!m) return std::nullopt;
  return util::utf8::strip(m->groups[1].value_or(""));
}

std::optional<std::pair<size_t, size_t>> SmartSlideStreamParser::find_marker(bool start, size_t& scan_from) const {
  if (auto m = marker(start).search(buffer_, scan_from)) return std::make_pair(m->start, m->end);
  const size_t last_open = buffer_.rfind('<');
  scan_from = last_open != std::string::npos && last_open >= scan_from ? last_open : buffer_.size();
  return std::nullopt;
}

SmartStreamBlocks SmartSlideStreamParser::feed(std::string_view chunk) {
  buffer_.append(chunk);
  SmartStreamBlocks out;
  while (true) {
    if (!open_block_) {
      auto found = find_marker(true, start_scan_);
      if (!found) break;
      open_block_ = found->second;
      end_scan_ = found->second;
    }
    auto end = find_marker(false, end_scan_);
    if (!end) break;
    const std::string fragment =
        util::utf8::strip(std::string_view(buffer_).substr(*open_block_, end->first - *open_block_));
    parsed_through_ = end->second;
    start_scan_ = end->second;
    open_block_.reset();
    const int position = first_position_ + slide_count_;
    ++slide_count_;
    try {
      out.slides.push_back(_slide_from_html(Json(fragment), position));
    } catch (...) {
      out.failure = std::current_exception();
      break;
    }
  }
  return out;
}

SmartDeckParse parse_smart_presentation_html(std::string_view response, int expected_slide_count,
                                             bool include_title_slide, bool include_table_of_contents,
                                             int start_index) {
  const std::string text = strip_code_fences(response);
  auto title = smart_deck_title_marker(text);
  if (!title || title->empty()) throw web::HttpError(400, "The Smart deck title marker is missing");

  const size_t starts = marker(true).find_all(text).size();
  const size_t ends = marker(false).find_all(text).size();
  const auto blocks = util::cached_regex(SLIDE_BLOCK_PATTERN, util::REGEX_IGNORECASE | util::REGEX_DOTALL).find_all(text);
  if (starts != ends || blocks.size() != starts) throw web::HttpError(400, "The Smart slide delimiters are unmatched");
  if (static_cast<int>(blocks.size()) != expected_slide_count)
    throw web::HttpError(400, "The model returned " + std::to_string(blocks.size()) + " slides instead of " +
                                  std::to_string(expected_slide_count));

  SmartDeckParse parsed{*title, {}};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int position = start_index + static_cast<int>(i);
    SmartSlide slide = _slide_from_html(Json(util::utf8::strip(blocks[i].groups[1].value_or(""))), position);
    _validate_slide_position(slide, position, include_title_slide, include_table_of_contents);
    parsed.slides.push_back(std::move(slide));
  }
  return parsed;
}

}  // namespace qv::generation
