#pragma once
// How many long jobs of one kind (exports, generations) one user runs at once. A
// request past the limit waits its turn, in the order the requests came, and runs when one of
// the user's earlier jobs ends: the answer is the same as without the limit, only later, and a
// client need not know to retry. The wait is a blocking section (util/blocking_section.hpp), so
// a worker waiting here never takes capacity from other requests; what bounds those threads is
// that at most MAX_WAITING requests of a user wait: one more answers 429 with Retry-After.
// Other users are not held up: each user has a line of their own. The limit is per process
// (a second server has its own); it shares the machine, not a quota.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qv::core {

class PerUserLimit {
 public:
  static constexpr std::size_t MAX_WAITING = 64;

  // `what`: the jobs' name for the 429 detail ("exports"); `limit`: read at each acquire, so a
  // changed setting applies to the next request.
  PerUserLimit(std::string what, std::function<int()> limit, std::chrono::seconds retry_after);

  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : owner_(other.owner_), user_(std::move(other.user_)) { other.owner_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class PerUserLimit;
    Slot(PerUserLimit* owner, std::string user) : owner_(owner), user_(std::move(user)) {}
    PerUserLimit* owner_ = nullptr;
    std::string user_;
  };

  // A place in the user's line, taken at once and waited on later. A job that runs in the
  // background (an async generation) joins the line while its request is still open, so that
  // the 429 reaches the caller before anything of the job is written; its own thread then
  // waits its turn, in the same order as the requests that wait in place. A place given up
  // without waiting leaves the line.
  class Place {
   public:
    Place(Place&& other) noexcept : owner_(other.owner_), user_(std::move(other.user_)), ticket_(other.ticket_) {
      other.owner_ = nullptr;
    }
    Place& operator=(Place&&) = delete;
    ~Place();
    // Waits until the place is at the front of the line and the user is under the limit. Once.
    Slot wait();

   private:
    friend class PerUserLimit;
    Place(PerUserLimit* owner, std::string user, std::uint64_t ticket)
        : owner_(owner), user_(std::move(user)), ticket_(ticket) {}
    PerUserLimit* owner_ = nullptr;
    std::string user_;
    std::uint64_t ticket_ = 0;
  };

  // Joins the line of `user` (the empty string: the one owner of an installation without
  // accounts). Throws web::HttpError 429 when MAX_WAITING of the user's jobs already wait.
  Place join(const std::string& user);
  Place join_for_current_owner();
  // Joins and waits: a job that runs on the request's own thread.
  Slot acquire(const std::string& user) { return join(user).wait(); }
  Slot acquire_for_current_owner() { return join_for_current_owner().wait(); }

  // Running and waiting jobs of `user` (tests, logs).
  std::pair<int, std::size_t> load_of(const std::string& user);

 private:
  struct Line {
    int running = 0;
    std::deque<std::uint64_t> waiting;  // tickets in arrival order
  };
  void release(const std::string& user);
  Slot take_turn(const std::string& user, std::uint64_t ticket);
  void leave(const std::string& user, std::uint64_t ticket);

  const std::string what_;
  const std::function<int()> limit_;
  const std::chrono::seconds retry_after_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Line> lines_;
  std::uint64_t next_ticket_ = 0;
};

// Exports of one user (EXPORTS_PER_USER) and generations (GENERATIONS_PER_USER): synchronous
// ones and background tasks alike, one line for both.
PerUserLimit& USER_EXPORT_LIMIT();
PerUserLimit& USER_GENERATION_LIMIT();

}  // namespace qv::core
