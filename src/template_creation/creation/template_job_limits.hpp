#pragma once
// How many template jobs run at once. Every job that asks the model for many layouts is long
// and costly, so the process runs at most TEMPLATE_JOBS_MAX_CONCURRENT of them (default 3) and
// each user at most TEMPLATE_JOBS_MAX_PER_USER (default 2). Background creation waits in order
// for a free slot (its request has been answered already); a request that would have to wait
// (layouts for chosen slides, blocks, a prompted layout) is refused with 429 instead, so that it
// never holds a worker of the web server while it waits. A user may have at most
// MAX_QUEUED_TEMPLATE_JOBS_PER_USER background jobs queued or running; more are refused with 429.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv::template_creation {

inline constexpr int DEFAULT_TEMPLATE_JOBS_MAX_CONCURRENT = 3;
inline constexpr int DEFAULT_TEMPLATE_JOBS_MAX_PER_USER = 2;
inline constexpr int MAX_QUEUED_TEMPLATE_JOBS_PER_USER = 16;

class TemplateJobLimiter;

// A held slot; gives it back when it ends.
class TemplateJobSlot {
 public:
  TemplateJobSlot(TemplateJobLimiter* limiter, std::string owner) : limiter_(limiter), owner_(std::move(owner)) {}
  TemplateJobSlot(TemplateJobSlot&& other) noexcept : limiter_(other.limiter_), owner_(std::move(other.owner_)) {
    other.limiter_ = nullptr;
  }
  TemplateJobSlot(const TemplateJobSlot&) = delete;
  TemplateJobSlot& operator=(const TemplateJobSlot&) = delete;
  TemplateJobSlot& operator=(TemplateJobSlot&&) = delete;
  ~TemplateJobSlot();

 private:
  TemplateJobLimiter* limiter_;
  std::string owner_;
};

// A place among a user's background jobs, taken when the job is queued and kept until it ends.
class QueuedTemplateJob {
 public:
  QueuedTemplateJob(TemplateJobLimiter* limiter, std::string owner) : limiter_(limiter), owner_(std::move(owner)) {}
  QueuedTemplateJob(QueuedTemplateJob&& other) noexcept : limiter_(other.limiter_), owner_(std::move(other.owner_)) {
    other.limiter_ = nullptr;
  }
  QueuedTemplateJob(const QueuedTemplateJob&) = delete;
  QueuedTemplateJob& operator=(const QueuedTemplateJob&) = delete;
  QueuedTemplateJob& operator=(QueuedTemplateJob&&) = delete;
  ~QueuedTemplateJob();
  const std::string& owner() const { return owner_; }

 private:
  TemplateJobLimiter* limiter_;
  std::string owner_;
};

class TemplateJobLimiter {
 public:
  // 429 when the owner already has MAX_QUEUED_TEMPLATE_JOBS_PER_USER background jobs.
  QueuedTemplateJob enqueue_background(const std::string& owner);
  // Waits, in the order the waits began, until the process and the owner have a free slot.
  TemplateJobSlot wait_for_slot(const std::string& owner);
  // A slot now, or 429 "Too many template jobs are running. Try again shortly."
  TemplateJobSlot take_slot_or_refuse(const std::string& owner);

  // The counts of this moment (tests, logs).
  int running() const;
  int waiting() const;

 private:
  friend class TemplateJobSlot;
  friend class QueuedTemplateJob;
  void release(const std::string& owner);
  void dequeue(const std::string& owner);
  bool may_start(const std::string& owner) const;
  bool first_startable_is(std::uint64_t ticket) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  std::map<std::string, int> running_by_owner_;
  std::map<std::string, int> queued_by_owner_;
  std::deque<std::pair<std::uint64_t, std::string>> waiting_;  // ticket, owner
  std::uint64_t next_ticket_ = 0;
};

// The process's one limiter.
TemplateJobLimiter& TEMPLATE_JOB_LIMITER();

// The limiter's key for the current owner ("" without one).
std::string current_template_job_owner();

}  // namespace qv::template_creation
