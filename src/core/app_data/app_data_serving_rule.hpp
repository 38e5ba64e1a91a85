#pragma once
// The one rule for answering a file of the application-data folder, whoever asks and whether
// sign-in is on or off. The /app_data mount, the request gate, the /verify route and the URL
// resolver all decide through it; the per-user access rule (app_data_access.hpp) comes on top.
//
// A file may be answered when
// - the path asked for names a place in an asset folder: a file below a private root (images,
//   exports, uploads, pptx-to-html, pptx-to-json), below fonts/, or below templates/<id>/static/;
// - its real path (links resolved, taken from the opened file itself) names such a place too;
// - it is a regular file with exactly one name: the server never makes hard links, and a second
//   name can be anywhere on the file system (the configuration, the database, a file outside the
//   data folder) with no cheap way to learn where, so a file that has one is not answered;
// - it is none of the hidden data files (hidden_data_files.hpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

// The segments (as normalized_app_data_parts gives them) name a place inside an asset folder.
bool is_app_data_asset_location(const std::vector<std::string>& parts);

// The segments below the real data folder of the opened file `fd`, when it may be answered as
// /app_data/<requested>; none otherwise.
std::optional<std::vector<std::string>> servable_app_data_file(const std::vector<std::string>& requested, int fd);

enum class AppDataFileState { servable, refused, missing };

struct AppDataFileLookup {
  AppDataFileState state = AppDataFileState::refused;
  std::filesystem::path real_path;     // servable only
  std::vector<std::string> real_parts;  // servable only: segments below the real data folder
};

// Opens <APP_DATA_DIRECTORY>/<parts> and judges it. Missing: nothing at that path, not even a
// dangling link. Without APP_DATA_DIRECTORY everything is refused.
AppDataFileLookup look_up_app_data_file(const std::vector<std::string>& parts);

// For the /app_data mount: the file opened for `relative` (decoded, below the prefix) may be
// answered to a request whose undecoded path is `raw_path`. The mount must serve exactly the
// segments that the rule judged, so both must name the same place.
bool app_data_mount_accepts(std::string_view raw_path, std::string_view relative, int fd);

}  // namespace qv::core
