/*
 * Checks how settings text picks the image provider, and what the service answers when no provider
 * is to be called. Settings are shared state: a test writes them through ScopedSettings, then asks
 * the predicates or builds an ImageGenerationService, and the destructor puts the old values back.
 * The service checks the provider name while it is being constructed, so the settings must be
 * written first. Prompt joining and the Open WebUI address helper take their input as arguments
 * and need no settings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "assets/images/image_generation_service.hpp"
#include "assets/images/open_webui_image_generation.hpp"
#include "core/settings/image_provider_selection.hpp"
#include "image_test_support.hpp"

namespace qv::assets {
namespace {

using core::settings::ImageProvider;
using test::ScopedSettings;

TEST(ImageProviderSelection, DisableSwitchAndProviderText) {
  struct Case {
    std::optional<std::string> disable, provider;
    bool disabled;
    std::optional<ImageProvider> chosen;  // for the service; none with `fails` false means placeholder
    bool fails;
  };
  // The disable switch ignores letter case but not spaces: TRUE disables, while a leading space
  // leaves generation on. Provider names must match exactly, so Pexels and a padded pixabay throw,
  // whereas an empty name counts as unset.
  const std::vector<Case> cases{
      {"TRUE", "not-a-provider", true, std::nullopt, false},  // disabled wins over a bad value
      {" true", "pexels", false, ImageProvider::PEXELS, false},
      {"false", std::nullopt, false, std::nullopt, false},
      {std::nullopt, "", false, std::nullopt, false},
      {std::nullopt, "Pexels", false, std::nullopt, true},
      {std::nullopt, " pixabay", false, std::nullopt, true},
      {std::nullopt, "gpt-image-1.5", false, ImageProvider::GPT_IMAGE_1_5, false},
      {std::nullopt, "openai_compatible", false, ImageProvider::OPENAI_COMPATIBLE, false},
  };
  for (const auto& c : cases) {
    ScopedSettings s;
    s.set("DISABLE_IMAGE_GENERATION", c.disable);
    s.set("IMAGE_PROVIDER", c.provider);
    const std::string label = c.disable.value_or("<unset>") + " / " + c.provider.value_or("<unset>");
    EXPECT_EQ(core::settings::is_image_generation_disabled(), c.disabled) << label;
    // The constructor itself throws, so there is no service left to question and the case ends
    // here.
    if (c.fails) {
      EXPECT_THROW(ImageGenerationService("/tmp"), core::settings::InvalidImageProvider) << label;
      continue;
    }
    const ImageGenerationService service("/tmp");
    EXPECT_EQ(service.is_image_generation_disabled(), c.disabled) << label;
    EXPECT_EQ(service.image_provider(), c.chosen) << label;
  }
}

TEST(ImageProviderSelection, EachPredicateNamesOneProvider) {
  ScopedSettings s;
  const std::vector<std::pair<std::string, bool (*)()>> predicates{
      {"pixabay", core::settings::is_pixabay_selected},
      {"pexels", core::settings::is_pixels_selected},
      {"gemini_flash", core::settings::is_gemini_flash_selected},
      {"nanobanana_pro", core::settings::is_nanobanana_pro_selected},
      {"dall-e-3", core::settings::is_dalle3_selected},
      {"gpt-image-1.5", core::settings::is_gpt_image_1_5_selected},
      {"comfyui", core::settings::is_comfyui_selected},
      {"open_webui", core::settings::is_open_webui_selected},
      {"openai_compatible", core::settings::is_openai_compatible_selected},
  };
  for (const auto& [value, _] : predicates) {
    s.set("IMAGE_PROVIDER", value);
    // Asks all nine predicates about each of the nine values, 81 checks, so a predicate that
    // answers for a second provider, or for none, shows up with both names.
    for (const auto& [name, predicate] : predicates) EXPECT_EQ(predicate(), name == value) << value << " asked as " << name;
    EXPECT_EQ(ImageGenerationService::is_stock_provider_selected(), value == "pexels" || value == "pixabay") << value;
  }
  // An unknown name makes a predicate throw rather than answer false.
  s.set("IMAGE_PROVIDER", "unsplash");
  EXPECT_THROW(core::settings::is_pixels_selected(), core::settings::InvalidImageProvider);
}

TEST(ImageGenerationService, PlaceholderWhenDisabledOrUnselected) {
  for (const auto& [disable, provider] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {"True", "dall-e-3"}, {std::nullopt, std::nullopt}}) {
    ScopedSettings s;
    s.set("DISABLE_IMAGE_GENERATION", disable);
    s.set("IMAGE_PROVIDER", provider);
    s.set("NEXT_PUBLIC_FAST_API", std::nullopt);
    const ImageGenerationService service("/tmp");
    EXPECT_EQ(std::get<std::string>(service.generate_image({"a red fox", std::nullopt})), "/static/images/placeholder.jpg");
    // The service already exists when this setting changes, so the second answer shows that the
    // base is read during generate_image. The slash at its end is dropped, leaving a single one
    // before static.
    s.set("NEXT_PUBLIC_FAST_API", "http://deck.example:5000/");
    EXPECT_EQ(std::get<std::string>(service.generate_image({"a red fox", std::nullopt})),
              "http://deck.example:5000/static/images/placeholder.jpg");
  }
}

TEST(ImagePrompt, ThemeJoinsOnlyWhenAskedAndGiven) {
  const ImagePrompt bare{"a red fox", std::nullopt};
  const ImagePrompt themed{"a red fox", "watercolour"};
  EXPECT_EQ(bare.get_image_prompt(true), "a red fox");
  EXPECT_EQ(themed.get_image_prompt(true), "a red fox, watercolour");
  EXPECT_EQ(themed.get_image_prompt(false), "a red fox");
}

TEST(OpenWebUi, ApiBaseFromConfiguredUrl) {
  // An address without a path gets /api/v1 appended once spaces and the final slash are gone. One
  // that has a path keeps it: /webui/api/v1/ loses only its slash and /custom stays as it is.
  for (const auto& [given, base] : std::vector<std::pair<std::string, std::string>>{
           {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/api/v1"},
           {"  http://127.0.0.1:8080  ", "http://127.0.0.1:8080/api/v1"},
           {"http://host/webui/api/v1/", "http://host/webui/api/v1"},
           {"http://host/custom", "http://host/custom"},
       }) {
    EXPECT_EQ(resolve_open_webui_api_base(given), base) << given;
  }
}

}  // namespace
}  // namespace qv::assets
