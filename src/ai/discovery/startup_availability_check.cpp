/*
 * Throws std::runtime_error when the selected text or image provider lacks a setting it needs,
 * with a message that names what to provide. The check runs only where CAN_CHANGE_KEYS is "false",
 * text provider first, then image provider unless image generation is disabled. It stops at the
 * first problem, so a second missing setting shows up only once the first is set. Apart from
 * Ollama, whose model list is fetched, it looks only at settings and doesn't try whether a key
 * works.
 */
#include "ai/discovery/startup_availability_check.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/config/provider_config.hpp"
#include "ai/ollama/ollama_client.hpp"
#include "core/settings/image_provider_selection.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"

namespace qv::ai {

using core::settings::LLMProvider;

namespace {

bool present(std::string_view name) { return !core::settings::get(name).value_or("").empty(); }
// Stricter than present: a value of only spaces passes there and fails here.
bool present_trimmed(std::string_view name) { return !util::utf8::is_blank(core::settings::get(name).value_or("")); }

void need(std::string_view name, bool trimmed = false) {
  if (!(trimmed ? present_trimmed(name) : present(name))) throw std::runtime_error(std::string(name) + " must be provided");
}

// There is no default case, so a provider added to LLMProvider without a case here would pass
// unchecked.
void check_text_provider() {
  switch (config::get_llm_provider()) {
    case LLMProvider::OPENAI: need("OPENAI_API_KEY"); need("OPENAI_MODEL", true); break;
    case LLMProvider::GOOGLE: need("GOOGLE_API_KEY"); need("GOOGLE_MODEL", true); break;
    case LLMProvider::DEEPSEEK: need("DEEPSEEK_API_KEY", true); need("DEEPSEEK_MODEL", true); break;
    case LLMProvider::VERTEX: {
      // Needs the key or the project, but not both ways at once. A key alone or a project alone
      // passes, a location alone fails the first test, and a key with a location fails the second.
      const bool key = present("VERTEX_API_KEY");
      if (!key && !present("VERTEX_PROJECT")) throw std::runtime_error("Configure VERTEX_API_KEY or VERTEX_PROJECT for Vertex AI");
      if (key && (present("VERTEX_PROJECT") || present("VERTEX_LOCATION")))
        throw std::runtime_error("Vertex config is ambiguous. Use either VERTEX_API_KEY or VERTEX_PROJECT/VERTEX_LOCATION, not both.");
      break;
    }
    case LLMProvider::AZURE:
      need("AZURE_OPENAI_API_KEY");
      need("AZURE_OPENAI_API_VERSION");
      // Either of the two addresses is enough; an empty one counts as missing.
      if (!present("AZURE_OPENAI_ENDPOINT") && !present("AZURE_OPENAI_BASE_URL"))
        throw std::runtime_error("AZURE_OPENAI_ENDPOINT or AZURE_OPENAI_BASE_URL must be provided");
      break;
    case LLMProvider::BEDROCK:
      need("BEDROCK_MODEL", true);
      // One API key or the complete AWS pair will do: an access key id without its secret fails.
      if (!present_trimmed("BEDROCK_API_KEY") &&
          !(present_trimmed("BEDROCK_AWS_ACCESS_KEY_ID") && present_trimmed("BEDROCK_AWS_SECRET_ACCESS_KEY")))
        throw std::runtime_error("Set BEDROCK_API_KEY, or set BEDROCK_AWS_ACCESS_KEY_ID and BEDROCK_AWS_SECRET_ACCESS_KEY");
      break;
    case LLMProvider::OPENROUTER: need("OPENROUTER_API_KEY"); need("OPENROUTER_MODEL", true); break;
    case LLMProvider::FIREWORKS: need("FIREWORKS_API_KEY", true); need("FIREWORKS_MODEL", true); break;
    case LLMProvider::TOGETHER: need("TOGETHER_API_KEY", true); need("TOGETHER_MODEL", true); break;
    case LLMProvider::CEREBRAS: need("CEREBRAS_API_KEY"); break;
    case LLMProvider::LITELLM: need("LITELLM_BASE_URL", true); need("LITELLM_MODEL", true); break;
    case LLMProvider::LMSTUDIO: need("LMSTUDIO_MODEL", true); break;
    case LLMProvider::ANTHROPIC: need("ANTHROPIC_API_KEY"); need("ANTHROPIC_MODEL", true); break;
    case LLMProvider::OLLAMA: {
      need("OLLAMA_MODEL");
      // The dereference relies on the need() call above, which throws when the setting is absent
      // or empty.
      const std::string model = *core::settings::get("OLLAMA_MODEL");
      const auto pulled = list_available_ollama_models(std::nullopt);
      // Names must match exactly, tag included: "m" is not found when the list holds "m:latest".
      if (std::none_of(pulled.begin(), pulled.end(), [&](const auto& m) { return m.name == model; }))
        throw std::runtime_error("Model " + model + " is not available in Ollama. Pull it in Ollama, then check models in Quorvalen.");
      break;
    }
    case LLMProvider::CUSTOM: need("CUSTOM_MODEL"); need("CUSTOM_LLM_URL"); break;
    // No setting is required here, so selecting this provider passes at once.
    case LLMProvider::CODEX: break;
  }
}

void check_image_provider() {
  // Unset or empty is the one case the selection answers with none; other texts throw there.
  const auto provider = core::settings::get_selected_image_provider();
  // Needed before the dereference in the switch below.
  if (!provider) throw std::runtime_error("IMAGE_PROVIDER must be provided");
  using core::settings::ImageProvider;
  switch (*provider) {
    case ImageProvider::PEXELS: need("PEXELS_API_KEY"); break;
    case ImageProvider::PIXABAY: need("PIXABAY_API_KEY"); break;
    // Both of these work with the Google key that the text provider uses, so one setting can serve
    // both checks.
    case ImageProvider::GEMINI_FLASH:
    case ImageProvider::NANOBANANA_PRO: need("GOOGLE_API_KEY"); break;
    case ImageProvider::DALLE3:
    case ImageProvider::GPT_IMAGE_1_5: need("OPENAI_API_KEY"); break;
    case ImageProvider::COMFYUI: need("COMFYUI_URL"); need("COMFYUI_WORKFLOW"); break;
    // These two pass with no further setting checked.
    case ImageProvider::OPEN_WEBUI:
    case ImageProvider::OPENAI_COMPATIBLE: break;
  }
}

}  // namespace

void check_llm_and_image_provider_api_or_model_availability() {
  // Compares with the exact text "false": an unset value or another spelling such as "False" skips
  // all checks.
  if (core::settings::get("CAN_CHANGE_KEYS") != std::optional<std::string>("false")) return;
  check_text_provider();
  // Comes before the image check because that one throws when IMAGE_PROVIDER is unset, which is
  // fine while images are disabled.
  if (core::settings::is_image_generation_disabled()) return;
  check_image_provider();
}

}  // namespace qv::ai
