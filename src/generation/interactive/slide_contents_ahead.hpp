#pragma once
// The slide stream's content calls, asked for ahead of the slide being sent: up to the one-shot
// pipeline's batch size of calls run at once, while the stream still hands out the results in
// slide order. Each call ends early when the client leaves or the stream stops (its end, or a
// failure of an earlier slide), so no call outlives the stream that asked for it.
#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "ai/calls/disconnect_checker.hpp"
#include "generation/layouts/slide_content_generation.hpp"

namespace qv::generation {

class SlideContentsAhead {
 public:
  // `requests` in slide order; their own disconnect checks are replaced by one that also turns
  // true once this object is stopped. At most `window` calls run at once (at least one).
  SlideContentsAhead(std::vector<SlideContentRequest> requests, size_t window,
                     ai::calls::DisconnectChecker client_gone);
  // Stops the calls still running and waits for them: they hold pointers into the stream's plan.
  ~SlideContentsAhead();
  SlideContentsAhead(const SlideContentsAhead&) = delete;
  SlideContentsAhead& operator=(const SlideContentsAhead&) = delete;

  // The content of slide `index`, taken in order 0, 1, 2, ...; waits for its call and starts
  // the next one of the window. Rethrows the call's failure (an HTTP error keeps its detail).
  Json take(size_t index);

 private:
  void start_next();

  std::vector<SlideContentRequest> requests_;
  std::vector<std::future<Json>> calls_;
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  size_t started_ = 0;
};

}  // namespace qv::generation
