/*
 * Cuts slide outlines to a word limit and a slide count, and describes the records that carry
 * outlines, structures and export results. The word limit is read from the settings once and then
 * cached for trimming and for the content field's description. Payload normalisation works on raw
 * JSON and passes each item through the same content function that the content field uses;
 * applying it twice does no harm, since trimmed text is already within the limit.
 */
#include "core/records/presentation_records.hpp"

#include <climits>
#include <mutex>
#include <stdexcept>

#include "core/settings/settings.hpp"
#include "core/ids/uuid_text.hpp"
#include "json/writers.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::core {
namespace {

namespace utf8 = util::utf8;

// Python's int() on the trimmed text, restricted to what a word limit can be.
std::optional<long long> parse_positive_decimal(std::string_view text) {
  // One leading plus is accepted, so "+50" gives 50; "-5" and "++5" fail the digit test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Sticks at LLONG_MAX instead of overflowing. The loop still reads the remaining characters,
    // so a long number with a letter at its end is rejected.
    value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (c - '0');
  }
  if (value <= 0) return std::nullopt;
  return value;
}



}  // namespace

int get_max_outline_words() {
  const std::string raw = utf8::strip(settings::get("MAX_OUTLINE_WORDS").value_or(""));
  if (raw.empty()) return DEFAULT_MAX_OUTLINE_WORDS;
  const auto value = parse_positive_decimal(raw);
  if (!value) throw std::runtime_error(std::string(MAX_OUTLINE_WORDS_ERROR));
  // A number too large for int is clamped rather than refused: "3000000000" gives 2147483647.
  return *value > INT_MAX ? INT_MAX : static_cast<int>(*value);
}

int max_outline_content_words() {
  // Fixed on first use; a failed read is not remembered, so the start-up call reports it.
  static std::mutex mutex;
  static std::optional<int> limit;
  std::lock_guard lock(mutex);
  // When the read throws, the limit stays empty and the guard releases the mutex, so the next call
  // reads the setting again.
  if (!limit) limit = get_max_outline_words();
  return *limit;
}

void init_outline_limits() { (void)max_outline_content_words(); }

// Scans once and cuts only when a word beyond the limit begins. With a limit of 2, "one two
// three" sets the cut at byte 7, the first space after "two", and returns "one two" on reaching
// "three". Text within the limit comes back whole, including its leading and trailing white space.
std::string trim_text_to_word_limit(std::string_view text, int max_words) {
  if (max_words <= 0) return {};
  int words = 0;
  bool in_word = false;
  std::optional<size_t> cut;  // end of the last allowed word, once it is followed by space
  size_t i = 0;
  while (i < text.size()) {
    // decode() moves i past the code point, so its first byte is kept here; the cut then never
    // splits a UTF-8 sequence.
    const size_t start = i;
    const bool space = utf8::is_space(utf8::decode(text, i));
    if (space) {
      if (in_word && words == max_words && !cut) cut = start;
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      // The cut is set by now: a new word can begin only after white space has ended the last
      // allowed one.
      if (++words > max_words) return std::string(text.substr(0, *cut));
    }
  }
  return std::string(text);
}

std::string trim_text_to_word_limit(std::string_view text) {
  return trim_text_to_word_limit(text, max_outline_content_words());
}

std::string normalize_outline_content(const Json& value) {
  std::string text;
  if (value.is_null()) return {};
  if (value.is_string()) text = value.get_ref<const std::string&>();
  else if (value.is_boolean()) text = value.get<bool>() ? "True" : "False";
  else if (value.is_number_integer() || value.is_number_unsigned()) text = value.dump();
  else if (value.is_number_float()) text = json::float_repr(value.get<double>());
  else text = json::dumps_spaced(value, /*ensure_ascii=*/false);  // an object or list a model wrote
  return trim_text_to_word_limit(text);
}

