#include "core/user_config/user_config_file_snapshot.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <nlohmann/json.hpp>

#include "core/user_config/user_config_store.hpp"

namespace qv::core {

namespace {

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  mode_t mode = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identify(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode & 0777};
}

struct Cache {
  // Every request looks: lookups share the lock, only a read of the file takes it alone.
  std::shared_mutex mutex;
  std::string path;
  FileIdentity file;
  FileIdentity backup;
  std::shared_ptr<const UserConfigFileSnapshot> snapshot;
};

Cache& cache() {
  static Cache c;
  return c;
}

// A new snapshot, or `previous` when the content is the same (a file rewritten unchanged, or
// only its mode set back): an unchanged broken file is reported once, not at every touch.
std::shared_ptr<const UserConfigFileSnapshot> read_snapshot(
    const std::string& path, const std::shared_ptr<const UserConfigFileSnapshot>& previous) {
  Json raw = read_user_config_file(path);
  if (previous && previous->raw == raw) return previous;
  auto snapshot = std::make_shared<UserConfigFileSnapshot>();
  snapshot->raw = std::move(raw);
  try {
    snapshot->config = parse_user_config(snapshot->raw);
  } catch (const std::exception&) {
    std::printf("Error while loading user config\n");
    std::fflush(stdout);
  }
  return snapshot;
}

std::atomic<std::uint64_t> g_forget_count{0};

// What invalidates a pinned snapshot: an update of a configuration file by this process, or a
// forgotten cache.
std::uint64_t local_change_count() {
  return user_config_update_count() + g_forget_count.load(std::memory_order_acquire);
}

// The last snapshot a pinned lookup found stays with the thread between requests (`valid`
// says whether it stands for the current request): a request whose check finds the same
// snapshot then changes nothing here, and no counter shared by all threads is touched for it.
struct ThreadPin {
  int depth = 0;
  bool valid = false;
  std::string path;
  std::shared_ptr<const UserConfigFileSnapshot> snapshot;
  std::uint64_t changes = 0;
};

thread_local ThreadPin t_pin;

std::shared_ptr<const UserConfigFileSnapshot> checked_snapshot(const std::string& path) {
  auto& c = cache();
  // Taken before the lock: every request asks, and the two file-system calls need no lock.
  const FileIdentity file = identify(path);
  const FileIdentity backup = identify(path + ".bak");
  // The mode is part of the identity so that a file whose permissions were widened is read
  // (and set back to 0600) by the store again.
  {
    std::shared_lock shared(c.mutex);
    if (c.snapshot && c.path == path && c.file == file && c.backup == backup) return c.snapshot;
  }
  std::lock_guard lock(c.mutex);
  if (c.snapshot && c.path == path && c.file == file && c.backup == backup) return c.snapshot;
  c.snapshot = read_snapshot(path, c.path == path ? c.snapshot : nullptr);
  c.path = path;
  // The identities seen before the read: a file replaced while it was read is read again next
  // time (when the read only set the mode to 0600, that costs one more read, once).
  c.file = file;
  c.backup = backup;
  return c.snapshot;
}

}  // namespace

std::shared_ptr<const UserConfigFileSnapshot> load_user_config_snapshot(const std::string& path) {
  ThreadPin& pin = t_pin;
  if (pin.depth == 0) return checked_snapshot(path);
  // Counted before the check: an update made meanwhile makes the next lookup check again.
  const std::uint64_t changes = local_change_count();
  if (pin.valid && pin.changes == changes && pin.path == path) return pin.snapshot;
  auto snapshot = checked_snapshot(path);
  if (pin.path != path) pin.path = path;
  if (pin.snapshot != snapshot) pin.snapshot = snapshot;
  pin.changes = changes;
  pin.valid = true;
  return snapshot;
}

void forget_user_config_snapshot() {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  c.snapshot.reset();
  g_forget_count.fetch_add(1, std::memory_order_acq_rel);
}

UserConfigSnapshotPin::UserConfigSnapshotPin() { ++t_pin.depth; }

UserConfigSnapshotPin::~UserConfigSnapshotPin() {
  if (--t_pin.depth == 0) t_pin.valid = false;
}

}  // namespace qv::core
