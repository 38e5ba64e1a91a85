// Whole-picture decodes share one budget of pixels in flight across the process: reservations
// past it wait their turn, one larger than the budget runs alone, and the decoders of a whole
// picture (the check and the scaling of a kept picture) take their share.
#include "assets/images/decode_budget.hpp"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "assets/export/picture_pixel_budget.hpp"
#include "assets/images/image_library.hpp"
#include "assets/images/image_upload_check.hpp"
#include "encoded_picture.hpp"

namespace qv::assets {
namespace {

using test::black_picture;

// The most reservations of `pixels` each that were held at once by `threads` threads.
int most_at_once(int threads, std::uint64_t pixels) {
  std::atomic<int> now{0}, most{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      const DecodeReservation held(pixels);
      const int n = ++now;
      for (int seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --now;
    });
  for (auto& w : workers) w.join();
  return most.load();
}

TEST(DecodeBudget, ReservationsPastTheBudgetWaitAndALargerOneRunsAlone) {
  EXPECT_EQ(most_at_once(4, MAX_DECODED_PIXELS_IN_FLIGHT / 2 + 1), 1);
  EXPECT_LE(most_at_once(8, MAX_DECODED_PIXELS_IN_FLIGHT / 4), 4);
  EXPECT_EQ(most_at_once(3, MAX_DECODED_PIXELS_IN_FLIGHT * 3), 1);  // each alone, none stuck
  EXPECT_EQ(decoded_pixels_in_flight(), 0u);
}

TEST(DecodeBudget, EveryWholePictureDecoderTakesItsShare) {
  const std::string png = black_picture(64, 48, ".png");
  const std::string large = black_picture(4000, 3000, ".png");
  const std::vector<std::pair<const char*, std::function<bool()>>> decoders{
      {"the check", [&] { return image_decodes_completely(png); }},
      {"a kept picture scaled", [&] { return picture_within_pixels(large, "png", MAX_KEPT_PICTURE_PIXELS) != large; }},
  };
  for (const auto& [name, decode] : decoders) {
    SCOPED_TRACE(name);
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker;
    {
      const DecodeReservation everything(MAX_DECODED_PIXELS_IN_FLIGHT);
      worker = std::thread([&] {
        ok = decode();
        done = true;
      });
      // The decode must not start while the budget is held: done only if it never asked.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(done.load());
    }
    worker.join();
    EXPECT_TRUE(ok);
  }
}

}  // namespace
}  // namespace qv::assets
