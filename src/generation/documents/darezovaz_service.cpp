/*
 * Parses documents by running a Node.js program as a child process, one per call, and turning its
 * output into a result or a DareZovazError. A parse first checks the runtime, then builds the
 * command line, runs it with a scratch folder of its own, and reads the outcome in one of two
 * modes. In plain mode the text goes through a file and the exit code decides; in JSON mode the
 * output is held in memory and its payload must also report success. The scratch folder and output
 * file live only as long as the run, so the text is read back before they go.
 */
#include "generation/documents/darezovaz_service.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <system_error>

#include "assets/export/child_diagnostics.hpp"
#include "util/bounded_text_buffer.hpp"
#include "core/logging/memory_log.hpp"
#include "core/settings/settings.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "generation/documents/darezovaz_error.hpp"
#include "generation/documents/darezovaz_output.hpp"
#include "generation/documents/darezovaz_settings.hpp"
#include "util/child_process.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

constexpr auto kNodeCheckTimeout = std::chrono::seconds(10);
constexpr auto kImportCheckTimeout = std::chrono::seconds(20);

// Read from the settings for each command rather than kept from construction, so a change applies
// to the next parse. A value of white space alone counts as unset.
std::optional<std::string> per_parse_setting(std::string_view name) {
  auto value = core::settings::get(name);
  if (!value) return std::nullopt;
  std::string trimmed = util::utf8::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Case and surrounding white space do not matter; anything other than "json", unset included,
// means plain mode.
bool json_mode() {
  return util::utf8::ascii_lower(util::utf8::strip(core::settings::get("DAREZOVAZ_RUNNER_OUTPUT").value_or(""))) ==
         "json";
}

// Runs a short check; the error text when it did not end with exit code 0 in time.
std::optional<std::string> check_command(const std::vector<std::string>& argv, const fs::path& cwd,
                                         std::chrono::seconds timeout) {
  try {
    const auto result = util::run_child(argv, _build_node_env(), cwd.string(), timeout);
    // Tested before the exit code so that a timeout is reported as one, whatever code came with
    // it.
    if (result.timed_out) {
      return assets::_command_str(argv) + " timed out after " + std::to_string(timeout.count()) + " seconds";
    }
    if (result.exit_code != 0) {
      return assets::_command_str(argv) + " returned exit code " + std::to_string(result.exit_code) +
             "; stderr=" + assets::_snippet(decode_utf8_replacing(result.stderr_text));
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    // A child that cannot be run at all becomes an error text as well, so callers have a single
    // kind of failure to handle.
    return std::string(e.what());
  }
}

// The runner's own scratch folder (its TMPDIR), removed with whatever a killed runner left; in
// the server's temporary tree, so that the start-up wipe removes it after a crash.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const fs::path base = core::TEMP_FILE_SERVICE().base_dir();
    fs::create_directories(base);
    std::string pattern = (base / "darezovaz-work-XXXXXX").string();
    // `mkdtemp` replaces the X's in the buffer itself, which is why the pattern is a writable
    // string and afterwards holds the real path.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "cannot create a work folder");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string failure_with_streams(const std::string& message, int code, const std::string& stderr_text,
                                 const std::string& stdout_text) {
  return message + "; returncode=" + std::to_string(code) + "; stderr=" + assets::_snippet(stderr_text) +
         "; stdout=" + assets::_snippet(stdout_text);
}

// The last non-empty line of a runner's standard error that is not a note.
std::optional<std::string> last_message_line(std::string_view text) {
  // For "note: page 1\nbad password\nnote: done" this gives "bad password". Text made of notes and
  // blank lines alone gives nothing, and the caller supplies its own message.
  std::optional<std::string> last;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string line = util::utf8::strip(text.substr(0, end));
    if (!line.empty() && !line.starts_with("note: ")) last = line;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return last;
}

// A missing member and one that is not text both give "", so callers need just one test for their
// fallback.
std::string string_member(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The runner's standard output: a file of the scratch folder rather than a pipe into memory,
// so that a long document costs disk while the runner writes it.
class StdoutFile {
 public:
  explicit StdoutFile(const fs::path& folder) {
    std::string pattern = (folder / "darezovaz-stdout-XXXXXX").string();
    // O_CLOEXEC keeps this descriptor from leaking into other child processes the server starts
    // meanwhile.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create the output file");
    path_ = pattern;
  }
  ~StdoutFile() {
    ::close(fd_);
    std::error_code ec;
    fs::remove(path_, ec);
  }
  StdoutFile(const StdoutFile&) = delete;
  StdoutFile& operator=(const StdoutFile&) = delete;
  int fd() const { return fd_; }
  // Opens the file anew by its path, so reading starts at the beginning wherever the writing
  // descriptor stands. Call it after the runner has ended, or the text may be incomplete.
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
  }

 private:
  int fd_ = -1;
  fs::path path_;
};

// What a plain-mode run leaves: the output read back from its file, the last characters of its
// standard error.
struct PlainRun {
  util::ChildResult run;
  std::string output;
  // Bounded, so a runner that writes errors without end cannot fill the memory.
  core::BoundedTextBuffer stderr_tail{8192};
};

// The exit code alone tells success here, and output with code 0 is taken as it is, even when
// empty. Plain text carries no page count, so the result gets 0.
DareZovazParseResult plain_result(const PlainRun& plain, const fs::path& file) {
  const util::ChildResult& run = plain.run;
  const core::BoundedTextBuffer& stderr_tail = plain.stderr_tail;
  const std::string output = decode_utf8_replacing(plain.output);
  if (run.exit_code != 0) {
    std::string error = stderr_tail.get();
    if (error.empty()) error = "DareZovaz failed";
    // The runner's last line on standard error is its message for the uploader (notes come
    // before it); the streams are for the log only.
    throw DareZovazError(failure_with_streams(error, run.exit_code, stderr_tail.get(), output),
                         util::utf8::prefix(last_message_line(stderr_tail.get()).value_or("DareZovaz failed"), 500));
  }
  return {true, std::string(without_bom(output)), file.string(), 0};
}

DareZovazParseResult json_result(const util::ChildResult& run, const fs::path& file) {
  const std::string out = decode_utf8_replacing(run.stdout_text);
  const std::string err = decode_utf8_replacing(run.stderr_text);
  Json payload;
  try {
    // Decoded before the exit code is looked at, because a failed runner may explain itself in the
    // payload. Output that cannot be read is therefore an error even with exit code 0.
    payload = _decode_runner_output(out);
  } catch (const RunnerOutputError& e) {
    throw DareZovazError(failure_with_streams(e.what(), run.exit_code, err, out), e.what());
  }
  if (run.exit_code != 0) {
    spdlog::error("[DareZovaz] Runner failed returncode={} stderr={} stdout={}", run.exit_code, assets::_snippet(err),
                  assets::_snippet(out));
    // The payload's own message comes first, then the error stream, then a fixed text.
    std::string error = string_member(payload, "error");
    if (error.empty()) error = util::utf8::strip(err);
    throw DareZovazError(error.empty() ? "Unknown error" : error);
  }
  const auto ok = payload.find("ok");
  // Only the boolean true is success: a missing "ok", the text "true" or the number 1 all count as
  // failure.
  if (ok == payload.end() || !ok->is_boolean() || !ok->get<bool>()) {
    std::string error = string_member(payload, "error");
    throw DareZovazError(error.empty() ? "DareZovaz parse failed" : error);
  }
  DareZovazParseResult result;
  result.text = string_member(payload, "text");
  // The runner may name another path than the one it was given; without one the input path stands.
  const std::string path = string_member(payload, "filePath");
  result.file_path = path.empty() ? file.string() : path;
  if (const auto pages = payload.find("pageCount"); pages != payload.end() && pages->is_number())
    result.page_count = pages->get<long long>();
  return result;
}

}  // namespace

