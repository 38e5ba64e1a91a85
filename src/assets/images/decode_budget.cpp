#include "assets/images/decode_budget.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "util/blocking_section.hpp"

namespace qv::assets {

namespace {

// Freed memory is given back after this many pixels' worth of decodes: small pictures alone
// are not worth a walk over the heap.
constexpr std::uint64_t TRIM_AFTER_PIXELS = 16ull * 1024 * 1024;

struct Budget {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t in_flight = 0;
  std::uint64_t most = 0;
  std::uint64_t next_ticket = 0;  // handed to each reservation as it asks
  std::uint64_t serving = 0;      // the ticket whose turn it is to get in
  std::uint64_t done_since_trim = 0;
};

Budget& budget() {
  static Budget b;
  return b;
}

void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

DecodeReservation::DecodeReservation(std::uint64_t pixels) : pixels_(pixels) {
  Budget& b = budget();
  std::unique_lock lock(b.mutex);
  const std::uint64_t ticket = b.next_ticket++;
  const auto my_turn = [&] {
    return b.serving == ticket && (b.in_flight == 0 || b.in_flight + pixels_ <= MAX_DECODED_PIXELS_IN_FLIGHT);
  };
  if (!my_turn()) {
    const util::BlockingSection waits_for_other_decodes;
    b.changed.wait(lock, my_turn);
  }
  b.in_flight += pixels_;
  b.most = std::max(b.most, b.in_flight);
  ++b.serving;
  lock.unlock();
  b.changed.notify_all();
}

DecodeReservation::~DecodeReservation() {
  Budget& b = budget();
  bool trim = false;
  {
    std::lock_guard lock(b.mutex);
    b.in_flight -= pixels_;
    b.done_since_trim += pixels_;
    if (b.done_since_trim >= TRIM_AFTER_PIXELS) {
      trim = true;
      b.done_since_trim = 0;
    }
  }
  b.changed.notify_all();
  if (trim) give_back_freed_memory();
}

std::uint64_t decoded_pixels_in_flight() {
  std::lock_guard lock(budget().mutex);
  return budget().in_flight;
}

std::uint64_t most_decoded_pixels_in_flight() {
  std::lock_guard lock(budget().mutex);
  return budget().most;
}

}  // namespace qv::assets
