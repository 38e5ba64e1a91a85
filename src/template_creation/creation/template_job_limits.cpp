/*
 * Counts running and queued template jobs under one mutex and hands out move-only holders whose
 * destructors give the count back. A background job can block here until its ticket's turn comes,
 * while a request takes a slot at once or gets a 429. Both use the same start test, so a request
 * cannot pass a waiting job that could start now. Giving back a slot wakes the waiters, and each
 * tests again whether it is next.
 */
#include "template_creation/creation/template_job_limits.hpp"

#include <algorithm>
#include <charconv>

#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::template_creation {

namespace {

// The setting is read again at each call. The whole stripped text must be an integer of at least
// 1: " 4 " gives 4, while "4x", "0", "-2" or a number too large for int give the fallback.
int limit_setting(const char* name, int fallback) {
  const auto text = core::settings::get(name);
  if (!text) return fallback;
  const std::string value = util::utf8::strip(*text);
  int parsed = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (ec != std::errc() || end != value.data() + value.size() || parsed < 1) return fallback;
  return parsed;
}

int max_concurrent() { return limit_setting("TEMPLATE_JOBS_MAX_CONCURRENT", DEFAULT_TEMPLATE_JOBS_MAX_CONCURRENT); }
int max_per_user() { return limit_setting("TEMPLATE_JOBS_MAX_PER_USER", DEFAULT_TEMPLATE_JOBS_MAX_PER_USER); }

web::HttpError too_many(const char* detail) { return web::HttpError(429, detail, {{"Retry-After", "30"}}); }

}  // namespace

TemplateJobSlot::~TemplateJobSlot() {
  // A moved-from holder has a null limiter, so one slot is given back once, however often its
  // holder was moved.
  if (limiter_) limiter_->release(owner_);
}

QueuedTemplateJob::~QueuedTemplateJob() {
  if (limiter_) limiter_->dequeue(owner_);
}

QueuedTemplateJob TemplateJobLimiter::enqueue_background(const std::string& owner) {
  std::lock_guard lock(mutex_);
  // A new owner's entry starts at 0, below the limit, so a refusal never leaves an empty entry
  // behind.
  int& queued = queued_by_owner_[owner];
  if (queued >= MAX_QUEUED_TEMPLATE_JOBS_PER_USER)
    throw too_many("Too many template creation tasks are queued. Wait for one to finish.");
  ++queued;
  return QueuedTemplateJob(this, owner);
}

// The caller must hold mutex_, because both counts are read without locking here.
bool TemplateJobLimiter::may_start(const std::string& owner) const {
  if (running_ >= max_concurrent()) return false;
  auto it = running_by_owner_.find(owner);
  return it == running_by_owner_.end() || it->second < max_per_user();
}

// Waiting jobs start in order, except that a job whose owner is at the owner's limit lets
// later jobs of other owners pass.
bool TemplateJobLimiter::first_startable_is(std::uint64_t ticket) const {
  // The deque is in ticket order, so the first entry that may start decides. With a free process
  // slot, a limit of 2 per user and A already running 2, waiting (5, A), (6, B) makes ticket 6 the
  // next.
  for (const auto& [t, owner] : waiting_)
    if (may_start(owner)) return t == ticket;
  return false;
}

TemplateJobSlot TemplateJobLimiter::wait_for_slot(const std::string& owner) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  waiting_.emplace_back(ticket, owner);
  changed_.wait(lock, [&] { return first_startable_is(ticket); });
  waiting_.erase(std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& w) { return w.first == ticket; }));
  ++running_;
  ++running_by_owner_[owner];
  // Removing this entry may make another ticket the first startable one while slots remain. Its
  // thread may have tested too early and gone back to sleep, so it must be woken again.
  changed_.notify_all();
  return TemplateJobSlot(this, owner);
}

TemplateJobSlot TemplateJobLimiter::take_slot_or_refuse(const std::string& owner) {
  std::lock_guard lock(mutex_);
  bool queue_first = false;  // a waiting job that could start now goes first
  for (const auto& [t, waiting_owner] : waiting_) queue_first = queue_first || may_start(waiting_owner);
  if (queue_first || !may_start(owner)) throw too_many("Too many template jobs are running. Try again shortly.");
  ++running_;
  ++running_by_owner_[owner];
  return TemplateJobSlot(this, owner);
}

void TemplateJobLimiter::release(const std::string& owner) {
  {
    std::lock_guard lock(mutex_);
    --running_;
    if (--running_by_owner_[owner] <= 0) running_by_owner_.erase(owner);
  }
  // All waiters are woken, since a single wake-up could reach one whose turn it is not and be
  // lost. The lock is released first, so they need not wait for this thread.
  changed_.notify_all();
}

void TemplateJobLimiter::dequeue(const std::string& owner) {
  std::lock_guard lock(mutex_);
  if (--queued_by_owner_[owner] <= 0) queued_by_owner_.erase(owner);
}

int TemplateJobLimiter::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int TemplateJobLimiter::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_.size());
}

TemplateJobLimiter& TEMPLATE_JOB_LIMITER() {
  static auto* limiter = new TemplateJobLimiter();  // never destroyed: jobs may outlive main
  return *limiter;
}

std::string current_template_job_owner() { return core::get_current_owner_id().value_or(""); }

}  // namespace qv::template_creation
