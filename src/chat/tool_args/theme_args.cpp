/*
 * Declares how the arguments for changing a presentation's theme are read and checked. The records
 * nest: the outermost holds a custom theme, which holds colours and fonts either directly or
 * inside a data object, and each level applies the strict model to its own keys. Fields are
 * checked one by one first; the single rule that spans fields runs last, on the outermost record.
 */
#include "chat/tool_args/theme_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

void ThemeTextFontInput::describe(records::Describe<ThemeTextFontInput>& d) {
  d.name("ThemeTextFontInput");
  openai_strict_schema_model(d);
  d.field("name", &ThemeTextFontInput::name).min_length(1).max_length(200).description("Font family name.");
  d.field("url", &ThemeTextFontInput::url).min_length(1).max_length(2000).description("Font file or stylesheet URL.");
}

void ThemeFontsInput::describe(records::Describe<ThemeFontsInput>& d) {
  d.name("ThemeFontsInput");
  openai_strict_schema_model(d);
  // The key has no second name here, so text_font is refused as an unknown key, unlike the fields
  // below that declare an alias and can be given under either name.
  d.field("textFont", &ThemeFontsInput::text_font);
}

void ThemeColorsInput::describe(records::Describe<ThemeColorsInput>& d) {
  using T = ThemeColorsInput;
  d.name("ThemeColorsInput");
  openai_strict_schema_model(d);
  // Only the length is checked, not the colour syntax: #fff with 4 characters passes, red with 3
  // is refused.
  auto colour = [&](const char* name, std::optional<std::string> T::*member) {
    d.field(name, member).min_length(4).max_length(16);
  };
  colour("primary", &T::primary);
  colour("background", &T::background);
  colour("card", &T::card);
  colour("stroke", &T::stroke);
  colour("primary_text", &T::primary_text);
  colour("background_text", &T::background_text);
  colour("graph_0", &T::graph_0);
  colour("graph_1", &T::graph_1);
  colour("graph_2", &T::graph_2);
  colour("graph_3", &T::graph_3);
  colour("graph_4", &T::graph_4);
  colour("graph_5", &T::graph_5);
  colour("graph_6", &T::graph_6);
  colour("graph_7", &T::graph_7);
  colour("graph_8", &T::graph_8);
  colour("graph_9", &T::graph_9);
}

void CustomThemeDataInput::describe(records::Describe<CustomThemeDataInput>& d) {
  using T = CustomThemeDataInput;
  d.name("CustomThemeDataInput");
  openai_strict_schema_model(d);
  d.field("name", &T::name).min_length(1).max_length(200);
  d.field("description", &T::description).min_length(1).max_length(1000);
  d.field("colors", &T::colors);
  d.field("fonts", &T::fonts);
  d.field("textFont", &T::text_font);
}

void CustomThemeInput::describe(records::Describe<CustomThemeInput>& d) {
  using T = CustomThemeInput;
  d.name("CustomThemeInput");
  openai_strict_schema_model(d);
  d.field("id", &T::id).min_length(1).max_length(200);
  d.field("name", &T::name).min_length(1).max_length(200);
  d.field("description", &T::description).min_length(1).max_length(1000);
  d.field("user", &T::user).min_length(1).max_length(100);
  d.field("logo", &T::logo).min_length(1).max_length(500);
  d.field("logo_url", &T::logo_url).alias("logoUrl").min_length(1).max_length(2000);
  d.field("company_name", &T::company_name).alias("companyName").min_length(1).max_length(200);
  // The full and the minimal form can be given together, and no validator of this record demands
  // either one; code that reads the theme has to choose between them.
  d.field("data", &T::data).description("Full theme data: data.colors and data.fonts.textFont.");
  d.field("colors", &T::colors).description("Minimal payload: the theme colours.");
  d.field("fonts", &T::fonts).description("Minimal payload: the theme fonts.");
  d.field("textFont", &T::text_font).description("Minimal payload: the text font.");
}

void SetPresentationThemeInput::describe(records::Describe<SetPresentationThemeInput>& d) {
  using T = SetPresentationThemeInput;
  d.name("SetPresentationThemeInput");
  openai_strict_schema_model(d);
  d.field("theme", &T::theme)
      .min_length(1)
      .max_length(200)
      .description(
          "The theme the user asked for, in their words, for example 'dark', 'professional-dark', 'light rose' or "
          "'another'. Optional when customTheme is given.");
  d.field("custom_theme", &T::custom_theme)
      .alias("customTheme")
      .description(
          "A custom theme: either a minimal colors/fonts payload or a full theme object. Use only the declared keys "
          "(id, name, description, data.colors, data.fonts.textFont).");
  d.field("save_custom_theme", &T::save_custom_theme)
      .alias("saveCustomTheme")
      .description("When customTheme is provided, persist it into local custom themes for reuse.");
  // Runs after the field checks, so both tests below see values that already have the right type
  // and length.
  d.after([](T& args) {
    // Tests whether a value is present, not whether it is true: null or a left-out key becomes
    // true, while an explicit false stays false. The default is set here because the null fill has
    // already turned a left-out key into null.
    if (!args.save_custom_theme) args.save_custom_theme = StrictBool(true);
    // Giving both is accepted. An empty theme text does not get this far, since min_length(1)
    // refuses it.
    if (!args.theme && !args.custom_theme)
      throw records::ValueError("Either 'theme' or 'customTheme' must be provided.");
  });
}

}  // namespace qv::chat
