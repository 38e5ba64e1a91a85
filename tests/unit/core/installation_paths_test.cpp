// The installation root is found from where the binary lies, never from where it was built.
#include "core/app_data/installation_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "core/settings/settings.hpp"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

class InstallationRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-install-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The test run names the installation (tests/CMakeLists.txt); later tests still need it.
    saved_ = settings::get(INSTALL_DIR_SETTING);
    settings::unset(INSTALL_DIR_SETTING);
  }
  void TearDown() override {
    if (saved_) settings::set(INSTALL_DIR_SETTING, *saved_);
    else settings::unset(INSTALL_DIR_SETTING);
    fs::remove_all(dir_);
  }
  std::optional<std::string> saved_;
  void installation_at(const fs::path& root) {
    fs::create_directories(root / "templates");
    fs::create_directories(root / "static");
  }
  fs::path dir_;
};

TEST_F(InstallationRoot, IsFoundAboveOrBesideTheBinary) {
  struct Case {
    std::string name;
    fs::path installation;  // relative to the case folder; empty: none
    fs::path binary;
    fs::path expected;  // empty: the fallback
  };
  const std::vector<Case> cases{
      {"build folder of a tree", "", "build/quorvalen-server", "."},
      {"test binary two levels down", "", "build/tests/test_core", "."},
      {"installed prefix", "share/quorvalen", "bin/quorvalen-server", "share/quorvalen"},
      {"nothing installed", "none", "bin/quorvalen-server", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir_ / c.name;
    if (c.installation != "none") installation_at(base / c.installation);
    fs::create_directories((base / c.binary).parent_path());
    const fs::path fallback = "/working/directory";
    const fs::path expected = c.expected.empty() ? fallback : c.expected == "." ? base : base / c.expected;
    EXPECT_EQ(installation_root_for_executable(base / c.binary, fallback).lexically_normal(), expected);
  }
}

TEST_F(InstallationRoot, TheSettingWins) {
  installation_at(dir_ / "elsewhere");
  settings::set(INSTALL_DIR_SETTING, " " + (dir_ / "elsewhere").string() + " ");
  EXPECT_EQ(installation_templates_root(), dir_ / "elsewhere" / "templates");
  EXPECT_EQ(installation_public_root(), dir_ / "elsewhere" / "public");
}

}  // namespace
}  // namespace qv::core
