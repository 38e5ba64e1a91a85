#include "core/auth/sign_in_throttle.hpp"

#include <algorithm>
#include <vector>

#include "core/settings/capacity_settings.hpp"

namespace qv::core {

SignInThrottle::SignInThrottle() : SignInThrottle(Policy{}) {}

SignInThrottle::SignInThrottle(Policy policy, std::function<std::chrono::seconds()> max_wait)
    : policy_(policy), max_wait_(max_wait ? std::move(max_wait) : [] { return settings::login_throttle_max_wait(); }) {}

std::optional<SignInThrottle::Clock::time_point> SignInThrottle::held_until(const Count& count, int free,
                                                                            Clock::time_point now) const {
  if (count.attempts < free) return std::nullopt;
  const auto longest = std::max(max_wait_(), std::chrono::seconds(1));
  // first_wait doubled for each attempt past the allowance, without overflowing the shift.
  const int doublings = std::min(count.attempts - free, 30);
  const auto wait = std::min<std::chrono::seconds>(longest, policy_.first_wait * (std::int64_t{1} << doublings));
  const auto until = count.last + wait;
  if (until <= now) return std::nullopt;
  return until;
}

std::optional<std::chrono::seconds> SignInThrottle::begin_attempt(const std::string& address, const std::string& account,
                                                                  Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  const std::string pair = address + "\n" + account;
  std::optional<Clock::time_point> until;
  if (auto it = by_address_.find(address); it != by_address_.end())
    until = held_until(it->second, policy_.free_per_address, now);
  if (auto it = by_account_.find(pair); it != by_account_.end()) {
    const auto other = held_until(it->second, policy_.free_per_account, now);
    if (other && (!until || *other > *until)) until = other;
  }
  if (until) {
    // Whole seconds, rounded up: a client that waits what it is told finds the wait over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now);
    return std::chrono::seconds((left.count() + 999) / 1000);
  }
  for (Count* count : {&by_address_[address], &by_account_[pair]}) {
    ++count->attempts;
    count->last = now;
  }
  return std::nullopt;
}

void SignInThrottle::succeeded(const std::string& address, const std::string& account) {
  std::lock_guard lock(mutex_);
  by_account_.erase(address + "\n" + account);
  // The address keeps the count of its other failures; this attempt was no failure.
  if (auto it = by_address_.find(address); it != by_address_.end() && --it->second.attempts <= 0) by_address_.erase(it);
}

void SignInThrottle::forget_old(Clock::time_point now) {
  const auto forget = [&](std::map<std::string, Count>& counts) {
    for (auto it = counts.begin(); it != counts.end();) {
      if (now - it->second.last > policy_.forget_after) it = counts.erase(it);
      else ++it;
    }
    // Addresses enough to pass the bound within the forgetting time: the oldest go first.
    if (counts.size() <= policy_.max_entries) return;
    std::vector<std::pair<Clock::time_point, std::string>> ages;
    ages.reserve(counts.size());
    for (const auto& [key, count] : counts) ages.emplace_back(count.last, key);
    const std::size_t drop = counts.size() - policy_.max_entries / 2;
    std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(drop), ages.end());
    for (std::size_t i = 0; i < drop; ++i) counts.erase(ages[i].second);
  };
  // A full sweep at most once a second: the maps hold only recent failures.
  if (now - last_sweep_ < std::chrono::seconds(1) && by_address_.size() <= policy_.max_entries &&
      by_account_.size() <= policy_.max_entries)
    return;
  last_sweep_ = now;
  forget(by_address_);
  forget(by_account_);
}

SignInThrottle& SIGN_IN_THROTTLE() {
  static SignInThrottle* throttle = new SignInThrottle();
  return *throttle;
}

}  // namespace qv::core
