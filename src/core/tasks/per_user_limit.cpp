/*
 * Queues each user's jobs by ticket: join appends a ticket to the user's line, wait turns it into
 * a Slot once it is at the front and the user is under the limit, and the Slot's destructor gives
 * the running place back. The lines of all users share one mutex and one condition variable. A
 * line is dropped once nothing in it runs or waits.
 */
#include "core/tasks/per_user_limit.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/owner/owner_context.hpp"
#include "core/settings/capacity_settings.hpp"
#include "util/blocking_section.hpp"
#include "web/http_error.hpp"

namespace qv::core {

PerUserLimit::PerUserLimit(std::string what, std::function<int()> limit, std::chrono::seconds retry_after)
    : what_(std::move(what)), limit_(std::move(limit)), retry_after_(retry_after) {}

PerUserLimit::Slot::~Slot() {
  if (owner_) owner_->release(user_);
}

PerUserLimit::Place::~Place() {
  if (owner_) owner_->leave(user_, ticket_);
}

PerUserLimit::Slot PerUserLimit::Place::wait() {
  // Clearing owner_ hands the ticket over to take_turn: the destructor then no longer calls leave,
  // and a second wait throws.
  PerUserLimit* owner = std::exchange(owner_, nullptr);
  if (!owner) throw std::logic_error("a place in a per-user line was waited on twice");
  return owner->take_turn(user_, ticket_);
}

PerUserLimit::Place PerUserLimit::join(const std::string& user) {
  std::lock_guard lock(mutex_);
  Line& line = lines_[user];
  if (line.waiting.size() >= MAX_WAITING) {
    throw web::HttpError(429, "Too many " + what_ + " of this user are running or waiting; try again shortly",
                         {{"retry-after", std::to_string(retry_after_.count())}});
  }
  const std::uint64_t ticket = next_ticket_++;
  line.waiting.push_back(ticket);
  return Place(this, user, ticket);
}

PerUserLimit::Place PerUserLimit::join_for_current_owner() { return join(get_current_owner_id().value_or("")); }

PerUserLimit::Slot PerUserLimit::take_turn(const std::string& user, std::uint64_t ticket) {
  // Read before the mutex is taken and fixed for this whole wait. A limit of zero or less counts
  // as 1, since no ticket could pass otherwise.
  const int limit = std::max(1, limit_());
  std::unique_lock lock(mutex_);
  // `line` stays valid: a line with a waiter is never erased.
  Line& line = lines_[user];
  // With limit 2, two jobs running and tickets 5 and 6 waiting, one release lets 5 through; 6 is
  // then at the front but finds two running again and waits on.
  const auto my_turn = [&] { return line.waiting.front() == ticket && line.running < limit; };
  if (!my_turn()) {
    const util::BlockingSection waits_for_earlier_jobs;
    changed_.wait(lock, my_turn);
  }
  line.waiting.pop_front();
  ++line.running;
  // The next in line may fit too (a raised limit, or several slots freed at once).
  changed_.notify_all();
  return Slot(this, user);
}

void PerUserLimit::leave(const std::string& user, std::uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(user);
    if (it == lines_.end()) return;
    auto& waiting = it->second.waiting;
    // The ticket may stand anywhere in the line. If it was at the front, the next one may now fit,
    // hence the wake-up below.
    waiting.erase(std::remove(waiting.begin(), waiting.end(), ticket), waiting.end());
    if (it->second.running <= 0 && waiting.empty()) lines_.erase(it);
  }
  changed_.notify_all();
}

void PerUserLimit::release(const std::string& user) {
  {
    std::lock_guard lock(mutex_);
    auto it = lines_.find(user);
    if (it == lines_.end()) return;
    --it->second.running;
    if (it->second.running <= 0 && it->second.waiting.empty()) lines_.erase(it);
  }
  changed_.notify_all();
}

std::pair<int, std::size_t> PerUserLimit::load_of(const std::string& user) {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(user);
  if (it == lines_.end()) return {0, 0};
  return {it->second.running, it->second.waiting.size()};
}

PerUserLimit& USER_EXPORT_LIMIT() {
  // Never destroyed, because a Slot held by a background thread may still be released while the
  // process exits.
  static PerUserLimit* limit = new PerUserLimit("exports", [] { return settings::exports_per_user(); }, std::chrono::seconds(10));
  return *limit;
}

PerUserLimit& USER_GENERATION_LIMIT() {
  static PerUserLimit* limit =
      new PerUserLimit("generations", [] { return settings::generations_per_user(); }, std::chrono::seconds(30));
  return *limit;
}

}  // namespace qv::core
