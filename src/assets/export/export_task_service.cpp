#include "assets/export/export_task_service.hpp"

#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "assets/export/child_diagnostics.hpp"
#include "assets/export/conversion_assets.hpp"
#include "assets/export/export_outputs.hpp"
#include "assets/export/export_page_url.hpp"
#include "assets/export/export_runner_process.hpp"
#include "assets/export/json_image_inlining.hpp"
#include "assets/export/remote_picture_store.hpp"
#include "assets/export/remote_picture_urls.hpp"
#include "assets/images/picture_limits.hpp"
#include "assets/template_intake/pptx_package_check.hpp"
#include "util/bounded_text_buffer.hpp"
#include "core/tasks/per_user_limit.hpp"
#include "core/logging/memory_log.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "assets/export/export_preconditions.hpp"
#include "core/temp_files/file_names.hpp"
#include "core/temp_files/server_temp_tree.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "core/ids/uuid_hex.hpp"
#include "core/ids/uuid_text.hpp"
#include "core/settings/zip_limit_settings.hpp"
#include "util/child_process.hpp"
#include "util/fifo_gate.hpp"
#include "util/usable_cores.hpp"
#include "core/app_data/installation_paths.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "json/parse.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

// The runner's exit code for input it refuses to read (runner.mjs).
constexpr int kInputRefusedExit = 3;

constexpr const char* kPackageEntry = "node_modules/@quorvalen/export-core/dist/index.js";

std::string setting_or(std::string_view name, std::string fallback) {
  auto v = core::settings::get(name);
  return v && !v->empty() ? *v : fallback;
}

