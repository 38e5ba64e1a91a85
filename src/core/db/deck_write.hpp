#pragma once
// One writer of a deck at a time.
//
// Every change to a deck reads its rows, decides and writes (index shifts, slide replacement,
// the count `n_slides` beside the slide rows). Two writers doing that at once would each write
// what they read: a slide counted twice or not at all, two slides at one index, a slide added
// to a deck that was deleted meanwhile. So every writer of a deck or its slides changes them
// through a DeckWrite, which holds the deck from before its first read to its commit:
// - in this process, a mutex per deck (DeckLock), so a second writer of the deck queues rather
//   than failing on the database's busy time-out, and writers of other decks never wait;
// - in the database, where it must hold across processes: the transaction itself on SQLite
//   (begun IMMEDIATE, so it takes the file's write lock at once) and the deck row locked FOR
//   UPDATE on PostgreSQL. A delete of the deck takes the same row lock, so a writer either
//   finishes before the delete or finds the deck gone, never half way.
// Reads that decide a write happen after the DeckWrite begins, inside it.
//
// A DeckLock alone (without the transaction) serves work that must stay one writer's from its
// first read to its last write but waits on slow outside services in between (a chat edit that
// generates an image before it saves): it holds no database lock, so other decks' writers are
// never held up; its writes still go through DeckWrite.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/session.hpp"

namespace qv::core::db {

// The process's lock of one deck. A thread that holds it may take it again (a mutation that
// holds the deck across a slow step, then writes through DeckWrite).
class DeckLock {
 public:
  explicit DeckLock(std::string_view presentation_id);
  ~DeckLock();
  DeckLock(const DeckLock&) = delete;
  DeckLock& operator=(const DeckLock&) = delete;

 private:
  std::string key_;
  std::shared_ptr<std::recursive_mutex> mutex_;
};

// A transaction that changes one deck, with the deck locked (above). Rolls back when it ends
// without commit(). On a session already inside a transaction it joins it (the deck row is still
// locked on PostgreSQL; the open SQLite transaction already excludes every other writer): the
// process lock is then not taken, since waiting for it while holding the database's write lock
// could deadlock with its holder, and commit() leaves the commit to the transaction's owner.
class DeckWrite {
 public:
  // Throws std::invalid_argument when `presentation_id` is not a UUID.
  DeckWrite(DbSession& session, std::string_view presentation_id);
  ~DeckWrite();
  DeckWrite(const DeckWrite&) = delete;
  DeckWrite& operator=(const DeckWrite&) = delete;

  // Whether the deck's row exists (of any owner) now that it is locked. The owner's own reads
  // after this decide whether it is theirs.
  bool deck_exists() const { return exists_; }
  void commit();

 private:
  DbSession& session_;
  std::optional<DeckLock> lock_;
  bool own_transaction_ = false;
  bool done_ = false;
  bool exists_ = false;
};

}  // namespace qv::core::db
