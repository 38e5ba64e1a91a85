#include "util/fifo_gate.hpp"

#include <algorithm>

#include "util/blocking_section.hpp"

namespace qv::util {

FifoGate::FifoGate(int limit) : limit_(std::max(1, limit)) {}

FifoGate::Pass FifoGate::enter() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  if (ticket != serving_ || inside_ >= limit_) {
    const BlockingSection waits_for_a_turn;
    changed_.wait(lock, [&] { return ticket == serving_ && inside_ < limit_; });
  }
  ++serving_;
  ++inside_;
  // The next in line may be let in too when there is room.
  changed_.notify_all();
  return Pass(this);
}

void FifoGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --inside_;
  }
  changed_.notify_all();
}

FifoGate::Pass::~Pass() {
  if (gate_) gate_->leave();
}

int FifoGate::inside() const {
  std::lock_guard lock(mutex_);
  return inside_;
}

int FifoGate::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(next_ticket_ - serving_);
}

}  // namespace qv::util
