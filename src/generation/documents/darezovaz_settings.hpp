#pragma once
// Where the document-extraction runner and its npm package are, the integer settings with their
// clamps, and the environment its child process gets.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::generation {

inline constexpr std::string_view DAREZOVAZ_PACKAGE_DIR = "node_modules/@llamaindex/darezovaz";

// Unset or blank: the default. Not an integer: logged ("[DareZovaz] Invalid ...") and the
// default. Otherwise clamped to [low, high].
int _env_int(std::string_view name, int fallback, int low, int high);

// The processors of the machine minus 2, at least 1 (read once).
int default_num_workers();

// The places a runner script is looked for, in order.
std::vector<std::filesystem::path> runner_path_candidates();
// DAREZOVAZ_RUNNER_PATH when set, else the first candidate that is a file, else the first one.
std::filesystem::path resolve_runner_path();
// The npm project root for a runner directory: the first candidate holding the package, else
// the last one that exists, else the runner directory.
std::filesystem::path resolve_package_root(const std::filesystem::path& runner_dir);

// The runner's environment (`_build_node_env`): only what it needs of the server's settings
// (PATH, HOME, locale, temporary folder, the runner's own and ImageMagick's and Tesseract's
// settings), never provider keys or other secrets. PATH gains, in front, the directory of
// IMAGEMAGICK_BINARY, MAGICK_HOME and its "bin", then the usual program folders, each only when
// it exists and is not on PATH yet.
std::map<std::string, std::string> _build_node_env();

// PATH with `extra` directories put in front, each once, only when it is a directory and not
// already on PATH.
std::string path_with_directories(std::string_view path, const std::vector<std::string>& extra);

}  // namespace qv::generation
