#include "assets/template_intake/working_directory.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qv::assets {

namespace fs = std::filesystem;

IntakeWorkingDirectory::IntakeWorkingDirectory(std::optional<fs::path> given) {
  if (given) {
    fs::create_directories(*given);
    path_ = std::move(*given);
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "qv-intake-XXXXXX").string();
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
