#pragma once
// Running a user's workflow on their ComfyUI server (COMFYUI_URL, COMFYUI_WORKFLOW): the
// prompt and fresh seeds written in, the workflow queued, its history polled until the run has
// finished, and the first output image downloaded into the output folder.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::assets {

struct ComfyUiTimings {
  std::chrono::milliseconds poll_interval{std::chrono::seconds(4)};
  std::chrono::milliseconds overall_limit{std::chrono::seconds(3000)};
  std::chrono::milliseconds submit_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds poll_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds download_timeout{std::chrono::seconds(60)};
};

// The path of the downloaded image; "" when the run finished without an image output (the
// image service then reports that nothing was found). Throws ImageSourceError for every failure
// (missing settings, bad workflow, refused submission, workflow error, time-out) and
// core::net::HttpClientError when the server cannot be reached.
std::string generate_image_comfyui(const std::string& prompt, const std::filesystem::path& output_directory,
                                   const ComfyUiTimings& timings = {});

// Polls <url>/history/<prompt_id> until the run has finished; its history answer.
Json _wait_for_comfyui_completion(const std::string& url, const std::string& prompt_id, const ComfyUiTimings& timings);

// The first output image of a finished run written into the folder; none when it has none.
std::optional<std::string> _download_comfyui_image(const std::string& url, const std::string& prompt_id, const Json& history,
                                                   const std::filesystem::path& output_directory,
                                                   const ComfyUiTimings& timings);

}  // namespace qv::assets
