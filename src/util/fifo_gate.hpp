#pragma once
// At most `limit` holders at once, let in in the order they came. A thread waiting here waits
// inside a blocking section (util/blocking_section.hpp): the pool lends a substitute, so a line
// at the gate never takes the workers that short requests need.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qv::util {

class FifoGate {
 public:
  explicit FifoGate(int limit);
  FifoGate(const FifoGate&) = delete;
  FifoGate& operator=(const FifoGate&) = delete;

  class Pass {
   public:
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    friend class FifoGate;
    explicit Pass(FifoGate* gate) : gate_(gate) {}
    FifoGate* gate_;
  };

  // Waits for this caller's turn; the pass lets the next one in when it goes.
  Pass enter();

  int limit() const noexcept { return limit_; }
  // Holders and waiters right now (tests, logs).
  int inside() const;
  int waiting() const;

 private:
  void leave();

  const int limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  std::uint64_t next_ticket_ = 0;   // the ticket the next caller draws
  std::uint64_t serving_ = 0;       // tickets below this one have been let in
};

}  // namespace qv::util
