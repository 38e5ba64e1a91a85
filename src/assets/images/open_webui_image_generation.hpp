#pragma once
// An Open WebUI server's image generation API: OPEN_WEBUI_IMAGE_URL names the server (its root
// or its API root) and OPEN_WEBUI_IMAGE_API_KEY, when set, is sent as a bearer token.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::assets {

inline constexpr std::string_view OPEN_WEBUI_API_PREFIX = "/api/v1";

// The trimmed URL without trailing "/"; "/api/v1" is appended when it has no path of its own.
std::string resolve_open_webui_api_base(std::string_view base_url);

// Writes one "<uuid>.png" into the folder and returns its path. Failures are ImageSourceError
// with the texts users need to fix the configuration.
std::string generate_image_open_webui(const std::string& prompt, const std::filesystem::path& output_directory);

}  // namespace qv::assets
