#include "core/auth/sign_in_throttle.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::core {
namespace {

using namespace std::chrono_literals;
using Clock = SignInThrottle::Clock;

SignInThrottle small_throttle(std::chrono::seconds longest = 8s) {
  SignInThrottle::Policy policy;
  policy.free_per_address = 4;
  policy.free_per_account = 2;
  return SignInThrottle(policy, [longest] { return longest; });
}

// Attempts one after another, each told how long to wait (0: went ahead).
struct Step {
  const char* address;
  const char* account;
  std::chrono::milliseconds after;  // since the start
  long long wait;                   // expected, in whole seconds; 0: the attempt goes ahead
  bool succeeds = false;
};

void run_steps(SignInThrottle& throttle, const std::vector<Step>& steps) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const auto wait = throttle.begin_attempt(s.address, s.account, start + s.after);
    EXPECT_EQ(wait ? wait->count() : 0, s.wait) << "step " << i << " (" << s.address << ", " << s.account << ")";
    if (!wait && s.succeeds) throttle.succeeded(s.address, s.account);
  }
}

TEST(SignInThrottle, AccountAtAnAddressWaitsDoublingAfterItsAllowance) {
  auto throttle = small_throttle();
  run_steps(throttle, {
                          {"10.0.0.1", "ann", 0ms, 0},
                          {"10.0.0.1", "ann", 0ms, 0},
                          {"10.0.0.1", "ann", 0ms, 1},       // third attempt: 1 s after the second
                          {"10.0.0.1", "ann", 500ms, 1},     // still held (rounded up), not counted
                          {"10.0.0.1", "ann", 1000ms, 0},    // the wait is over: counted
                          {"10.0.0.1", "ann", 1000ms, 2},    // now 2 s
                          {"10.0.0.1", "ann", 3000ms, 0},
                          {"10.0.0.1", "ann", 3000ms, 4},
                      });
}

TEST(SignInThrottle, WaitsStopGrowingAtTheLongest) {
  auto throttle = small_throttle(3s);
  const auto start = Clock::now();
  auto t = start;
  std::optional<std::chrono::seconds> last;
  for (int i = 0; i < 12; ++i) {
    if (auto wait = throttle.begin_attempt("10.0.0.1", "ann", t)) {
      last = wait;
      t += *wait;
    }
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->count(), 3);
}

// Guessing at one address never holds the account's owner back at another one, and a success
// clears the account's count where it happened.
TEST(SignInThrottle, OwnerElsewhereIsNeverHeldAndSuccessResets) {
  auto throttle = small_throttle();
  run_steps(throttle, {
                          {"10.0.0.66", "ann", 0ms, 0},
                          {"10.0.0.66", "ann", 0ms, 0},
                          {"10.0.0.66", "ann", 0ms, 1},
                          {"10.0.0.7", "ann", 0ms, 0, true},  // the owner, from her own address
                          {"10.0.0.66", "bob", 0ms, 0},       // another account at the guesser's
                          {"10.0.0.66", "cat", 0ms, 0},
                          {"10.0.0.66", "dan", 0ms, 1},       // the address's allowance (4) is used up
                          {"10.0.0.8", "eve", 0ms, 0},
                          {"10.0.0.8", "eve", 0ms, 0, true},  // success after one failure ...
                          {"10.0.0.8", "eve", 0ms, 0},
                          {"10.0.0.8", "eve", 0ms, 0},        // ... so two more are free again
                          {"10.0.0.8", "eve", 0ms, 1},
                      });
}

// Counts are forgotten some time after the last attempt.
TEST(SignInThrottle, CountsAreForgottenAfterAQuietTime) {
  auto throttle = small_throttle();
  const auto start = Clock::now();
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(throttle.begin_attempt("10.0.0.1", "ann", start));
  EXPECT_TRUE(throttle.begin_attempt("10.0.0.1", "ann", start));
  EXPECT_FALSE(throttle.begin_attempt("10.0.0.1", "ann", start + 16min));
  EXPECT_FALSE(throttle.begin_attempt("10.0.0.1", "ann", start + 16min));
}

}  // namespace
}  // namespace qv::core
