#include "assets/images/decode_budget.hpp"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::assets {

namespace {

// Freed memory is given back after this many pixels' worth of decodes: small pictures alone
// are not worth a walk over the heap.
constexpr std::uint64_t TRIM_AFTER_PIXELS = 16ull * 1024 * 1024;

util::FifoGate& decode_gate() {
  static util::FifoGate gate(MAX_DECODED_PIXELS_IN_FLIGHT);
  return gate;
}

std::atomic<std::uint64_t> decoded_since_trim{0};

void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

DecodeReservation::DecodeReservation(std::uint64_t pixels) : pixels_(pixels), pass_(decode_gate().enter(pixels)) {}

DecodeReservation::~DecodeReservation() {
  pass_.reset();  // the room first: the next decode need not wait for the trim
  const std::uint64_t done = decoded_since_trim.fetch_add(pixels_) + pixels_;
  if (done >= TRIM_AFTER_PIXELS) {
    std::uint64_t expected = done;
    // One of the reservations that crossed the mark trims; the others go on.
    if (decoded_since_trim.compare_exchange_strong(expected, 0)) give_back_freed_memory();
  }
}

std::uint64_t decoded_pixels_in_flight() { return decode_gate().inside(); }

std::uint64_t most_decoded_pixels_in_flight() { return decode_gate().most_inside(); }

}  // namespace qv::assets
