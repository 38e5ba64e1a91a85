#pragma once
// The process's memory of API keys it has already verified, so that a key costs one Argon2
// verification per process instead of one per request.
//
// An entry is keyed by the SHA-256 digest of the whole key text (the text itself is never kept)
// and records the row id and the exact `secret_hash` the secret was verified against. A hit
// therefore only stands in for the hash check of a row that still carries that same hash: the
// caller re-reads the row on every request, and revocation, expiry and deletion are checked on
// that fresh row before the cache is consulted (see check_api_key_row), while a changed hash
// simply misses. The cache is bounded (least recently used entries go first) and thread-safe.
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv::core {

class VerifiedApiKeyCache {
 public:
  explicit VerifiedApiKeyCache(size_t capacity = 4096);

  // Whether `key_text` was verified against exactly this row id and hash.
  bool contains(std::string_view key_text, std::string_view row_id, std::string_view secret_hash);
  // Whether some verification of `key_text` is remembered (against whichever row and hash).
  bool holds(std::string_view key_text) const;
  // Records a successful verification (the hash the row holds afterwards).
  void remember(std::string_view key_text, std::string_view row_id, std::string_view secret_hash);
  void forget(std::string_view key_text);
  void clear();
  size_t size() const;

 private:
  struct Entry {
    std::string digest;
    std::string row_id;
    std::string secret_hash;
  };
  using List = std::list<Entry>;

  size_t capacity_;
  mutable std::mutex mutex_;
  List entries_;  // most recently used first
  std::unordered_map<std::string, List::iterator> index_;
};

// The one cache of the process.
VerifiedApiKeyCache& verified_api_key_cache();

}  // namespace qv::core
