#pragma once
// The models a ChatGPT account can be asked for.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qv::ai::config {

inline constexpr std::array<std::string_view, 7> SUPPORTED_CODEX_MODELS{
    "gpt-5.4", "gpt-5.5", "gpt-5.6-sol", "gpt-5.4-mini", "gpt-5.6-terra", "gpt-5.3-codex-spark", "gpt-5.6-luna",
};
inline constexpr std::string_view DEFAULT_CODEX_MODEL = "gpt-5.6-luna";

// The setting when it names a supported model exactly, else the default.
std::string codex_model_for(const std::optional<std::string>& setting);

}  // namespace qv::ai::config
