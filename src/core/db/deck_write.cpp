#include "core/db/deck_write.hpp"

#include <map>
#include <stdexcept>

#include "core/ids/uuid_text.hpp"

namespace qv::core::db {
namespace {

// One mutex per deck that some writer holds or waits for; an entry is dropped when its last
// holder leaves, so the map stays as small as the number of decks being written.
struct LockRegistry {
  std::mutex guard;
  std::map<std::string, std::pair<std::shared_ptr<std::recursive_mutex>, int>> locks;
};

LockRegistry& registry() {
  static LockRegistry r;
  return r;
}

std::string canonical_id(std::string_view presentation_id) {
  auto id = parse_uuid(presentation_id);
  if (!id) throw std::invalid_argument("presentation id is not a UUID");
  return std::move(*id);
}

}  // namespace

DeckLock::DeckLock(std::string_view presentation_id) : key_(canonical_id(presentation_id)) {
  {
    std::lock_guard<std::mutex> g(registry().guard);
    auto& entry = registry().locks[key_];
    if (!entry.first) entry.first = std::make_shared<std::recursive_mutex>();
    ++entry.second;
    mutex_ = entry.first;
  }
  try {
    mutex_->lock();
  } catch (...) {
    std::lock_guard<std::mutex> g(registry().guard);
    auto it = registry().locks.find(key_);
    if (it != registry().locks.end() && --it->second.second == 0) registry().locks.erase(it);
    throw;
  }
}

DeckLock::~DeckLock() {
  mutex_->unlock();
  std::lock_guard<std::mutex> g(registry().guard);
  auto it = registry().locks.find(key_);
  if (it != registry().locks.end() && --it->second.second == 0) registry().locks.erase(it);
}

DeckWrite::DeckWrite(DbSession& session, std::string_view presentation_id) : session_(session) {
  const std::string id = canonical_id(presentation_id);
  if (!session_.in_transaction()) {
    lock_.emplace(id);
    session_.begin();
    own_transaction_ = true;
  }
  try {
    // Not owner-filtered: the lock is the deck's, whoever owns it.
    const char* sql = session_.dialect() == Dialect::postgresql
                          ? "SELECT \"id\" FROM \"presentations\" WHERE \"id\" = ? FOR UPDATE"
                          : "SELECT \"id\" FROM \"presentations\" WHERE \"id\" = ?";
    exists_ = session_.select_one(sql, {uuid_param(id)}, 1).has_value();
  } catch (...) {
    if (own_transaction_) {
      try {
        session_.rollback();
      } catch (...) {
      }
    }
    throw;
  }
}

DeckWrite::~DeckWrite() {
  if (done_ || !own_transaction_) return;
  try {
    session_.rollback();
  } catch (...) {
  }
}

void DeckWrite::commit() {
  done_ = true;
  if (own_transaction_) session_.commit();
}

}  // namespace qv::core::db
