#include "chat/deck_store/deck_mutation_lock.hpp"

#include <map>

namespace qv::chat {
namespace {

// One mutex per deck that some request is changing or waiting to change; an entry is dropped
// when its last holder leaves, so the map stays as small as the number of decks in use.
struct LockRegistry {
  std::mutex guard;
  std::map<std::string, std::pair<std::shared_ptr<std::mutex>, int>> locks;
};

LockRegistry& registry() {
  static LockRegistry r;
  return r;
}

}  // namespace

DeckMutationLock::DeckMutationLock(const std::string& presentation_id) : key_(presentation_id) {
  {
    std::lock_guard<std::mutex> g(registry().guard);
    auto& entry = registry().locks[key_];
    if (!entry.first) entry.first = std::make_shared<std::mutex>();
    ++entry.second;
    mutex_ = entry.first;
  }
  held_ = std::unique_lock<std::mutex>(*mutex_);
}

DeckMutationLock::~DeckMutationLock() {
  held_.unlock();
  std::lock_guard<std::mutex> g(registry().guard);
  auto it = registry().locks.find(key_);
  if (it != registry().locks.end() && --it->second.second == 0) registry().locks.erase(it);
}

}  // namespace qv::chat