Json normalize_outline_payload(const Json& payload, int max_slides) {
  Json copy = payload;
  if (!copy.is_object() || !copy.contains("slides")) return copy;
  Json slides = copy["slides"];
  if (slides.is_string()) {
    Json parsed = qv::json::parse_or_discarded(slides.get_ref<const std::string&>());
    // Only the local value is replaced. An object without "slides" gives null, which fails the
    // array test below, so the copy goes back with its original text.
    if (parsed.is_object()) slides = parsed.contains("slides") ? parsed["slides"] : Json();
    else if (parsed.is_array()) slides = std::move(parsed);
  }
  if (!slides.is_array()) return copy;
  // Python slicing: a negative count drops items from the end.
  const long long size = static_cast<long long>(slides.size());
  // With 5 slides, a maximum of 8 keeps 5, -1 keeps 4 and -7 keeps none.
  const long long keep = max_slides >= 0 ? std::min<long long>(max_slides, size)
                                         : std::max<long long>(0, size + max_slides);
  Json items = Json::array();
  for (long long k = 0; k < keep; ++k) {
    const Json& element = slides[static_cast<size_t>(k)];
    if (element.is_object()) {
      Json item = element;
      // Other keys of the item are kept; a missing "content" becomes an empty string.
      item["content"] = normalize_outline_content(element.contains("content") ? element["content"] : Json());
      items.push_back(std::move(item));
    } else {
      // A bare element becomes an item of its own: "Intro" turns into {"content": "Intro"}, and
      // null into an item with empty content.
      Json item = Json::object();
      item["content"] = normalize_outline_content(element);
      items.push_back(std::move(item));
    }
  }
  copy["slides"] = std::move(items);
  return copy;
}

void SlideOutlineModel::describe(records::Describe<SlideOutlineModel>& d) {
  d.name("SlideOutlineModel");
  // The description quotes the limit, so building it fixes the limit if nothing has yet, and
  // throws when MAX_OUTLINE_WORDS is invalid.
  d.field("content", &SlideOutlineModel::content)
      .description(
          "Audience-facing Markdown content and data for the finished slide; never slide-creation "
          "commands, visual/layout configuration, styling notes, or model instructions. Maximum " +
          std::to_string(max_outline_content_words()) + " words.")
      .before([](const Json& raw) { return Json(normalize_outline_content(raw)); });
}

void PresentationOutlineModel::describe(records::Describe<PresentationOutlineModel>& d) {
  d.name("PresentationOutlineModel");
  // The same number is the default cut in normalize_outline_payload, so a list normalised with
  // that default already fits.
  d.field("slides", &PresentationOutlineModel::slides)
      .description("List of slide outlines")
      .max_length(MAX_NUMBER_OF_SLIDES);
}

std::string PresentationOutlineModel::to_string() const {
  std::string out;
  for (size_t i = 0; i < slides.size(); ++i) {
    out += "## Slide " + std::to_string(i + 1) + ":\n";
    // Content goes in as it is, so Markdown with line breaks spreads over several lines of the
    // result.
    out += "  - Content: " + slides[i].content + " \n";
  }
  return out;
}

void PresentationStructureModel::describe(records::Describe<PresentationStructureModel>& d) {
  d.name("PresentationStructureModel");
  d.field("slides", &PresentationStructureModel::slides).description("List of slide layout indexes");
}

void PresentationAndPath::describe(records::Describe<PresentationAndPath>& d) {
  d.name("PresentationAndPath");
  d.field("presentation_id", &PresentationAndPath::presentation_id)
      .check(uuid_field_check)
      .schema_extra(uuid_format());
  d.field("path", &PresentationAndPath::path);
}

void PresentationPathAndEditPath::describe(records::Describe<PresentationPathAndEditPath>& d) {
  d.name("PresentationPathAndEditPath");
  d.field("presentation_id", &PresentationPathAndEditPath::presentation_id)
      .check(uuid_field_check)
      .schema_extra(uuid_format());
  d.field("path", &PresentationPathAndEditPath::path);
  d.field("edit_path", &PresentationPathAndEditPath::edit_path);
}

// The id enters the query without escaping; a hyphenated UUID has no character that would need it.
PresentationPathAndEditPath PresentationPathAndEditPath::from(const PresentationAndPath& exported) {
  return {exported.presentation_id, exported.path, "/presentation?id=" + exported.presentation_id};
}

}  // namespace qv::core
