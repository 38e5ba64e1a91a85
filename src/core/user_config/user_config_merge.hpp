#pragma once
// The user-configuration file laid over the live settings: the record that the refresh writes
// into the settings map.
#include "core/user_config/user_config.hpp"
#include "core/user_config/user_config_file_snapshot.hpp"

namespace qv::core {

// The merged record for the file of USER_CONFIG_PATH (none when unset or empty) over the current
// settings. Throws records::ValidationError when a value taken from the settings does not fit
// its key (a file value that does not fit makes the whole file count as empty instead).
UserConfig get_user_config();

// The same for a given file snapshot (nullptr: no file).
UserConfig merge_user_config_with_settings(const UserConfigFileSnapshot* file);

// The path of the user-configuration file; none when USER_CONFIG_PATH is unset or empty.
std::optional<std::string> user_config_path();

}  // namespace qv::core
