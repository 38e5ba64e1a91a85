/*
 * Runs slide jobs on a small pool of threads and hands each layout back on the calling thread,
 * then offers helpers that check or change the ids of the resulting layouts. Workers draw
 * positions from a shared counter and put results in a queue, and the caller takes them out one at
 * a time. The counter, queue, first failure, stop flag and count of running workers are all
 * guarded by one mutex, with one condition variable to wake the caller.
 */
#include "template_creation/creation/slide_layout_batch.hpp"
#include "util/concat.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/owner/owner_context.hpp"
#include "template_creation/creation/generation_threads.hpp"
#include "template_creation/slide_generation/generate_slide_layout.hpp"

namespace qv::template_creation {

SlideLayoutGenerator configured_slide_layout_generator(const slides::TemplateFontMap& fonts, int max_tokens) {
  SlideGenerationOptions options;
  options.fonts = fonts;
  options.max_tokens = max_tokens;
  // The options are captured by value, so the generator can outlive this call. Each job works on
  // its own copy because its warnings pointer differs and several jobs run at once.
  return [options](const SlideLayoutJob& job) {
    SlideGenerationOptions for_job = options;
    for_job.warnings = job.warnings;
    return generate_slide_layout(*job.raw_slide, job.index, job.slide_image_url, for_job);
  };
}

void run_slide_layout_jobs(const std::vector<SlideLayoutJob>& jobs, const SlideLayoutGenerator& generator,
                           const std::function<void(size_t, slides::SlideLayout)>& on_done) {
  if (jobs.empty()) return;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<size_t, slides::SlideLayout>> finished;
  std::exception_ptr failure;
  size_t next = 0;
  bool stop = false;
  const size_t worker_count = std::min<size_t>(MAX_PARALLEL_SLIDE_LAYOUTS, jobs.size());
  size_t running = worker_count;
  // Captured here because the owner context belongs to the calling thread; each worker installs it
  // for itself.
  const auto context = core::capture_owner_context();

  std::vector<std::thread> workers;
  workers.reserve(worker_count);
  for (size_t w = 0; w < worker_count; ++w) {
    workers.emplace_back([&] {
      name_current_thread("template-slide-layout");
      core::OwnerScope scope(context);
      for (;;) {
        size_t position;
        {
          std::lock_guard lock(mutex);
          // Stop is checked only between slides, so a generation under way is not interrupted.
          if (stop || next >= jobs.size()) break;
          position = next++;
        }
        try {
          // Runs without the mutex; holding it here would make the slides run one after another.
          slides::SlideLayout layout = generator(jobs[position]);
          std::lock_guard lock(mutex);
          finished.emplace_back(position, std::move(layout));
        } catch (...) {
          std::lock_guard lock(mutex);
          // Only the first failure is kept, since later ones have no place to be reported.
          if (!failure) failure = std::current_exception();
          stop = true;
        }
        changed.notify_all();
      }
      {
        std::lock_guard lock(mutex);
        // Lowered only after the worker's last result is queued, so a count of 0 with an empty
        // queue means nothing more can arrive.
        --running;
      }
      changed.notify_all();
    });
  }

  std::exception_ptr error;
  for (;;) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return failure || !finished.empty() || running == 0; });
    // Checked before the queue, so layouts that are finished but not yet delivered are dropped
    // once a slide has failed.
    if (failure) {
      error = failure;
      break;
    }
    if (finished.empty()) break;  // every worker is done and every result delivered
    auto [position, layout] = std::move(finished.front());
    finished.pop_front();
    // Released before the callback, so a slow on_done does not keep workers from queuing results
    // or taking the next slide.
    lock.unlock();
    try {
      on_done(position, std::move(layout));
    } catch (...) {
      error = std::current_exception();
      std::lock_guard again(mutex);
      stop = true;
      break;
    }
  }
  // Slides already running finish on their threads; their results are dropped.
  for (auto& worker : workers) worker.join();
  if (error) std::rethrow_exception(error);
}

std::vector<slides::SlideLayout> _ensure_unique_async_slide_layout_ids(std::vector<slides::SlideLayout> layouts) {
  std::set<std::string> used;
  for (size_t i = 0; i < layouts.size(); ++i) {
    auto& layout = layouts[i];
    if (used.insert(layout.id).second) continue;
    // For ids {a, a, a_2} the second becomes a_2 (i = 1, k = 2). The third then counts as a repeat
    // and becomes a_2_3, because ids given out here are in the used set too.
    for (size_t k = i + 1;; ++k) {
      std::string candidate = layout.id + "_" + std::to_string(k);
      if (used.insert(candidate).second) {
        layout.id = std::move(candidate);
        break;
      }
    }
  }
  return layouts;
}

void require_unique_slide_layout_ids(const std::vector<slides::SlideLayout>& layouts) {
  std::set<std::string> seen;
  for (const auto& layout : layouts)
    if (!seen.insert(layout.id).second) throw records::ValueError("slide layout ids must be unique");
}

slides::SlideLayouts _with_randomized_layout_ids(std::vector<slides::SlideLayout> layouts) {
  // One generator per thread, so concurrent calls need no lock.
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> suffix(1000, 9999);
  slides::SlideLayouts out;
  for (auto& layout : layouts) {
    // Every suffix is five characters long, so two different ids cannot become equal by gaining
    // one.
    layout.id += util::concat("_", std::to_string(suffix(random)));
    out.layouts.push_back(std::move(layout));
  }
  return out;
}

}  // namespace qv::template_creation