// The runner's folder is taken from its path and the package root from that folder, so the class
// must declare these three members in this order: C++ initializes by declaration, not by this
// list.
DareZovazService::DareZovazService(int timeout_seconds)
    : timeout_seconds_(timeout_seconds),
      node_binary_(core::settings::get("DAREZOVAZ_NODE_BINARY").value_or("node")),
      dpi_(_env_int("DAREZOVAZ_DPI", 120, 72, 600)),
      num_workers_(_env_int("DAREZOVAZ_NUM_WORKERS", default_num_workers(), 1, 64)),
      runner_path_(resolve_runner_path()),
      runner_dir_(runner_path_.parent_path()),
      package_root_(resolve_package_root(runner_dir_)) {
  // `value_or` covers only an unset name; one set to an empty string is caught here.
  if (node_binary_.empty()) node_binary_ = "node";
}

// Each check builds on the one before, and the file test comes first because it starts no process.
// The first failure ends the checks and gives the reason.
std::pair<bool, std::string> DareZovazService::check_runtime_ready() const {
  std::error_code ec;
  if (!fs::is_regular_file(runner_path_, ec)) return {false, "DareZovaz runner not found at: " + runner_path_.string()};
  if (auto error = check_command({node_binary_, "--version"}, runner_dir_, kNodeCheckTimeout))
    return {false, "Node.js runtime is unavailable: " + *error};
  const fs::path package_dir = package_root_ / DAREZOVAZ_PACKAGE_DIR;
  if (!fs::is_directory(package_dir, ec)) {
    return {false, "DareZovaz npm package missing at " + package_dir.string() +
                       ". Install @llamaindex/darezovaz in the runtime project root."};
  }
  // Run from the package root because Node resolves a bare import in `-e` code from the working
  // directory. This finds a package whose folder exists but which does not load.
  if (auto error = check_command({node_binary_, "--input-type=module", "-e", "import '@llamaindex/darezovaz'"},
                                 package_root_, kImportCheckTimeout))
    return {false, "DareZovaz dependency is unavailable: " + *error};
  return {true, "ok"};
}

