/*
 * Describes position, size and the style patches for font, alignment, fill and stroke. Position
 * and size hold plain members and so need both of their numbers, while the patches are made of
 * nullable members and can change one property alone. Only the font patch has a normalizer, which
 * turns other spellings of its keys into the expected ones before the record is read.
 */
#include "chat/tool_args/element_style_args.hpp"

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

namespace {

// Source spelling and field, in the order they are tried.
constexpr std::pair<std::string_view, std::string_view> kFontAliases[] = {
    {"fontFamily", "family"},       {"font_family", "family"},   {"fontName", "family"},
    {"font_name", "family"},        {"name", "family"},          {"fontSize", "size"},
    {"font_size", "size"},          {"fontColor", "color"},      {"font_color", "color"},
    {"textColor", "color"},         {"text_color", "color"},     {"line_height", "lineHeight"},
    {"line-height", "lineHeight"},  {"letter_spacing", "letterSpacing"},
    {"letter-spacing", "letterSpacing"},
};

}  // namespace

// The first spelling in table order that is present wins. With {"fontFamily": "Inter", "name":
// "Arial"}, fontFamily moves to family, and name then stays behind because family is taken.
Json normalize_font_input_aliases(const Json& input) {
  if (!input.is_object()) return input;
  Json out = input;
  for (const auto& [source, target] : kFontAliases) {
    auto it = out.find(source);
    // A target counts as taken even when its value is null, so {"size": null, "fontSize": 20}
    // keeps both keys. This protects what the caller wrote under the proper key from being
    // overwritten.
    if (it == out.end() || out.contains(target)) continue;
    // The value has to be taken out before the erase, which destroys the entry and invalidates the
    // iterator.
    Json value = std::move(*it);
    out.erase(it);
    out[std::string(target)] = std::move(value);
  }
  return out;
}

void SlideElementPositionInput::describe(records::Describe<SlideElementPositionInput>& d) {
  d.name("SlideElementPositionInput");
  strict_schema_model(d);
  // Negative coordinates are allowed, so an element may start to the left of or above the origin.
  d.field("x", &SlideElementPositionInput::x).ge(-10000).le(10000);
  d.field("y", &SlideElementPositionInput::y).ge(-10000).le(10000);
}

void SlideElementSizeInput::describe(records::Describe<SlideElementSizeInput>& d) {
  d.name("SlideElementSizeInput");
  strict_schema_model(d);
  // Starts at 1, which rules out zero and negative extents.
  d.field("width", &SlideElementSizeInput::width).ge(1).le(10000);
  d.field("height", &SlideElementSizeInput::height).ge(1).le(10000);
}

void SlideElementFontInput::describe(records::Describe<SlideElementFontInput>& d) {
  using F = SlideElementFontInput;
  d.name("SlideElementFontInput");
  openai_strict_schema_model(d, &normalize_font_input_aliases);
  d.field("family", &F::family).min_length(1).max_length(200).description("Font family name.");
  d.field("size", &F::size).ge(1).le(512).description("Font size in stage pixels.");
  d.field("color", &F::color).min_length(1).max_length(64).description("Text colour, for example #1F2937.");
  d.field("bold", &F::bold);
  d.field("italic", &F::italic);
  d.field("underline", &F::underline);
  // The alias is the spelling that the normalizer's table targets, so renaming it here means
  // changing kFontAliases too. The same holds for letterSpacing below.
  d.field("line_height", &F::line_height).alias("lineHeight").ge(0.1).le(10);
  d.field("letter_spacing", &F::letter_spacing).alias("letterSpacing").ge(-100).le(100);
  d.field("wrap", &F::wrap);
  d.field("opacity", &F::opacity).ge(0).le(1);
}

void SlideElementAlignmentInput::describe(records::Describe<SlideElementAlignmentInput>& d) {
  d.name("SlideElementAlignmentInput");
  openai_strict_schema_model(d);
  d.field("horizontal", &SlideElementAlignmentInput::horizontal);
  d.field("vertical", &SlideElementAlignmentInput::vertical);
}

void SlideElementFillInput::describe(records::Describe<SlideElementFillInput>& d) {
  d.name("SlideElementFillInput");
  openai_strict_schema_model(d);
  d.field("color", &SlideElementFillInput::color).min_length(1).max_length(64);
  d.field("opacity", &SlideElementFillInput::opacity).ge(0).le(1);
}

void SlideElementStrokeInput::describe(records::Describe<SlideElementStrokeInput>& d) {
  d.name("SlideElementStrokeInput");
  openai_strict_schema_model(d);
  d.field("color", &SlideElementStrokeInput::color).min_length(1).max_length(64);
  d.field("opacity", &SlideElementStrokeInput::opacity).ge(0).le(1);
  // A width of 0 is a real value and differs from null, which leaves the stroke width as it is.
  d.field("width", &SlideElementStrokeInput::width).ge(0).le(100).description("Stroke width in stage pixels.");
  d.field("dash", &SlideElementStrokeInput::dash)
      .min_length(1)
      .max_length(12)
      .description("Dash pattern as alternating dash and gap lengths.");
}

}  // namespace qv::chat
