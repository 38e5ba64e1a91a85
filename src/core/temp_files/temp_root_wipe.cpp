// The start-up wipe of the temporary root.
//
// TEMP_DIRECTORY comes from whoever launches the server; a mistaken value ("/", "$HOME", the
// data folder) must not become a recursive delete of everything below it. The wipe therefore
// refuses such roots, and it removes links as links: std::filesystem::remove_all never descends
// into the target of a symbolic link.
#include <stdexcept>
#include <system_error>

#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/temp_files/temp_file_service.hpp"

namespace qv::core {

namespace fs = std::filesystem;

namespace {

// Absolute and normalised without touching the disk, and, where it exists, its real path too:
// a root given through a link is judged by both names.
std::vector<fs::path> names_of(const fs::path& p) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec).lexically_normal();
  if (!ec) {
    if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    out.push_back(absolute);
  }
  fs::path real = fs::weakly_canonical(p, ec);
  if (!ec) out.push_back(real);
  return out;
}

// `ancestor` equals `p` or lies above it.
bool is_ancestor_or_same(const fs::path& ancestor, const fs::path& p) {
  auto a = ancestor.begin();
  auto b = p.begin();
  for (; a != ancestor.end(); ++a, ++b) {
    if (b == p.end() || *a != *b) return false;
  }
  return true;
}

}  // namespace

void refuse_dangerous_temp_root(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> protected_dirs;
  if (auto home = settings::get("HOME"); home && !home->empty()) protected_dirs.emplace_back("the home folder", *home);
  if (auto data = settings::get_app_data_directory_env(); data && !data->empty())
    protected_dirs.emplace_back("the application-data folder", *data);
  for (const auto& name : names_of(root)) {
    if (name == name.root_path())
      throw std::runtime_error("Refusing to empty the temporary root " + root.string() + ": it is the file-system root");
    for (const auto& [what, dir] : protected_dirs) {
      for (const auto& protected_name : names_of(dir)) {
        if (is_ancestor_or_same(name, protected_name))
          throw std::runtime_error("Refusing to empty the temporary root " + root.string() + ": it is " + what +
                                   " or one of its ancestors");
      }
    }
  }
}

void remove_temp_root(const fs::path& root) {
  refuse_dangerous_temp_root(root);
  std::error_code ec;
  const auto status = fs::symlink_status(root, ec);
  // A link or a file in the root's place goes as itself; a directory with its content.
  if (status.type() != fs::file_type::not_found) fs::remove_all(root);
}

void wipe_temp_root(const fs::path& root) {
  remove_temp_root(root);
  fs::create_directories(root);
}

}  // namespace qv::core
