/*
 * Keeps verified keys in a list ordered by last use, with a map from digest to list node for
 * lookup. Splicing leaves list iterators valid, so a hit moves its entry to the front without
 * touching the map. One mutex guards both, and digests are computed before it is taken.
 */
#include "core/credentials/verified_api_key_cache.hpp"

#include "util/crypto.hpp"

namespace qv::core {

// A capacity of 0 becomes 1, or remember() would evict each entry as soon as it was added.
VerifiedApiKeyCache::VerifiedApiKeyCache(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

bool VerifiedApiKeyCache::contains(std::string_view key_text, std::string_view row_id, std::string_view secret_hash) {
  const std::string digest = util::crypto::sha256(key_text);
  std::lock_guard lock(mutex_);
  auto it = index_.find(digest);
  if (it == index_.end()) return false;
  const Entry& e = *it->second;
  // A mismatch leaves the entry and its place alone; the next remember() for this key overwrites
  // it.
  if (e.row_id != row_id || e.secret_hash != secret_hash) return false;
  entries_.splice(entries_.begin(), entries_, it->second);
  return true;
}

bool VerifiedApiKeyCache::holds(std::string_view key_text) const {
  const std::string digest = util::crypto::sha256(key_text);
  std::lock_guard lock(mutex_);
  return index_.contains(digest);
}

void VerifiedApiKeyCache::remember(std::string_view key_text, std::string_view row_id, std::string_view secret_hash) {
  std::string digest = util::crypto::sha256(key_text);
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(digest); it != index_.end()) {
    it->second->row_id = std::string(row_id);
    it->second->secret_hash = std::string(secret_hash);
    entries_.splice(entries_.begin(), entries_, it->second);
    return;
  }
  entries_.push_front(Entry{digest, std::string(row_id), std::string(secret_hash)});
  index_.emplace(std::move(digest), entries_.begin());
  while (entries_.size() > capacity_) {
    // The map entry goes first, because its key is read from the list node that pop_back destroys.
    index_.erase(entries_.back().digest);
    entries_.pop_back();
  }
}

void VerifiedApiKeyCache::forget(std::string_view key_text) {
  const std::string digest = util::crypto::sha256(key_text);
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(digest); it != index_.end()) {
    entries_.erase(it->second);
    index_.erase(it);
  }
}

void VerifiedApiKeyCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  index_.clear();
}

size_t VerifiedApiKeyCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

VerifiedApiKeyCache& verified_api_key_cache() {
  static VerifiedApiKeyCache cache;
  return cache;
}

}  // namespace qv::core
