#pragma once
// Room for `capacity` units at once (tasks, pixels), handed out in the order asked: a holder
// takes `weight` units and waits while they do not fit beside the others, and one heavier than
// the whole capacity gets in alone once the gate is empty. Nobody is passed by a later, lighter
// caller, so a heavy holder is never starved. A thread waiting here waits inside a blocking
// section (util/blocking_section.hpp): the pool lends a substitute, so a line at the gate never
// takes the workers that short requests need.
//
// A thread holds at most one pass of a gate at a time: asking for a second while holding one
// could wait for itself.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qv::util {

class FifoGate {
 public:
  explicit FifoGate(std::uint64_t capacity);
  FifoGate(const FifoGate&) = delete;
  FifoGate& operator=(const FifoGate&) = delete;

  class Pass {
   public:
    Pass(Pass&& other) noexcept : gate_(other.gate_), weight_(other.weight_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    friend class FifoGate;
    Pass(FifoGate* gate, std::uint64_t weight) : gate_(gate), weight_(weight) {}
    FifoGate* gate_;
    std::uint64_t weight_;
  };

  // Waits for this caller's turn and room for `weight`; the pass gives the room back when it goes.
  Pass enter(std::uint64_t weight = 1);

  std::uint64_t capacity() const noexcept { return capacity_; }
  // Units held and callers waiting right now, and the most ever held at once (tests, logs).
  std::uint64_t inside() const;
  std::uint64_t waiting() const;
  std::uint64_t most_inside() const;

 private:
  void leave(std::uint64_t weight);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t inside_ = 0;
  std::uint64_t most_inside_ = 0;
  std::uint64_t next_ticket_ = 0;  // the ticket the next caller draws
  std::uint64_t serving_ = 0;      // tickets below this one have been let in
};

}  // namespace qv::util
