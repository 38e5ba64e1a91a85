#pragma once
// Where the installation keeps its own data: built-in templates, catalogues (assets/), served
// files (static/), the front end's public folder stand-in (public/, holding vendor/fonts) and
// the runners. The root is QUORVALEN_INSTALL_DIR when set; else it is found from the running
// binary: the first of its folder's ancestors (up to three levels) that holds templates/ and
// static/, or such a share/quorvalen folder beside it; else the working directory. Nothing here
// depends on where the source tree was when the binary was built, so a moved or installed tree
// keeps working.
#include <filesystem>
#include <string_view>

namespace qv::core {

inline constexpr std::string_view INSTALL_DIR_SETTING = "QUORVALEN_INSTALL_DIR";

// Looked up at each call (the setting may change in tests); cheap.
std::filesystem::path installation_root();

// The root found for a binary at `executable` (no setting consulted); for tests.
std::filesystem::path installation_root_for_executable(const std::filesystem::path& executable,
                                                       const std::filesystem::path& fallback);

std::filesystem::path installation_templates_root();  // <root>/templates
std::filesystem::path installation_assets_root();     // <root>/assets
std::filesystem::path installation_static_root();     // <root>/static
std::filesystem::path installation_public_root();     // <root>/public: serves /vendor/fonts/...

// Logs a warning for each data file of the installation that is missing (font catalogue, icon
// list, icon files, placeholders); the features that need one report it again when used.
void report_missing_installation_data();

}  // namespace qv::core
