#pragma once
// A private working folder of one intake in the server's temporary tree (TEMP_DIRECTORY),
// removed with its contents when the intake ends (unless the caller gave a folder of its own,
// which stays), and by the start-up wipe after a crash.
#include <filesystem>
#include <optional>

namespace qv::assets {

class IntakeWorkingDirectory {
 public:
  explicit IntakeWorkingDirectory(std::optional<std::filesystem::path> given = std::nullopt);
  ~IntakeWorkingDirectory();
  IntakeWorkingDirectory(const IntakeWorkingDirectory&) = delete;
  IntakeWorkingDirectory& operator=(const IntakeWorkingDirectory&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  bool owned_ = false;
};

}  // namespace qv::assets
