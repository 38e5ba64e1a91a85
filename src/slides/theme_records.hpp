#pragma once
// The theme records passed between the palette generator, template theme extraction, the custom
// theme store and the chat assistant. Colours are hex texts; the records do not check them.
#include <string>
#include <utility>
#include <vector>

#include "records/record.hpp"

namespace qv::slides {

// The sixteen theme colours.
struct ThemeData {
  std::string primary;
  std::string background;
  std::string card;
  std::string stroke;
  std::string background_text;
  std::string primary_text;
  std::string graph_0, graph_1, graph_2, graph_3, graph_4, graph_5, graph_6, graph_7, graph_8, graph_9;

  // graph_0 .. graph_9 by index, for code that fills them in order.
  std::string& graph(size_t index);
  const std::string& graph(size_t index) const;

  static void describe(records::Describe<ThemeData>& d);
};

// The colours of a presentation or template theme: the same sixteen keys under its own name.
struct PresentationThemeColors : ThemeData {
  static void describe(records::Describe<PresentationThemeColors>& d);
};

struct PresentationThemeTextFont {
  std::string name;
  std::string url;
  static void describe(records::Describe<PresentationThemeTextFont>& d);
};

struct PresentationThemeFonts {
  PresentationThemeTextFont textFont;  // the key is camel case on the wire
  static void describe(records::Describe<PresentationThemeFonts>& d);
};

struct PresentationThemeData {
  PresentationThemeColors colors;
  PresentationThemeFonts fonts;
  static void describe(records::Describe<PresentationThemeData>& d);
};

// Lightness step name ("50" .. "900") to hex colour, in step order.
using LightnessVariations = std::vector<std::pair<std::string, std::string>>;

// The palette generator's result: six hex colours, ten lightness steps of the four base colours
// and the OKLCH lightness (0..1) of each of the six.
struct GeneratedColorPalette {
  std::string primary;
  std::string background;
  std::string accent_1;
  std::string accent_2;
  std::string text_1;
  std::string text_2;
  LightnessVariations primary_variations;
  LightnessVariations background_variations;
  LightnessVariations accent_1_variations;
  LightnessVariations accent_2_variations;
  double primary_lightness = 0;
  double background_lightness = 0;
  double accent_1_lightness = 0;
  double accent_2_lightness = 0;
  double text_1_lightness = 0;
  double text_2_lightness = 0;
  static void describe(records::Describe<GeneratedColorPalette>& d);
};

}  // namespace qv::slides
