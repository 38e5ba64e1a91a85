#pragma once
// Serialises the chat's changes to one deck.
//
// Every change reads rows, decides and writes (index shifts, outline rewrites, whole-tree saves
// of a slide). Two requests doing that at once on one deck would each write what they read, and
// the later commit would silently drop the earlier change. So every mutation of a deck holds
// that deck's lock from its first read to its last write; a second mutation of the same deck
// waits, then reads what the first one wrote. Mutations of other decks do not wait.
//
// The lock lives in the process: the server is one process, and every chat edit of a deck runs
// in it. It is held across image generation and icon search (an element update may need
// either before it can save), which is why it is not a database lock: a database write lock
// held that long would stop every other writer of an SQLite database. The writes of one
// mutation still go into one transaction (core::db::Transaction), so a failure leaves no part
// of them behind.
#include <memory>
#include <mutex>
#include <string>

namespace qv::chat {

class DeckMutationLock {
 public:
  explicit DeckMutationLock(const std::string& presentation_id);
  ~DeckMutationLock();
  DeckMutationLock(const DeckMutationLock&) = delete;
  DeckMutationLock& operator=(const DeckMutationLock&) = delete;

 private:
  std::string key_;
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> held_;
};

}  // namespace qv::chat
