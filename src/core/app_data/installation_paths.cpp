/*
 * Finds the folder of the installation's own data and derives the other places from it.
 * installation_root takes the setting first, then climbs from the running binary, and ends at the
 * working directory. The templates, assets, static and public getters each ask it again, so
 * nothing is cached and a changed setting shows at the next call.
 */
#include "core/app_data/installation_paths.hpp"

#include <spdlog/spdlog.h>

#include <array>

#include "core/settings/settings.hpp"
#include "util/utf8.hpp"

namespace qv::core {
namespace fs = std::filesystem;

namespace {

// Both folders must be there, so a directory that merely has one of them is passed over; an
// unreadable place counts as no instead of throwing.
bool holds_installation(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir / "templates", ec) && fs::is_directory(dir / "static", ec);
}

}  // namespace

fs::path installation_root_for_executable(const fs::path& executable, const fs::path& fallback) {
  // A build folder of the tree (build/, build/tests/) or <prefix>/bin of an installed copy.
  fs::path dir = executable.parent_path();
  // Four rounds at most: for /opt/q/build/tests/server they look at /opt/q/build/tests,
  // /opt/q/build, /opt/q and /opt.
  for (int level = 0; level < 4 && !dir.empty(); ++level) {
    if (holds_installation(dir)) return dir;
    if (holds_installation(dir / "share" / "quorvalen")) return dir / "share" / "quorvalen";
    // The parent of "/" is "/" itself, so the climb stops there instead of repeating the same
    // lookup.
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return fallback;
}

fs::path installation_root() {
  if (auto set = settings::get(INSTALL_DIR_SETTING)) {
    const std::string dir = util::utf8::strip(*set);
    // A relative setting counts from the working directory; ".." is removed in the text only,
    // links are not followed.
    if (!dir.empty()) return fs::absolute(dir).lexically_normal();
  }
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // A successful call clears the error code, so the check below judges this call and not the one
  // before.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return cwd;
  return installation_root_for_executable(exe, cwd);
}

fs::path installation_templates_root() { return installation_root() / "templates"; }
fs::path installation_assets_root() { return installation_root() / "assets"; }
fs::path installation_static_root() { return installation_root() / "static"; }
fs::path installation_public_root() { return installation_root() / "public"; }

void report_missing_installation_data() {
  const fs::path root = installation_root();
  constexpr std::array<std::string_view, 6> expected{"templates", "assets/fonts.json", "assets/icons.json",
                                                     "static/icons/bold", "static/icons/placeholder.svg",
                                                     "static/images/placeholder.jpg"};
  for (auto relative : expected) {
    std::error_code ec;
    if (!fs::exists(root / relative, ec)) {
      spdlog::warn("Installation data missing: {} (run scripts/setup, or set {})", (root / relative).string(), INSTALL_DIR_SETTING);
    }
  }
}

}  // namespace qv::core
