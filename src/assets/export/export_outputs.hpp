#pragma once
// Where the export runner's outputs may lie and where they go afterwards.
#include <filesystem>
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::assets {

// The first of the response's `path`, `file_path` (text only) and `url` that names an existing
// regular file inside APP_DATA_DIRECTORY or the temp root (links resolved); 500 when none does.
std::filesystem::path _resolve_output_path(const Json& response, const std::filesystem::path& working_dir);
// The same for one value.
std::optional<std::filesystem::path> accepted_output_file(const Json& value, const std::filesystem::path& working_dir);

// With an owner in context, moves an export from <app data>/exports into the owner's exports
// folder; refuses outputs anywhere else. Without an owner the file stays where it is.
//
// With `deck_folder` (a deck's id), the export goes one folder deeper, into a folder of that
// deck's own (<exports folder>/<deck id>/<file name>), with or without an owner, so that two
// decks of one title never write the same file and a path once answered keeps its deck's export.
//
// `task_folder`: the folder of the export's own task that the runner wrote into (directly
// below <app data>/exports); a file there is always moved out, into the shared exports folder
// when neither an owner nor a deck gives it a place, since the task folder goes with the task.
std::filesystem::path _move_export_to_owner(const std::filesystem::path& output,
                                            const std::optional<std::string>& deck_folder = std::nullopt,
                                            const std::optional<std::filesystem::path>& task_folder = std::nullopt);

// APP_DATA_DIRECTORY trimmed; none when unset or blank.
std::optional<std::filesystem::path> configured_app_data_directory();
// `p` lies below `root` (both compared as given, so resolve links first); the root itself does not.
bool path_within(const std::filesystem::path& p, const std::filesystem::path& root);

// Folder 0755, file 0644.
void set_output_permissions(const std::filesystem::path& file);

}  // namespace qv::assets
