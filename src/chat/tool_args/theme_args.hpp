#pragma once
// Arguments of setPresentationTheme: a theme named in words, or a custom theme given as a minimal
// colours/fonts payload or as a full theme object. Every field of the theme records is nullable.
#include <optional>
#include <string>

#include "chat/tool_args/strict_values.hpp"
#include "records/record.hpp"

namespace qv::chat {

struct ThemeTextFontInput {
  std::optional<std::string> name;
  std::optional<std::string> url;
  static void describe(records::Describe<ThemeTextFontInput>& d);
};

struct ThemeFontsInput {
  std::optional<ThemeTextFontInput> text_font;
  static void describe(records::Describe<ThemeFontsInput>& d);
};

struct ThemeColorsInput {
  std::optional<std::string> primary, background, card, stroke, primary_text, background_text;
  std::optional<std::string> graph_0, graph_1, graph_2, graph_3, graph_4, graph_5, graph_6, graph_7, graph_8,
      graph_9;
  static void describe(records::Describe<ThemeColorsInput>& d);
};

struct CustomThemeDataInput {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<ThemeColorsInput> colors;
  std::optional<ThemeFontsInput> fonts;
  std::optional<ThemeTextFontInput> text_font;
  static void describe(records::Describe<CustomThemeDataInput>& d);
};

struct CustomThemeInput {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> user;
  std::optional<std::string> logo;
  std::optional<std::string> logo_url;
  std::optional<std::string> company_name;
  std::optional<CustomThemeDataInput> data;
  std::optional<ThemeColorsInput> colors;
  std::optional<ThemeFontsInput> fonts;
  std::optional<ThemeTextFontInput> text_font;
  static void describe(records::Describe<CustomThemeInput>& d);
};

struct SetPresentationThemeInput {
  std::optional<std::string> theme;
  std::optional<CustomThemeInput> custom_theme;
  // Never null after validation: a null becomes true.
  std::optional<StrictBool> save_custom_theme;
  static void describe(records::Describe<SetPresentationThemeInput>& d);
};

}  // namespace qv::chat