// The task's own folder, readable by the server's user only, removed with everything in it.
class TaskDirectory {
 public:
  TaskDirectory() {
    fs::path root = core::current_server_temp_folder();
    if (auto owner = core::get_current_owner_id()) root /= *owner;
    fs::create_directories(root);
    std::string pattern = (root / "export-task-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), "cannot create the task folder");
    path_ = buf.data();
  }
  ~TaskDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::map<std::string, std::string> runner_environment() {
  if (!configured_app_data_directory()) throw web::HttpError(500, "APP_DATA_DIRECTORY is required for export tasks");
  const auto data = core::settings::get("APP_DATA_DIRECTORY");  // handed on as set
  fs::path temp = core::current_server_temp_folder();
  if (auto owner = core::get_current_owner_id()) temp /= *owner;
  // The runner opens uploaded packages too (PPTX reading): it is held to the server's limits, as
  // the server reads them now, not to limits of its own.
  const archive::ZipLimits zip = core::settings::zip_limits();
  std::map<std::string, std::string> overrides{{"APP_DATA_DIRECTORY", *data},
                                               {"TEMP_DIRECTORY", temp.string()},
                                               {"ASSETS_BASE_URL", "/app_data"},
                                               {"ZIP_MAX_ENTRY_BYTES", std::to_string(zip.max_entry_bytes)},
                                               {"ZIP_MAX_PACKAGE_BYTES", std::to_string(zip.max_package_bytes)},
                                               {"ZIP_MAX_COMPRESSION_RATIO", std::to_string(zip.max_compression_ratio)},
                                               // Every picture a task draws is held to it, whatever road it came by.
                                               {"EXPORT_MAX_PICTURE_PIXELS", std::to_string(export_max_picture_pixels())}};
  if (!core::settings::is_set("PUPPETEER_TMP_DIR")) overrides["PUPPETEER_TMP_DIR"] = (temp / "puppeteer").string();
  if (!core::settings::is_set("PUPPETEER_CACHE_DIR")) overrides["PUPPETEER_CACHE_DIR"] = (temp / "puppeteer-cache").string();
  if (util::utf8::ascii_lower(core::settings::get("QUORVALEN_ELECTRON").value_or("")) == "true") {
    std::error_code ec;
    auto exe = core::settings::get("PUPPETEER_EXECUTABLE_PATH");
    if (!exe || !fs::is_regular_file(*exe, ec)) {
      throw web::HttpError(500, "The pinned Electron Chromium runtime is unavailable. Refusing to download or launch a "
                                "different browser version.");
    }
  }
  return core::settings::build_child_environment(overrides).values;
}

std::string task_type(const Json& task) { return task.value("type", std::string()); }

Json read_response_file(const fs::path& response_file, const std::string& missing_response) {
  std::error_code ec;
  if (!fs::is_regular_file(response_file, ec)) throw web::HttpError(500, missing_response);
  std::ifstream in(response_file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  Json response = qv::json::parse_or_discarded(text);
  if (response.is_discarded()) throw web::HttpError(500, "Export task produced invalid JSON output");
  return response;
}

// One long-lived runner serves every task unless the runner folder has no serve mode (an
// older package) or EXPORT_RUNNER_MODE is "per-task"; then each task starts a runner of its own.
std::shared_ptr<ExportRunnerProcess> shared_runner_for(const fs::path& export_dir, const std::string& node_binary) {
  const std::string mode = util::utf8::ascii_lower(util::utf8::strip(core::settings::get("EXPORT_RUNNER_MODE").value_or("")));
  std::error_code ec;
  if (mode == "per-task" || !fs::is_regular_file(export_dir / "serve.mjs", ec)) return nullptr;
  // A small young generation: V8 otherwise grows it to 32 MiB for the bursts of a PPTX or a PDF
  // and keeps all of it for the runner's life, which no collection at idle gives back.
  return std::make_shared<ExportRunnerProcess>(
      std::vector<std::string>{node_binary, "--max-semi-space-size=2", (export_dir / "runner.mjs").string(), "--serve"},
      export_dir.string());
}

// The shared name rules, and the characters that some file system a download lands on refuses.
std::string sanitize_file_name(std::string_view name) {
  std::string out;
  for (unsigned char c : core::clean_file_name_text(name)) {
    if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The folder one export task's runner writes its file into: <exports>/.task-<random>, made by
// this task alone, so that no other export (of this server or of another sharing the data
// folder) ever writes, moves or replaces a file of the same name. Removed with whatever is left
// in it when the task ends; the finished file has been moved out by then.
class ExportTaskFolder {
 public:
  ExportTaskFolder() {
    auto data = configured_app_data_directory();
    if (!data) throw web::HttpError(500, "APP_DATA_DIRECTORY is required for exported files");
    const fs::path exports = fs::weakly_canonical(*data / "exports");
    fs::create_directories(exports);
    remove_abandoned(exports);
    for (;;) {
      fs::path candidate = exports / (".task-" + core::uuid4_hex());
      if (::mkdir(candidate.c_str(), 0700) == 0) {
        path_ = std::move(candidate);
        return;
      }
      if (errno != EEXIST) throw web::HttpError(500, "Cannot create the export's folder: " + std::string(std::strerror(errno)));
    }
  }
  ~ExportTaskFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ExportTaskFolder(const ExportTaskFolder&) = delete;
  ExportTaskFolder& operator=(const ExportTaskFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  // Task folders that a server killed mid-export left behind. No export runs for longer than an
  // hour (the runner's time limit is minutes), so an older one belongs to no running task of
  // any server sharing the folder.
  static void remove_abandoned(const fs::path& exports) {
    std::error_code ec;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::directory_iterator(exports, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".task-", 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
      if (entry.last_write_time(ec) < cutoff && !ec) fs::remove_all(entry.path(), ec);
    }
  }

  fs::path path_;
};

}  // namespace

std::vector<fs::path> export_package_candidates() {
  std::vector<fs::path> out;
  const auto add = [&](const fs::path& base) { out.push_back((base / "runners" / "export").lexically_normal()); };
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (!ec) {
    add(cwd);
    add(cwd.parent_path());
  }
  // An installed binary sits in <installation>/bin or in a build folder of the tree.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    add(exe.parent_path().parent_path());
    add(exe.parent_path().parent_path() / "share" / "quorvalen");
  }
  add(core::installation_root());
  return out;
}

fs::path resolve_export_package_root() {
  if (auto root = core::settings::get("EXPORT_PACKAGE_ROOT"); root && !util::utf8::strip(*root).empty()) {
    return fs::path(util::utf8::strip(*root));
  }
  const auto candidates = export_package_candidates();
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c / "runner.mjs", ec)) return c;
  }
  return candidates.front();
}

ExportTaskService::ExportTaskService(int timeout_seconds)
    : ExportTaskService(resolve_export_package_root(), setting_or("DAREZOVAZ_NODE_BINARY", "node"), timeout_seconds) {}

ExportTaskService::ExportTaskService(fs::path export_dir, std::string node_binary, int timeout_seconds)
    : export_dir_(std::move(export_dir)),
      entrypoint_path_(export_dir_ / "runner.mjs"),
      node_binary_(std::move(node_binary)),
      timeout_seconds_(timeout_seconds),
      shared_runner_(shared_runner_for(export_dir_, node_binary_)) {}

// Runner tasks at once in this process: as many as the cores it may use, and at least two so
// that one long task does not hold up the next.
namespace {
util::FifoGate& runner_gate() {
  static util::FifoGate gate(std::max(2, util::usable_cores()));
  return gate;
}
}  // namespace

Json ExportTaskService::run_task(const Json& task, const std::string& missing_response,
                                 const std::optional<std::string>& refused_input) const {
  std::error_code ec;
  if (!fs::is_regular_file(entrypoint_path_, ec)) {
    throw web::HttpError(500, "Export runtime not found at " + entrypoint_path_.string());
  }
  if (!fs::is_regular_file(export_dir_ / kPackageEntry, ec)) {
    throw web::HttpError(500, "Export package not found at " + (export_dir_ / kPackageEntry).string());
  }
  try {
    TaskDirectory dir;
    const fs::path task_file = dir.path() / "export_task.json";
    const fs::path response_file = dir.path() / "export_task.response.json";
    {
      std::ofstream out(task_file, std::ios::binary);
      out << task.dump();
      if (!out) throw std::system_error(EIO, std::generic_category(), "cannot write " + task_file.string());
    }
    const auto env = runner_environment();
    // Tasks beyond the gate's number wait here, before their time limit starts: a browser that
    // draws many pages on few cores answers each of them too late for its own time limits.
    const auto turn = runner_gate().enter();
    if (shared_runner_) return run_in_shared_runner(task, task_file, response_file, env, missing_response, refused_input);
    core::log_memory(nullptr, "export_task.spawn", Json{{"type", task_type(task)}});
    const std::vector<std::string> argv{node_binary_, entrypoint_path_.string(), task_file.string()};
    // Only the last 8192 characters of each stream are kept, however much the runner prints.
    core::BoundedTextBuffer out_tail, err_tail;
    util::ChildOptions options;
    options.cwd = export_dir_.string();
    options.timeout = std::chrono::seconds(timeout_seconds_);
    options.on_started = [&argv](pid_t pid) {
      spdlog::info("[export_runtime] child started pid={} command={}", pid, _command_str(argv));
    };
    options.on_output = [&out_tail, &err_tail](util::ChildStream stream, std::string_view chunk) {
      const bool is_out = stream == util::ChildStream::out;
      spdlog::debug("[export_runtime] {} chunk={} bytes", is_out ? "stdout" : "stderr", chunk.size());
      (is_out ? out_tail : err_tail).append_bytes(chunk);
    };
    const util::ChildResult result = util::run_child(argv, env, options);
    if (result.timed_out) {
      throw web::HttpError(500, "Export task timed out after " + std::to_string(timeout_seconds_) + " seconds");
    }
    spdlog::info("[export_runtime] child exited pid={} returncode={}", result.pid, result.exit_code);
    core::log_memory(nullptr, "export_task.exit", Json{{"type", task_type(task)}, {"returncode", result.exit_code}});
    if (result.exit_code == kInputRefusedExit && refused_input) {
      // The upload's fault, not the runner's: the client gets the answer for bad input, the
      // log the runner's reason.
      spdlog::warn("[export_runtime] input refused: {}", _snippet(err_tail.get()));
      throw web::HttpError(400, *refused_input);
    }
    if (result.exit_code != 0) {
      throw web::HttpError(500, "Export task failed. returncode=" + std::to_string(result.exit_code) +
                                    " stderr=" + _snippet(err_tail.get()) + " stdout=" + _snippet(out_tail.get()));
    }
    return read_response_file(response_file, missing_response);
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(500, std::string("Failed to run export task: ") + e.what());
  }
}

Json ExportTaskService::run_in_shared_runner(const Json& task, const fs::path& task_file, const fs::path& response_file,
                                             const std::map<std::string, std::string>& env,
                                             const std::string& missing_response,
                                             const std::optional<std::string>& refused_input) const {
  // The runner process serves every owner, so it starts with no owner's folders: its browser's
  // profile lives in the shared temp root, and each task brings its own environment.
  std::map<std::string, std::string> process_env;
  {
    core::OwnerScope no_owner(core::OwnerContextSnapshot{});
    process_env = runner_environment();
  }
  // The runner ends a task past this limit by itself, shortly before the server gives up on it.
  const int limit_ms = timeout_seconds_ * 1000;
  process_env["QUORVALEN_RUNNER_LIMIT_MS"] = std::to_string(std::max(1000, limit_ms - std::min(10000, limit_ms / 4)));
  // glibc's threshold otherwise follows the largest block freed (up to 32 MiB), so a task's
  // buffers of a few megabytes come from the heap and stay with the process once freed; above a
  // fixed threshold each such block is its own mapping, returned when it is freed.
  if (!process_env.count("MALLOC_MMAP_THRESHOLD_")) process_env["MALLOC_MMAP_THRESHOLD_"] = "131072";
  const auto started = std::chrono::steady_clock::now();
  const RunnerAnswer answer =
      shared_runner_->run(task_file, env, process_env, std::chrono::seconds(timeout_seconds_));
  spdlog::info("[export_runtime] shared runner task type={} ms={} steps={}", task_type(task),
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count(),
               answer.timeline.empty() ? "{}" : answer.timeline);
  switch (answer.kind) {
    case RunnerAnswer::Kind::done: return read_response_file(response_file, missing_response);
    case RunnerAnswer::Kind::timed_out:
      throw web::HttpError(500, "Export task timed out after " + std::to_string(timeout_seconds_) + " seconds");
    case RunnerAnswer::Kind::failed:
      if (answer.input_refused && refused_input) {
        spdlog::warn("[export_runtime] input refused: {}", _snippet(answer.error));
        throw web::HttpError(400, *refused_input);
      }
      throw web::HttpError(500, "Export task failed. returncode=1 stderr=" + _snippet(answer.error) + " stdout=");
    case RunnerAnswer::Kind::runner_ended:
      break;
  }
  throw web::HttpError(500, "Export task failed. returncode=-1 stderr=" + _snippet(answer.error) + " stdout=");
}

PresentationExportTaskResult ExportTaskService::export_from_url(const std::string& url, const std::string& title,
                                                                const std::string& export_as,
                                                                const std::optional<std::string>& fastapi_url,
                                                                const std::optional<std::string>& cookie_header,
                                                                const std::optional<std::string>& deck_folder,
                                                                const std::optional<Json>& picture_sources) const {
  const bool has_cookie = cookie_header && !cookie_header->empty();
  spdlog::info("[export_runtime] export_from_url url={} format={} cookie_header={}", url.substr(0, url.find('#')),
               export_as, has_cookie ? "set" : "empty");
  Json task{{"type", "export"},
                  {"url", url},
                  {"format", export_as},
                  {"title", title},
                  {"fastapiUrl", fastapi_url && !fastapi_url->empty() ? Json(*fastapi_url) : Json()},
                  {"cookieHeader", has_cookie ? Json(*cookie_header) : Json()}};
  if (picture_sources && !picture_sources->empty()) task["pictureSources"] = *picture_sources;
  const ExportTaskFolder folder;
  task["outputFolder"] = folder.path().string();
  const Json response = run_task(task, "Export task did not produce a response file");
  fs::path output = _move_export_to_owner(_resolve_output_path(response, export_dir_), deck_folder, folder.path());
  set_output_permissions(output);
  return {output.string()};
}

PptxToJsonDocument ExportTaskService::convert_pptx_to_json(const fs::path& pptx_path) const {
  std::error_code ec;
  if (!fs::is_regular_file(pptx_path, ec)) throw web::HttpError(400, "PPTX not found: " + pptx_path.string());
  const Json response = run_task(Json{{"type", "pptx-to-json"}, {"pptx_path", pptx_path.string()}},
                                 "PPTX-to-JSON export task did not produce a response file",
                                 std::string(INVALID_PPTX_UPLOAD_ERROR));
  const fs::path output = _resolve_output_path(response, export_dir_);
  std::ifstream in(output, std::ios::binary);
  Json data = qv::json::parse_or_discarded(std::string((std::istreambuf_iterator<char>(in)), {}));
  if (data.is_discarded()) throw web::HttpError(500, "PPTX-to-JSON export produced invalid JSON output");
  _absolutize_conversion_asset_urls(data, output);
  _scope_conversion_artifacts(data, output);
  if (!data.is_object() || !data.contains("layouts") || !data["layouts"].is_array()) {
    throw web::HttpError(500, "PPTX-to-JSON export produced invalid output");
  }
  PptxToJsonDocument document;
  for (auto& layout : data["layouts"]) {
    if (!layout.is_object()) throw web::HttpError(500, "PPTX-to-JSON export produced invalid output");
    document.layouts.push_back(std::move(layout));
  }
  return document;
}

HtmlToImagesTaskResult ExportTaskService::render_jsons_to_images(const std::vector<Json>& data, long long width,
                                                                 long long height, const std::optional<Json>& fonts) const {
  if (data.empty()) throw web::HttpError(400, "At least one JSON slide is required");
  if (width <= 0 || height <= 0) throw web::HttpError(400, "JSON-to-images dimensions must be positive");
  // Outside pictures are kept and then inlined like any other; URLs of served files are left to
  // the inlining, which holds them to the owner's access rules.
  std::vector<std::string> picture_urls;
  for (const auto& layout : data) collect_picture_urls(layout, picture_urls);
  std::erase_if(picture_urls, [](const std::string& url) { return served_path_of_url(url).has_value(); });
  const auto pictures = keep_pictures(picture_urls);
  Json jsons = Json::array();
  for (const auto& layout : data) {
    Json copy = layout;
    replace_picture_urls(copy, pictures);
    jsons.push_back(_localize_json_image_assets(copy));
  }
  Json task{{"type", "json-to-images"}, {"jsons", std::move(jsons)}, {"width", width}, {"height", height}};
  if (fonts && !fonts->empty()) task["fonts"] = *fonts;
  const Json response = run_task(task, "JSON-to-images export task did not produce response files");
  const Json* paths = response.is_object() && response.contains("file_paths") ? &response["file_paths"] : nullptr;
  if (!paths || !paths->is_array() || paths->size() != data.size()) {
    throw web::HttpError(500, "JSON-to-images export task produced invalid output");
  }
  HtmlToImagesTaskResult result;
  for (const auto& p : *paths) {
    auto file = accepted_output_file(p, export_dir_);
    if (!file) throw web::HttpError(500, "Export task returned no output file inside the permitted folders");
    set_output_permissions(*file);
    result.paths.push_back(file->string());
  }
  result.response = std::make_shared<const Json>(response);
  return result;
}

core::PresentationAndPath ExportTaskService::export_presentation(const std::string& presentation_id, const std::string& title,
                                                                 const std::string& export_as,
                                                                 const std::optional<std::string>& cookie_header) const {
  // One user's exports take turns (EXPORTS_PER_USER at once); others' exports are not held up.
  const auto turn = core::USER_EXPORT_LIMIT().acquire_for_current_owner();
  core::log_memory(nullptr, "presentation.export.start", Json{{"presentation_id", presentation_id}, {"format", export_as}});
  require_slides_to_export(presentation_id);
  auto [url, api] = _build_presentation_export_url(presentation_id, cookie_header);
  std::string name = util::utf8::strip(title);
  if (name.empty()) name = core::new_uuid();
  const std::string base = core::safe_export_basename(sanitize_file_name(name));
  // Outside pictures are fetched and kept before the runner starts: it makes no outside request.
  const auto started = std::chrono::steady_clock::now();
  const auto picture_sources = deck_picture_sources(presentation_id);
  const auto pictures_done = std::chrono::steady_clock::now();
  const auto exported =
      export_from_url(url, base, export_as, export_api_origin(api), cookie_header, presentation_id, picture_sources);
  const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  const auto finished = std::chrono::steady_clock::now();
  spdlog::info("[presentation.export] step times presentation_id={} pictures={:.1f}ms export={:.1f}ms total={:.1f}ms",
               presentation_id, ms(started, pictures_done), ms(pictures_done, finished), ms(started, finished));
  core::log_memory(nullptr, "presentation.export.finish", Json{{"presentation_id", presentation_id}, {"format", export_as}});
  return core::PresentationAndPath{presentation_id, exported.path};
}

const ExportTaskService& EXPORT_TASK_SERVICE() {
  static const ExportTaskService service(300);
  return service;
}

}  // namespace qv::assets
