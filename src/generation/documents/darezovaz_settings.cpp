/*
 * Finds the runner script and its npm project root by trying ordered lists of places, reads
 * bounded integer settings, and builds the environment for a child process. Settings come through
 * core::settings, and the disk checks turn errors into a plain no, so a missing folder just moves
 * a search on to its next candidate. The environment is built in two steps: variables are filtered
 * by name, then PATH is extended with folders that exist.
 */
#include "generation/documents/darezovaz_settings.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>

#include "core/settings/settings.hpp"
#include "util/source_dir.hpp"
#include "util/usable_cores.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// "/srv/app/server" gives "/srv". The parent of the root is the root itself, so a shallow
// directory ends at "/" instead of failing.
fs::path two_levels_above(const fs::path& dir) { return dir.parent_path().parent_path(); }

fs::path working_directory() {
  // With an error_code, current_path does not throw when the working directory has been removed;
  // "/" then stands in for it.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path("/") : cwd;
}

std::optional<std::string> non_blank_setting(std::string_view name) {
  auto value = core::settings::get(name);
  if (!value) return std::nullopt;
  std::string trimmed = util::utf8::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Variables of the server's environment that the runner, Node and the tools it starts read.
bool is_passed_to_runner(std::string_view name) {
  // An allowlist: a variable that matches neither an exact name nor a prefix below stays out of
  // the child, so a new setting the runner needs must be covered here.
  static const char* const exact[] = {"PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ", "TMPDIR",
                                      "TESSDATA_PREFIX", "OMP_THREAD_LIMIT", "IMAGEMAGICK_BINARY"};
  for (const char* e : exact)
    if (name == e) return true;
  return name.starts_with("LC_") || name.starts_with("DAREZOVAZ_") || name.starts_with("MAGICK_");
}

}  // namespace

int _env_int(std::string_view name, int fallback, int low, int high) {
  const auto raw = core::settings::get(name);
  if (!raw || util::utf8::is_blank(*raw)) return fallback;
  const std::string text = util::utf8::strip(*raw);
  std::string_view digits(text);
  // from_chars accepts a leading "-" but not "+", so the plus is dropped first: "+8" reads as 8.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars leaves value untouched, so the sign picks the bound: a run of twenty
  // nines gives high, the same with a minus gives low. Text such as "12abc" stops the parse early
  // and takes the fallback.
  if (error == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    value = digits.starts_with('-') ? low : high;  // far beyond either end still clamps
  } else if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    spdlog::warn("[DareZovaz] Invalid {}={}; using default {}", name, *raw, fallback);
    return fallback;
  }
  // Clamped while still a long long, so 5000000000 becomes high rather than being mangled by the
  // narrowing to int.
  return static_cast<int>(std::clamp<long long>(value, low, high));
}

int default_num_workers() {
  static const int workers = [] {
    const int cpus = util::usable_cores();
    // 8 cores give 6 workers; 1 or 2 cores still give 1.
    return std::max(1, cpus - 2);
  }();
  return workers;
}

std::vector<fs::path> runner_path_candidates() {
  const fs::path rel = "resources/document-extraction/darezovaz_runner.mjs";
  const fs::path up = two_levels_above(working_directory());
  return {
      "/app/document-extraction-darezovaz/darezovaz_runner.mjs",
      up / rel,
      two_levels_above(util::source_dir()) / rel,
      up / "app" / rel,
      up / "electron" / rel,
      // The runner that ships in this source tree.
      util::source_dir() / "runners/documents/darezovaz_runner.mjs",
  };
}

fs::path resolve_runner_path() {
  // A configured path is returned without a check that it exists, so a wrong one does not fall
  // back to the candidates.
  if (auto configured = non_blank_setting("DAREZOVAZ_RUNNER_PATH")) return fs::path(*configured);
  const auto candidates = runner_path_candidates();
  for (const auto& c : candidates)
    if (is_file(c)) return c;
  return candidates.front();
}

fs::path resolve_package_root(const fs::path& runner_dir) {
  const fs::path up = two_levels_above(working_directory());
  const std::vector<fs::path> candidates{runner_dir,
                                         runner_dir.parent_path(),
                                         runner_dir.parent_path().parent_path(),
                                         up / "document-extraction-liteparse",
                                         up,
                                         "/app/document-extraction-liteparse",
                                         "/app"};
  for (const auto& c : candidates)
    if (is_dir(c / DAREZOVAZ_PACKAGE_DIR)) return c;
  // Walks the list backwards, so when no candidate holds the package "/app" is tried first and
  // runner_dir last.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (is_dir(*it)) return *it;
  return runner_dir;
}

// With path "/usr/bin:/bin" and extra "/opt/x", "/usr/bin", the result is "/opt/x:/usr/bin:/bin"
// if "/opt/x" exists. Directories are compared as text, and the order of extra is kept.
std::string path_with_directories(std::string_view path, const std::vector<std::string>& extra) {
  std::vector<std::string> present;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) present.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  std::string front;
  std::vector<std::string> added;
  for (const auto& dir : extra) {
    if (dir.empty() || !is_dir(dir)) continue;
    if (std::find(present.begin(), present.end(), dir) != present.end()) continue;
    if (std::find(added.begin(), added.end(), dir) != added.end()) continue;
    added.push_back(dir);
    front += dir + ":";
  }
  if (added.empty()) return std::string(path);
  // With an empty PATH the last ":" would leave an empty entry, which POSIX systems read as the
  // current directory.
  if (path.empty()) front.pop_back();
  return front + std::string(path);
}

std::map<std::string, std::string> _build_node_env() {
  std::map<std::string, std::string> env;
  for (auto& [name, value] : core::settings::settings_environment_for_child())
    if (is_passed_to_runner(name)) env.emplace(name, std::move(value));
  std::vector<std::string> extra;
  // A bare program name has an empty parent path, which path_with_directories skips.
  if (auto magick = non_blank_setting("IMAGEMAGICK_BINARY")) extra.push_back(fs::path(*magick).parent_path().string());
  if (auto home = non_blank_setting("MAGICK_HOME")) {
    extra.push_back(*home);
    extra.push_back((fs::path(*home) / "bin").string());
  }
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin", "/bin"})
    extra.emplace_back(dir);
  const auto path = env.find("PATH");
  env["PATH"] = path_with_directories(path == env.end() ? std::string_view() : std::string_view(path->second), extra);
  return env;
}

}  // namespace qv::generation
