#pragma once
// The temporary-file sandbox: one root that belongs to this process (emptied at start-up), with
// one directory per owner. Every path a client hands in is resolved to its real path and must lie
// inside the current owner's directory (the whole root when no owner is in context); anything
// else is refused with an HttpError (400 outside, 404 missing).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::web {
struct UploadedFile;
}

namespace qv::core {

inline constexpr std::string_view DEFAULT_TEMP_ROOT = "/tmp/quorvalen";

class TempFileService {
 public:
  // Takes the root as given; nothing is touched on disk (see wipe_temp_root for the start-up).
  explicit TempFileService(std::filesystem::path base_dir);

  const std::filesystem::path& base_dir() const noexcept { return base_dir_; }

  // The last path component (backslashes count as slashes), trimmed; 400 "Invalid filename"
  // when that is empty, "." or "..".
  static std::string sanitize_upload_filename(std::optional<std::string_view> filename);

  // The current owner's directory (created when missing): the root itself without an owner.
  std::filesystem::path owner_directory() const;

  std::filesystem::path resolve_temp_path(std::string_view path, bool must_exist = false) const;
  std::vector<std::filesystem::path> resolve_existing_temp_paths(const std::vector<std::string>& paths) const;

  std::filesystem::path create_dir_in_dir(const std::filesystem::path& base,
                                          std::optional<std::string_view> name = std::nullopt) const;
  std::filesystem::path create_temp_dir(std::optional<std::string_view> name = std::nullopt) const;
  std::filesystem::path create_temp_file_path(std::string_view file_name,
                                              std::optional<std::filesystem::path> directory = std::nullopt) const;
  // Writes the upload's whole content to `path` (created or replaced). The parent directory must
  // exist; a missing one is an operating-system error (std::filesystem::filesystem_error).
  void update_temp_file_from_upload(std::string_view path, const web::UploadedFile& upload) const;

  // Removes the root with everything in it (when it exists), under the wipe's safety rules.
  void cleanup_base_dir() const;

 private:
  std::filesystem::path base_dir_;
};

// The root from TEMP_DIRECTORY, or /tmp/quorvalen when it is unset or empty.
std::filesystem::path configured_temp_root();

// Empties and recreates the root, bottom-up, never following a symbolic link. Refuses (throws
// std::runtime_error) a root that is "/", the home folder, the application-data folder or an
// ancestor of either, since emptying it would destroy data that is not the server's to delete.
void wipe_temp_root(const std::filesystem::path& root);
// The same refusals, then the root is removed and not recreated.
void remove_temp_root(const std::filesystem::path& root);

// The process's one service, made on first use from TEMP_DIRECTORY; making it wipes the root.
// The root is read once: later changes of the setting do not move it.
TempFileService& TEMP_FILE_SERVICE();

}  // namespace qv::core
