/*
 * Runs password work on a fixed number of threads, which bounds how many hashes are computed at
 * once. The caller queues a job from its own stack and blocks until a thread marks it done; an
 * exception from the work is rethrown to that caller.
 */
#include "core/credentials/password_hash_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "util/blocking_section.hpp"
#include "util/usable_cores.hpp"

namespace qv::core {

namespace {

struct PasswordJob {
  const std::function<void()>* work = nullptr;
  std::exception_ptr failure;
  bool done = false;
};

// Never destroyed: a hash may be asked for while the process exits.
class PasswordHashThreads {
 public:
  explicit PasswordHashThreads(int count) {
    for (int i = 0; i < count; ++i) std::thread([this] { loop(); }).detach();
  }

  void run(const std::function<void()>& work) {
    PasswordJob job;
    job.work = &work;
    std::unique_lock lock(mutex_);
    queue_.push_back(&job);
    ready_.notify_one();
    {
      const util::BlockingSection waits_for_the_hash_threads;
      finished_.wait(lock, [&] { return job.done; });
    }
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !queue_.empty(); });
      PasswordJob* job = queue_.front();
      queue_.pop_front();
      // The work runs unlocked, so other threads can take jobs meanwhile.
      lock.unlock();
      try {
        (*job->work)();
      } catch (...) {
        job->failure = std::current_exception();
      }
      lock.lock();
      // Set under the lock: once it is released the caller may return and the job is gone.
      job->done = true;
      // All callers share this condition, so each must wake and test its own job.
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable finished_;
  std::deque<PasswordJob*> queue_;
};

}  // namespace

// 16 cores give 4 threads, 3 give 1.
int password_hash_threads() { return std::max(1, util::usable_cores() / 4); }

void run_password_work(const std::function<void()>& work) {
  static PasswordHashThreads* threads = new PasswordHashThreads(password_hash_threads());
  threads->run(work);
}

}  // namespace qv::core
