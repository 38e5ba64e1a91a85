/*
 * Replaces the text of text, math and text-list elements while building on the runs they already
 * have. Both element updates check their limits before they write, so a refused update leaves the
 * element unchanged. replacement_runs is their shared last step and serves table cells too, which
 * keeps the options of the run builder the same for all of them.
 */
#include "chat/elements/text_updates.hpp"

#include <nlohmann/json.hpp>

#include "chat/elements/sibling_style.hpp"
#include "chat/elements/json_values.hpp"
#include "chat/model_facing_error.hpp"
#include "slides/text_runs.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

const Json& element_font(const Json& element) {
  // Static, because the function returns a reference; a local null would be gone once the call
  // ends.
  static const Json none;
  const Json* font = member(element, "font");
  return font ? *font : none;
}

std::string item_text(const Json& item) {
  return item.is_string() ? item.get<std::string>() : plain_text(item).value_or("");
}

}  // namespace

Json replacement_runs(const Json& existing_runs, std::string_view text, const Json& fallback_font) {
  slides::ReplaceTextRunsOptions options;
  options.fallback_font = &fallback_font;
  options.parse_markdown_bold = false;
  return slides::replace_text_runs(existing_runs, text, options);
}

void validate_text_length(std::string_view text, const Json* min_length, const Json* max_length,
                          std::string_view label) {
  // Code points are counted, not bytes: a precomposed "é" takes two bytes in UTF-8 but counts as
  // one character. Both bounds are inclusive.
  const auto length = static_cast<long long>(util::utf8::code_point_count(text));
  if (auto min = integer_value(min_length); min && length < *min)
    refuse(std::string(label) + " must be at least " + std::to_string(*min) + " character(s).");
  if (auto max = integer_value(max_length); max && length > *max)
    refuse(std::string(label) + " must be at most " + std::to_string(*max) + " character(s).");
}

void update_text_element(Json& element, std::string_view text) {
  const Json* name = member(element, "name");
  const std::string label = name && name->is_string() && !name->get_ref<const std::string&>().empty()
                                ? name->get<std::string>()
                                : std::string("text");
  validate_text_length(text, member(element, "min_length"), member(element, "max_length"), label);
  static const Json no_runs;
  const Json* old_runs = member(element, "runs");
  Json runs = replacement_runs(old_runs ? *old_runs : no_runs, text, element_font(element));
  bool has_formula = false;
  for (const auto& run : runs)
    if (const Json* type = member(run, "type"); type && type->is_string() && *type == "latex") has_formula = true;
  element["runs"] = std::move(runs);
  // The key is erased and not merely left alone, because an earlier plain `text` would no longer
  // match the new runs.
  if (has_formula) element.erase("text");
  else element["text"] = std::string(text);
}

void update_text_list_element(Json& element, const Json& items) {
  std::vector<std::string> texts;
  // Anything but an array counts as an empty list: it is refused when min_items is 1 or more, and
  // otherwise leaves the element with no items.
  if (items.is_array())
    for (const auto& item : items) texts.push_back(item_text(item));
  const auto count = static_cast<long long>(texts.size());
  if (auto min = integer_value(member(element, "min_items")); min && count < *min)
    refuse("Text list requires at least " + std::to_string(*min) + " item(s).");
  if (auto max = integer_value(member(element, "max_items")); max && count > *max)
    refuse("Text list allows at most " + std::to_string(*max) + " item(s).");
  const Json* min_len = member(element, "min_item_length");
  const Json* max_len = member(element, "max_item_length");
  // All items are checked before any runs are built. Numbering in the message starts at 1, so
  // texts[0] is reported as "list item 1".
  for (size_t i = 0; i < texts.size(); ++i)
    validate_text_length(texts[i], min_len, max_len, "list item " + std::to_string(i + 1));

  static const Json no_runs;
  const Json* old_items = member(element, "items");
  Json new_items = Json::array();
  for (size_t i = 0; i < texts.size(); ++i) {
    // An item beyond the list's end is styled like its last item.
    const Json* sibling = sibling_entry(old_items, i);
    const Json& old = sibling ? *sibling : no_runs;
    // `old` can point into the element's present items, so the results gather in new_items and
    // replace the old list only after the loop. With 2 old items, a third new one is built on
    // index 1.
    new_items.push_back(replacement_runs(old, texts[i], element_font(element)));
  }
  element["items"] = std::move(new_items);
}

}  // namespace qv::chat
