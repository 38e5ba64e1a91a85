#pragma once
// The temporary-file sandbox. Files a client sees by path (uploads, the texts extracted from them)
// live in the shared area, with one directory per owner, so that any server of a deployment takes
// a path another one answered. Every path a client hands in is resolved to its real path and must
// lie inside the current owner's directory there (the whole area when no owner is in context);
// anything else is refused with an HttpError (400 outside, 404 missing). Work files that no client
// names (extraction scratch, intake and export folders) live in this server's own temporary
// folder, emptied at start-up (server_temp_tree.hpp).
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
  // Takes the folders as given; nothing is touched on disk (see claim_server_temp_folder for the
  // start-up). `base_dir` is the server's own temporary folder; `shared_dir` the area of client
  // paths (the same folder when not given: one process alone).
  explicit TempFileService(std::filesystem::path base_dir, std::filesystem::path shared_dir = {});

  const std::filesystem::path& base_dir() const noexcept { return base_dir_; }
  const std::filesystem::path& shared_dir() const noexcept { return shared_dir_; }

  // The last path component (backslashes count as slashes), trimmed; 400 "Invalid filename"
  // when that is empty, "." or "..".
  static std::string sanitize_upload_filename(std::optional<std::string_view> filename);

  // The current owner's directory in the shared area (created when missing): the area itself
  // without an owner.
  std::filesystem::path owner_directory() const;
  // A new directory for work files of the current owner in this server's own folder.
  std::filesystem::path create_scratch_dir() const;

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

  // Removes the server's own folder with everything in it (when it exists), under the wipe's
  // safety rules. The shared area is left to the other servers.
  void cleanup_base_dir() const;

 private:
  std::filesystem::path base_dir_;
  std::filesystem::path shared_dir_;
};

// The root from TEMP_DIRECTORY, or /tmp/quorvalen when it is unset or empty. Every server's
// folder lies below it.
std::filesystem::path configured_temp_root();

// Throws std::runtime_error for a root that is "/", the home folder, the application-data folder
// or an ancestor of either.
void refuse_dangerous_temp_root(const std::filesystem::path& root);

// Empties and recreates the root, bottom-up, never following a symbolic link. Refuses (throws
// std::runtime_error) a root that is "/", the home folder, the application-data folder or an
// ancestor of either, since emptying it would destroy data that is not the server's to delete.
void wipe_temp_root(const std::filesystem::path& root);
// The same refusals, then the root is removed and not recreated.
void remove_temp_root(const std::filesystem::path& root);

// The process's one service, made on first use from TEMP_DIRECTORY and APP_DATA_DIRECTORY: making
// it claims (and empties) this server's folder below the root and removes stale shared files.
// Both are read once: later changes of the settings do not move them.
TempFileService& TEMP_FILE_SERVICE();

}  // namespace qv::core
