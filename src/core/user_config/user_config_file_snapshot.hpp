#pragma once
// The user-configuration file as the per-request refresh sees it: the raw object and the record
// built from it, read and parsed again only when the file (or its backup) changed on disk.
//
// The refresh runs before every request, so reading and parsing the file each time would cost
// more than the rest of the request path; the file's identity (inode, size, modification time,
// of the file and of its backup, which the store falls back to) decides whether the cached
// snapshot is still the file's content.
#include <memory>
#include <optional>
#include <string>

#include "core/user_config/user_config.hpp"
#include "json/json_fwd.hpp"

namespace qv::core {

struct UserConfigFileSnapshot {
  Json raw;                          // the file's object (the backup's when the file is unusable)
  std::optional<UserConfig> config;  // none when the object is not a valid UserConfig
};

// The current snapshot of the file at `path` (never empty). A snapshot whose object is not a
// valid record prints "Error while loading user config" once, when the content is first seen.
std::shared_ptr<const UserConfigFileSnapshot> load_user_config_snapshot(const std::string& path);

// Forgets the cached snapshot (tests that rewrite a file within one timestamp tick).
void forget_user_config_snapshot();

// While one of these lives on a thread, the file's identity is checked once: later lookups of
// the same path on that thread get the snapshot of that check, until this process updates a
// configuration file (through the store) or the cache is forgotten. A request holds one, so its
// configuration refresh, its signing key and its settings all come from one look at the file,
// and each request still sees every change made before it began. Nests; not shared between
// threads.
class UserConfigSnapshotPin {
 public:
  UserConfigSnapshotPin();
  ~UserConfigSnapshotPin();
  UserConfigSnapshotPin(const UserConfigSnapshotPin&) = delete;
  UserConfigSnapshotPin& operator=(const UserConfigSnapshotPin&) = delete;
};

}  // namespace qv::core
