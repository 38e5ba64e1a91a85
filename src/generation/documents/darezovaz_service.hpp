#pragma once
// The client of the document-extraction runner: checks that Node.js, the runner script and its
// npm package are there, runs the runner as one child process per document with the options on
// its command line (never through a shell), reads the text in plain or JSON mode, and reports
// every failure as DareZovazError.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::generation {

struct DareZovazParseResult {
  bool ok = true;
  std::string text;
  std::string file_path;
  long long page_count = 0;  // 0 in plain mode
};

class DareZovazService {
 public:
  // Reads the runner's settings (node program, runner path, resolution, workers) once.
  explicit DareZovazService(int timeout_seconds = 600);

  // (true, "ok"), or false with the reason of the first failing check: the runner script, the
  // node program (10 s), the package folder, the package's import (20 s).
  std::pair<bool, std::string> check_runtime_ready() const;

  // Blocking. `dpi` none takes the client's resolution. Throws DareZovazError.
  DareZovazParseResult parse(const std::filesystem::path& file, bool ocr_enabled = true,
                             const std::string& ocr_language = "eng", std::optional<int> dpi = std::nullopt) const;
  // The parse's text ("" when it has none).
  std::string parse_to_markdown(const std::filesystem::path& file, bool ocr_enabled = true,
                                const std::string& ocr_language = "eng",
                                std::optional<int> dpi = std::nullopt) const;

  int timeout_seconds() const noexcept { return timeout_seconds_; }
  const std::string& node_binary() const noexcept { return node_binary_; }
  int dpi() const noexcept { return dpi_; }
  int num_workers() const noexcept { return num_workers_; }
  const std::filesystem::path& runner_path() const noexcept { return runner_path_; }
  const std::filesystem::path& runner_dir() const noexcept { return runner_dir_; }
  const std::filesystem::path& package_root() const noexcept { return package_root_; }

  // The command line of one parse, in the runner's order; `json` selects the output mode.
  std::vector<std::string> command_for(const std::filesystem::path& file, bool ocr_enabled,
                                       const std::string& ocr_language, std::optional<int> dpi, bool json) const;

 private:
  int timeout_seconds_;
  std::string node_binary_;
  int dpi_;
  int num_workers_;
  std::filesystem::path runner_path_;
  std::filesystem::path runner_dir_;
  std::filesystem::path package_root_;
};

}  // namespace qv::generation
