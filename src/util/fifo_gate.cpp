/*
 * Admits callers by ticket: enter() sleeps until its number is served and its weight fits, and the
 * destructor of the Pass it returns calls leave(), which wakes the line.
 */
#include "util/fifo_gate.hpp"

#include <algorithm>

#include "util/blocking_section.hpp"

namespace qv::util {

FifoGate::FifoGate(std::uint64_t capacity) : capacity_(std::max<std::uint64_t>(1, capacity)) {}

FifoGate::Pass FifoGate::enter(std::uint64_t weight) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // With capacity 10 and 7 inside, weight 4 waits (11 > 10), and weight 25 waits until inside_ is
  // 0.
  const auto my_turn = [&] { return ticket == serving_ && (inside_ == 0 || inside_ + weight <= capacity_); };
  if (!my_turn()) {
    const BlockingSection waits_for_a_turn;
    changed_.wait(lock, my_turn);
  }
  ++serving_;
  inside_ += weight;
  most_inside_ = std::max(most_inside_, inside_);
  lock.unlock();
  // The next in line may fit too.
  changed_.notify_all();
  return Pass(this, weight);
}

void FifoGate::leave(std::uint64_t weight) {
  {
    std::lock_guard lock(mutex_);
    inside_ -= weight;
  }
  // Wakes all, since notify_one could pick a thread whose ticket is not up.
  changed_.notify_all();
}

FifoGate::Pass::~Pass() {
  if (gate_) gate_->leave(weight_);
}

std::uint64_t FifoGate::inside() const {
  std::lock_guard lock(mutex_);
  return inside_;
}

std::uint64_t FifoGate::waiting() const {
  std::lock_guard lock(mutex_);
  return next_ticket_ - serving_;
}

std::uint64_t FifoGate::most_inside() const {
  std::lock_guard lock(mutex_);
  return most_inside_;
}

}  // namespace qv::util
