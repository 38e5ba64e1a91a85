#include "core/db/startup_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/db/connection.hpp"
#include "core/db/session.hpp"

namespace qv::core::db {
namespace {

// The advisory lock's key: any fixed number no other client of the database uses for its own
// advisory locks ("QVSTART" in ASCII).
constexpr long long kStartupAdvisoryKey = 0x51565354415254LL;

}  // namespace

struct StartupLock::Held {
  std::optional<DbSession> session;  // PostgreSQL: the connection that holds the advisory lock
  int fd = -1;                        // SQLite: the locked file
};

std::string sqlite_startup_lock_path(const std::string& database_path) { return database_path + ".startup-lock"; }

StartupLock::StartupLock(const DatabaseAddress& address) : held_(std::make_unique<Held>()) {
  if (address.dialect == Dialect::postgresql) {
    held_->session.emplace(open_connection(address, ConnectionPurpose::migration), address.dialect);
    (void)held_->session->select_value("SELECT 1 FROM pg_advisory_lock(" + std::to_string(kStartupAdvisoryKey) + ")");
    return;
  }
  if (address.sqlite_path.empty() || address.sqlite_path == ":memory:") return;
  const std::string path = sqlite_startup_lock_path(address.sqlite_path);
  held_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (held_->fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot open " + path);
  while (::flock(held_->fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(held_->fd);
    throw std::system_error(error, std::generic_category(), "Cannot lock " + path);
  }
}

StartupLock::~StartupLock() {
  if (held_->session) {
    try {
      (void)held_->session->select_value("SELECT CASE WHEN pg_advisory_unlock(" + std::to_string(kStartupAdvisoryKey) + ") THEN 1 ELSE 0 END");
    } catch (...) {
      // Closing the connection below releases the lock as well.
    }
  }
  if (held_->fd >= 0) ::close(held_->fd);  // closing the file releases its lock
}

}  // namespace qv::core::db
