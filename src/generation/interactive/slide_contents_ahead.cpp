#include "generation/interactive/slide_contents_ahead.hpp"

#include <algorithm>

#include "core/owner/owner_context.hpp"

namespace qv::generation {

SlideContentsAhead::SlideContentsAhead(std::vector<SlideContentRequest> requests, size_t window,
                                       ai::calls::DisconnectChecker client_gone)
    : requests_(std::move(requests)) {
  ai::calls::DisconnectChecker stop_or_gone = [stopped = stopped_, client_gone = std::move(client_gone)] {
    return stopped->load() || (client_gone && client_gone());
  };
  for (auto& request : requests_) request.disconnect_checker = stop_or_gone;
  calls_.resize(requests_.size());
  const size_t first = std::min(requests_.size(), std::max<size_t>(window, 1));
  while (started_ < first) start_next();
}

SlideContentsAhead::~SlideContentsAhead() {
  stopped_->store(true);
  // A stopped call gives up at its next disconnect check; its result or failure is dropped.
  for (auto& call : calls_)
    if (call.valid()) call.wait();
}

void SlideContentsAhead::start_next() {
  const SlideContentRequest& request = requests_[started_];
  calls_[started_] = std::async(std::launch::async, core::bind_owner_context([&request] {
                                  return get_slide_content_from_type_and_outline(request);
                                }));
  ++started_;
}

Json SlideContentsAhead::take(size_t index) {
  Json content = calls_.at(index).get();
  // The window moves on only once a slide is taken, so no more than `window` calls run at once.
  if (started_ < requests_.size()) start_next();
  return content;
}

}  // namespace qv::generation