// Each value is an argument of its own, so spaces in a path need no quoting. A missing `dpi` falls
// back to the one set at construction.
std::vector<std::string> DareZovazService::command_for(const fs::path& file, bool ocr_enabled,
                                                       const std::string& ocr_language, std::optional<int> dpi,
                                                       bool json) const {
  std::vector<std::string> argv{node_binary_,   runner_path_.string(),
                                "--file",       file.string(),
                                "--ocr-enabled", ocr_enabled ? "true" : "false",
                                "--ocr-language", ocr_language,
                                "--dpi",        std::to_string(dpi.value_or(dpi_)),
                                "--num-workers", std::to_string(num_workers_)};
  if (auto url = per_parse_setting("DAREZOVAZ_OCR_SERVER_URL")) {
    argv.push_back("--ocr-server-url");
    argv.push_back(*url);
  }
  if (auto tessdata = per_parse_setting("DAREZOVAZ_TESSDATA_PATH")) {
    argv.push_back("--tessdata-path");
    argv.push_back(*tessdata);
  }
  argv.push_back("--output-format");
  argv.push_back(json ? "json" : "plain");
  return argv;
}

DareZovazParseResult DareZovazService::parse(const fs::path& file, bool ocr_enabled, const std::string& ocr_language,
                                             std::optional<int> dpi) const {
  if (auto [ready, reason] = check_runtime_ready(); !ready) throw DareZovazError(reason);
  // Read once, so that the runner's format argument, the capture of its output and the reader of
  // the result agree even if the setting changes during the run.
  const bool json = json_mode();
  const auto argv = command_for(file, ocr_enabled, ocr_language, dpi, json);
  spdlog::info("[DareZovaz] Parsing file={} ocr={} language={} dpi={} workers={}", file.string(), ocr_enabled,
               ocr_language, dpi.value_or(dpi_), num_workers_);

  // Declared outside the block because it must outlive the scratch folder and the output file.
  PlainRun plain;
  util::ChildResult& run = plain.run;
  try {
    // Declared before `stdout_file`, so that the file is closed and removed first and the folder
    // after it.
    ScratchDirectory scratch;
    auto env = _build_node_env();
    env["TMPDIR"] = scratch.path().string();
    util::ChildOptions options;
    options.cwd = package_root_.string();
    options.timeout = std::chrono::seconds(timeout_seconds_);
    std::optional<StdoutFile> stdout_file;
    if (!json) {
      // Plain mode: the text to a file, only a tail of the error stream in memory.
      stdout_file.emplace(scratch.path());
      options.stdout_fd = stdout_file->fd();
      options.on_output = [&plain](util::ChildStream, std::string_view chunk) { plain.stderr_tail.append_bytes(chunk); };
    }
    core::log_memory(nullptr, "darezovaz.spawn", Json{{"file", file.filename().string()}});
    run = util::run_child(argv, env, options);
    // Has to happen inside this block, since the file is gone once `stdout_file` is destroyed.
    if (stdout_file) plain.output = stdout_file->read();
  } catch (const std::exception& e) {
    // Covers the preparation too: a scratch folder or output file that cannot be created is
    // reported in the same way as a failed start.
    throw DareZovazError(std::string("DareZovaz could not be started: ") + e.what());
  }
  core::log_memory(nullptr, "darezovaz.exit",
                   Json{{"file", file.filename().string()}, {"returncode", run.exit_code}, {"timed_out", run.timed_out}});
  spdlog::info("[DareZovaz] Runner exited returncode={} command={}", run.exit_code, assets::_command_str(argv));
  // Checked before the output is read, so that text cut off by the timeout is never returned as a
  // finished document.
  if (run.timed_out) throw DareZovazError("DareZovaz timed out after " + std::to_string(timeout_seconds_) + " seconds");
  return json ? json_result(run, file) : plain_result(plain, file);
}

std::string DareZovazService::parse_to_markdown(const fs::path& file, bool ocr_enabled, const std::string& ocr_language,
                                                std::optional<int> dpi) const {
  return parse(file, ocr_enabled, ocr_language, dpi).text;
}

}  // namespace qv::generation
