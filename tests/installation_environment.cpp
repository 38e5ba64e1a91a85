// Every test binary's installation is the tree it was built from (the build's own record of it),
// wherever the build folder is and whatever the working directory: a build folder outside the
// tree has no installation above its binaries, and the tests do not load the environment into
// the settings as the server does at start. A run that names an installation keeps it.
#include <gtest/gtest.h>

#include "core/app_data/installation_paths.hpp"
#include "core/settings/settings.hpp"
#include "util/source_dir.hpp"

namespace {

class TreeInstallation : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qv::core::settings::get(qv::core::INSTALL_DIR_SETTING))
      qv::core::settings::set(qv::core::INSTALL_DIR_SETTING, qv::util::source_dir().string());
  }
};

const auto* const kTreeInstallation = ::testing::AddGlobalTestEnvironment(new TreeInstallation);

}  // namespace
