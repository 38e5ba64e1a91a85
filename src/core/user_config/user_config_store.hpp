#pragma once
// The user-configuration file store: one JSON object on disk, shared by several writers and
// possibly several processes.
//
// Reads never fail: they fall back to the backup copy (P + ".bak") and then to an empty object.
// Updates are read-modify-write under a lock file (P + ".lock", created exclusively, naming its
// holder; taken over at once when the holder no longer runs, else stale after 30 s by
// modification time), written through a 0600 temporary file that is forced to disk and
// renamed over P, and keep a backup of the last valid content. The store knows nothing of the
// keys inside the object.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "web/http_error.hpp"

namespace qv::core {

inline constexpr double LOCK_TIMEOUT_SECONDS = 5.0;
inline constexpr double LOCK_STALE_SECONDS = 30.0;
inline constexpr double RETRY_DELAY_SECONDS = 0.05;
inline constexpr int MAX_IO_ATTEMPTS = 6;

// A failed file-system step of the store. `code()` is the errno of the last attempt (0 when the
// failure is not an operating-system error).
class UserConfigStoreError : public std::runtime_error {
 public:
  UserConfigStoreError(int code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The lock could not be taken within LOCK_TIMEOUT_SECONDS: another writer holds it, and a
// request that meets this is answered 503 with Retry-After.
class UserConfigLockTimeout : public UserConfigStoreError, public web::TemporaryFailure {
 public:
  explicit UserConfigLockTimeout(const std::string& lock_path)
      : UserConfigStoreError(0, "Timed out waiting for user config lock: " + lock_path) {}
  int retry_after_seconds() const noexcept override { return 5; }
  std::string public_detail() const override {
    return "The configuration is being changed by another request; try again in a few seconds";
  }
};

// The update function returned something other than a JSON object; nothing was written.
class UserConfigTypeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The current object (the backup's when P is unusable), or an empty object. Never throws; takes
// no lock. Also creates the directory and sets P and the backup to mode 0600.
Json read_user_config_file(const std::string& config_path);

// Under the lock: reads the current object, passes a copy to `update`, writes what it returns
// and returns a copy of that. Any failure (time-out, write failure, an exception from `update`,
// UserConfigTypeError for a non-object) is thrown after the lock is released, with P unchanged.
Json update_user_config_file(const std::string& config_path,
                             const std::function<Json(Json)>& update);

// Removes the temporary files that writers killed mid-update left beside P (each holds every
// secret of the configuration): those whose writer no longer runs or that are
// LOCK_STALE_SECONDS old. Files named with this process's id count as left over too (a
// restarted container reuses its id), so it is called at start-up, before this process writes.
// A dead writer's lock needs nothing here: the next update takes it over at once. Failures are
// printed, never thrown.
void remove_abandoned_user_config_files(const std::string& config_path);

// How many updates this process has made to any configuration file (successful or not), so
// that a copy of the file kept for a while can tell that this process itself changed it.
std::uint64_t user_config_update_count();

namespace detail {
// One file-system step retried on EACCES, EBUSY and EPERM: `op` returns 0 or an errno. Sleeps
// RETRY_DELAY_SECONDS x attempt between attempts; after MAX_IO_ATTEMPTS throws
// "Failed to <label>: <error>". Any other errno is thrown at once as the bare error.
void retry_file_step(std::string_view label, const std::string& path,
                     const std::function<int()>& op);
// The text of an operating-system error on a path: "[Errno 2] No such file or directory: 'p'".
std::string os_error_text(int code, const std::string& path);
}  // namespace detail

}  // namespace qv::core
