#pragma once
// The server's client of the export runner (a Node program driving headless Chromium): one task
// file per task, run by one long-lived runner process that every task shares (one browser, a
// context per task; see export_runner_process.hpp) or, as the fallback, by a runner process of
// its own, a time limit, the response checked so that every file the
// runner names lies where the server allows, outputs moved into the current owner's folders and
// URLs inside converted data rewritten. Blocking: callers are worker threads.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/records/presentation_records.hpp"
#include "json/json_fwd.hpp"

namespace qv::assets {

class ExportRunnerProcess;

struct PresentationExportTaskResult {
  std::string path;
};
struct HtmlToImagesTaskResult {
  std::vector<std::string> paths;
  // The runner's whole answer: beside the files it measures every text box it drew (place, room
  // taken, colour), which the layout check of the built-in templates reads.
  std::shared_ptr<const Json> response;
};
struct PptxToJsonDocument {
  std::vector<Json> layouts;
};

class ExportTaskService {
 public:
  // The runner folder and Node executable from the settings of this moment (see
  // resolve_export_package_root); later changes need a new instance.
  explicit ExportTaskService(int timeout_seconds = 300);
  ExportTaskService(std::filesystem::path export_dir, std::string node_binary, int timeout_seconds);

  int timeout_seconds() const noexcept { return timeout_seconds_; }
  const std::string& node_binary() const noexcept { return node_binary_; }
  const std::filesystem::path& export_dir() const noexcept { return export_dir_; }
  const std::filesystem::path& entrypoint_path() const noexcept { return entrypoint_path_; }

  // `deck_folder`: the id of the deck exported, whose own folder receives the file.
  // `picture_sources`: picture URL -> the served path the runner draws in its place (see
  // remote_picture_store.hpp); sent with the task when not empty.
  PresentationExportTaskResult export_from_url(const std::string& url, const std::string& title,
                                               const std::string& export_as, const std::optional<std::string>& fastapi_url,
                                               const std::optional<std::string>& cookie_header,
                                               const std::optional<std::string>& deck_folder = std::nullopt,
                                               const std::optional<Json>& picture_sources = std::nullopt) const;
  PptxToJsonDocument convert_pptx_to_json(const std::filesystem::path& pptx_path) const;
  HtmlToImagesTaskResult render_jsons_to_images(const std::vector<Json>& data, long long width, long long height,
                                                const std::optional<Json>& fonts = std::nullopt) const;
  core::PresentationAndPath export_presentation(const std::string& presentation_id, const std::string& title,
                                                const std::string& export_as,
                                                const std::optional<std::string>& cookie_header) const;

  // Runs one task; the runner's response. `missing_response` is the detail when it writes none.
  // `refused_input`: the answer (400) when the runner refuses the task's input as unreadable
  // (exit code 3: a damaged or hostile package), rather than failing itself (500).
  Json run_task(const Json& task, const std::string& missing_response,
                const std::optional<std::string>& refused_input = std::nullopt) const;

  // The long-lived runner, or none when every task starts its own (see shared_runner_for).
  const std::shared_ptr<ExportRunnerProcess>& shared_runner() const noexcept { return shared_runner_; }

 private:
  Json run_in_shared_runner(const Json& task, const std::filesystem::path& task_file,
                            const std::filesystem::path& response_file, const std::map<std::string, std::string>& env,
                            const std::string& missing_response,
                            const std::optional<std::string>& refused_input) const;

  std::filesystem::path export_dir_;
  std::filesystem::path entrypoint_path_;
  std::string node_binary_;
  int timeout_seconds_;
  std::shared_ptr<ExportRunnerProcess> shared_runner_;
};

// The runner folder: EXPORT_PACKAGE_ROOT (trimmed) when set; else the first "runners/export"
// folder holding runner.mjs in, in this order: the working directory and its parent, the
// installation the executable belongs to (<exe>/../.. and <exe>/../../share/quorvalen), the
// installation root (core/app_data/installation_paths.hpp); else the first of those candidates.
std::vector<std::filesystem::path> export_package_candidates();
std::filesystem::path resolve_export_package_root();

// The process's one instance, made on first use.
const ExportTaskService& EXPORT_TASK_SERVICE();

}  // namespace qv::assets
