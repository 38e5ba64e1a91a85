/*
 * Registers the fields of the theme and palette records and gives access to the graph colours by
 * index. One table pairs each shared colour key with its member: ThemeData and
 * PresentationThemeColors describe themselves by walking it, and graph() indexes into it, so key
 * names, field order and graph numbering rest on the same rows. The other records name their keys
 * one by one.
 */
#include "slides/theme_records.hpp"

#include <array>
#include <stdexcept>

namespace qv::slides {

namespace {

using ColourMember = std::string ThemeData::*;

// Row order matters: graph_member looks for graph_N at row 6 + N, so a colour inserted before
// graph_0 would make graph() return the wrong member. The size is spelled out, so a table with
// fewer rows would still compile and end in null names and members.
constexpr std::array<std::pair<const char*, ColourMember>, 16> THEME_COLOUR_FIELDS{{
    {"primary", &ThemeData::primary},
    {"background", &ThemeData::background},
    {"card", &ThemeData::card},
    {"stroke", &ThemeData::stroke},
    {"background_text", &ThemeData::background_text},
    {"primary_text", &ThemeData::primary_text},
    {"graph_0", &ThemeData::graph_0},
    {"graph_1", &ThemeData::graph_1},
    {"graph_2", &ThemeData::graph_2},
    {"graph_3", &ThemeData::graph_3},
    {"graph_4", &ThemeData::graph_4},
    {"graph_5", &ThemeData::graph_5},
    {"graph_6", &ThemeData::graph_6},
    {"graph_7", &ThemeData::graph_7},
    {"graph_8", &ThemeData::graph_8},
    {"graph_9", &ThemeData::graph_9},
}};

// ThemeData and the records that extend it declare the same colour fields; one list serves all.
template <class R>
void describe_colour_fields(records::Describe<R>& d) {
  // A pointer to a member of ThemeData converts to one of R because R is ThemeData or derives from
  // it; the cast gives d.field a member of the record being described.
  for (const auto& [name, member] : THEME_COLOUR_FIELDS) d.field(name, static_cast<std::string R::*>(member));
}

// The index is unsigned, so a negative argument arrives as a huge value and throws as well. Index
// 3 gives row 9, graph_3.
ColourMember graph_member(size_t index) {
  if (index > 9) throw std::out_of_range("graph colour index must be 0..9");
  return THEME_COLOUR_FIELDS[6 + index].second;  // graph_0 follows the six named colours
}

}  // namespace

std::string& ThemeData::graph(size_t index) { return this->*graph_member(index); }
// The same member pointer applied to a const object yields a const reference, so one lookup serves
// both forms.
const std::string& ThemeData::graph(size_t index) const { return this->*graph_member(index); }

void ThemeData::describe(records::Describe<ThemeData>& d) {
  d.name("ThemeData");
  describe_colour_fields(d);
}

void PresentationThemeColors::describe(records::Describe<PresentationThemeColors>& d) {
  d.name("PresentationThemeColors");
  describe_colour_fields(d);
}

void PresentationThemeTextFont::describe(records::Describe<PresentationThemeTextFont>& d) {
  d.name("PresentationThemeTextFont");
  d.field("name", &PresentationThemeTextFont::name);
  d.field("url", &PresentationThemeTextFont::url);
}

void PresentationThemeFonts::describe(records::Describe<PresentationThemeFonts>& d) {
  d.name("PresentationThemeFonts");
  d.field("textFont", &PresentationThemeFonts::textFont);
}

void PresentationThemeData::describe(records::Describe<PresentationThemeData>& d) {
  d.name("PresentationThemeData");
  d.field("colors", &PresentationThemeData::colors);
  d.field("fonts", &PresentationThemeData::fonts);
}

void GeneratedColorPalette::describe(records::Describe<GeneratedColorPalette>& d) {
  using R = GeneratedColorPalette;
  d.name("GeneratedColorPalette");
  d.field("primary", &R::primary);
  d.field("background", &R::background);
  d.field("accent_1", &R::accent_1);
  d.field("accent_2", &R::accent_2);
  d.field("text_1", &R::text_1);
  d.field("text_2", &R::text_2);
  d.field("primary_variations", &R::primary_variations);
  d.field("background_variations", &R::background_variations);
  d.field("accent_1_variations", &R::accent_1_variations);
  d.field("accent_2_variations", &R::accent_2_variations);
  d.field("primary_lightness", &R::primary_lightness);
  d.field("background_lightness", &R::background_lightness);
  d.field("accent_1_lightness", &R::accent_1_lightness);
  d.field("accent_2_lightness", &R::accent_2_lightness);
  d.field("text_1_lightness", &R::text_1_lightness);
  d.field("text_2_lightness", &R::text_2_lightness);
}

}  // namespace qv::slides
