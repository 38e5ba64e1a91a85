#include "assets/template_intake/working_directory.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/temp_files/temp_file_service.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

IntakeWorkingDirectory::IntakeWorkingDirectory(std::optional<fs::path> given) {
  if (given) {
    fs::create_directories(*given);
    path_ = std::move(*given);
    return;
  }
  // Inside the server's temporary tree, which is wiped when the server starts: a folder left by
  // a crash mid-intake does not outlive the next start.
  const fs::path root = core::TEMP_FILE_SERVICE().base_dir();
  fs::create_directories(root);
  std::string pattern = (root / "qv-intake-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot create a working folder");  // mode 0700
  path_ = buf.data();
  owned_ = true;
}

IntakeWorkingDirectory::~IntakeWorkingDirectory() {
  if (!owned_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace qv::assets
