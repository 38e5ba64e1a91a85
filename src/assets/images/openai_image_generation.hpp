#pragma once
// Image sources that speak OpenAI's image generation protocol: DALL-E 3 and GPT Image 1.5 at
// OpenAI (https://api.openai.com/v1, replaceable through OPENAI_API_BASE_URL)
// and any OpenAI-compatible image endpoint. Each writes one "<uuid>.png" into the output folder
// and returns its path. A refusal of the service is thrown as ai::calls::OpenAiApiError (so its
// status and a safe sentence reach the client); any other failure as ImageSourceError.
#include <filesystem>
#include <string>

namespace qv::assets {

std::string generate_image_openai_dalle3(const std::string& prompt, const std::filesystem::path& output_directory);
std::string generate_image_openai_gpt_image_1_5(const std::string& prompt, const std::filesystem::path& output_directory);
// OPENAI_COMPAT_IMAGE_BASE_URL, OPENAI_COMPAT_IMAGE_API_KEY and OPENAI_COMPAT_IMAGE_MODEL.
std::string generate_image_openai_compatible(const std::string& prompt, const std::filesystem::path& output_directory);

}  // namespace qv::assets
