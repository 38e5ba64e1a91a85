#pragma once
// Each server's own part of the temporary root, and the upload area that every server shares.
//
// Several servers may be given one TEMP_DIRECTORY (the default is one fixed path). Each takes a
// folder of its own below it, "server-<host>-<pid>", and holds an exclusive lock on the file
// beside it ("server-<host>-<pid>.lock") for as long as it runs. A start empties only its own
// folder, and removes the folders of servers whose lock nobody holds any more: their process is
// gone, and nothing else ever writes there.
//
// Uploads and the texts extracted from them must reach every server (an upload taken by one is
// decomposed or generated from on another), so they live in the shared data folder, in
// "<data>/shared_temp", and not in any server's temporary folder. Nothing empties that area at a
// start; files in it that nobody touched for SHARED_TEMP_MAX_AGE are removed (at start and when
// an owner uploads again).
#include <chrono>
#include <filesystem>

namespace qv::core {

inline constexpr const char* SHARED_TEMP_FOLDER = "shared_temp";
inline constexpr std::chrono::hours SHARED_TEMP_MAX_AGE{24};

// Claims this process's folder below `root` (created empty; an old folder of the same name is
// emptied) and removes the folders of servers that no longer run. Returns the folder's path.
// Refuses a dangerous root as wipe_temp_root does. The lock is held until the process ends;
// a second claim in the same process returns the same folder.
std::filesystem::path claim_server_temp_folder(const std::filesystem::path& root);

// This server's folder below the temporary root as the settings give it now: the claimed one
// (a root changed since, which only tests do, is claimed anew).
std::filesystem::path current_server_temp_folder();

// "<APP_DATA_DIRECTORY>/shared_temp"; without a data folder, `fallback` (one process alone).
std::filesystem::path shared_temp_root(const std::filesystem::path& fallback);
// The same from the settings as they are now, with the temporary root as the fallback.
std::filesystem::path configured_shared_temp_root();

// Below `dir`: removes files and links not modified for `max_age`, then folders left empty that
// are as old, except those directly in `dir` (owners' folders, which a request may be about to
// fill). Never follows a link; errors (a file another server removed first) are skipped.
void remove_stale_shared_files(const std::filesystem::path& dir, std::chrono::seconds max_age);

}  // namespace qv::core
