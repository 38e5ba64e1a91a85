#pragma once
// The server's own files that may lie inside the application-data folder yet are never answered
// as assets: the user-configuration file (provider keys, the session signing key) with its
// backup, lock and half-written copies, the SQLite database with its journal files, the
// temporary tree and the memory store. Deployments may place any of them inside an asset folder,
// so they are recognised by where they are, not by the path a request spells.
//
// Folders are compared by device and inode, gathered at each use: a folder reached through a
// link or a bind mount, or named in another letter case on a file system that ignores case, is
// still the same folder; and a file replaced by rename (as the configuration is written) is
// still covered because its folder and name are what count.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv::core {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file and its companions named after it in the same folder ("userConfig.json.bak",
// "userConfig.json.<...>.tmp", "fastapi.db-wal", "fastapi.db-journal"): every entry of that
// folder whose name begins with `name`, compared without regard to ASCII letter case.
struct HiddenFileFamily {
  FileIdentity folder;
  std::string name;
};

struct HiddenDataFiles {
  std::vector<HiddenFileFamily> families;
  std::vector<FileIdentity> trees;  // folders hidden with everything below them
};

// The hidden files of the current settings: USER_CONFIG_PATH, the SQLite file of the database
// engine, the temporary root, the memory store's folder, vector index and history file. Places
// that do not exist (yet) are left out; a tree or family created later is seen at the next call.
HiddenDataFiles current_hidden_data_files();

// Whether the file at `real_path` (absolute, links resolved) is one of them or lies below one of
// their folders.
bool is_hidden_data_file(const HiddenDataFiles& hidden, const std::filesystem::path& real_path);

}  // namespace qv::core
