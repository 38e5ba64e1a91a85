#pragma once
// Decoded pixels in flight across the process. Decoding a picture whole, to check it, scale it
// or write it again, takes memory that grows with its pixels: one 7700 x 7700 photo scaled with
// the image library's worker threads held about 120 MB, and such work runs on as many threads as
// there are uploads and fetches at once (an export fetches four pictures at a time), so four of
// them held half a gigabyte, which the heap then kept. Every whole-picture decode therefore
// takes its pixels from one budget of the process first (a util::FifoGate weighed in pixels),
// in the order asked, and waits while others hold it; a picture larger than the budget runs
// alone. The memory the decodes freed is handed back to the system as they end.
//
// A thread holds at most one reservation at a time: asking for a second while holding one could
// wait for itself.
#include <cstdint>
#include <optional>

#include "util/fifo_gate.hpp"

namespace qv::assets {

// About one photo of 8,000 x 8,000 pixels, or a few camera photos, at once.
inline constexpr std::uint64_t MAX_DECODED_PIXELS_IN_FLIGHT = 64ull * 1024 * 1024;

class DecodeReservation {
 public:
  // Waits, as a wait outside the worker's own work (util::BlockingSection), until `pixels` fit.
  explicit DecodeReservation(std::uint64_t pixels);
  ~DecodeReservation();
  DecodeReservation(const DecodeReservation&) = delete;
  DecodeReservation& operator=(const DecodeReservation&) = delete;

 private:
  std::uint64_t pixels_;
  std::optional<util::FifoGate::Pass> pass_;
};

// The pixels reserved now, and the most ever reserved at once (for tests and logs).
std::uint64_t decoded_pixels_in_flight();
std::uint64_t most_decoded_pixels_in_flight();

}  // namespace qv::assets
