#pragma once
// Failed sign-ins earn a wait, per client address and per account name at that address. Each
// counts the attempts that did not end in a success; past a free allowance, the next attempt
// must wait a second, then two, four, ... up to LOGIN_THROTTLE_MAX_SECONDS after the last one.
// An attempt is counted when it starts, so a burst sent at once is held back at the allowance
// rather than after every hash of the burst; a success clears the account's count at that
// address. Attempts made while a wait runs are answered at once and not counted.
//
// The account is only ever held back at the address that failed: its owner signing in from
// elsewhere is never kept out by somebody else's guessing. The counts live in this process
// (their purpose is to bound the cost of guessing, not to lock anything): with several servers
// each has its own, which at most multiplies the allowance by their number.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv::core {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Policy {
    int free_per_address = 20;  // a shared address (an office behind one router) has several users
    int free_per_account = 5;
    std::chrono::seconds first_wait{1};
    std::chrono::seconds forget_after{std::chrono::minutes(15)};  // after the last counted attempt
    std::size_t max_entries = 100000;  // the oldest are forgotten beyond this
  };

  // `max_wait`: read at each attempt (LOGIN_THROTTLE_MAX_SECONDS by default).
  SignInThrottle();
  explicit SignInThrottle(Policy policy, std::function<std::chrono::seconds()> max_wait = {});

  // Either the wait still to run before this address may try this account again (nothing is
  // counted), or none: the attempt may go ahead and is counted until succeeded() says otherwise.
  std::optional<std::chrono::seconds> begin_attempt(const std::string& address, const std::string& account,
                                                    Clock::time_point now = Clock::now());
  // The attempt begun for this address and account signed in.
  void succeeded(const std::string& address, const std::string& account);

 private:
  struct Count {
    int attempts = 0;
    Clock::time_point last{};
  };
  std::optional<Clock::time_point> held_until(const Count& count, int free, Clock::time_point now) const;
  void forget_old(Clock::time_point now);

  Policy policy_;
  std::function<std::chrono::seconds()> max_wait_;
  std::mutex mutex_;
  std::map<std::string, Count> by_address_;
  std::map<std::string, Count> by_account_;  // "address\naccount"
  Clock::time_point last_sweep_{};
};

// The process's throttle of POST /api/v1/auth/login.
SignInThrottle& SIGN_IN_THROTTLE();

}  // namespace qv::core
