#pragma once
// The background asset work of the slide stream. Each streamed slide gets one task that fetches
// its images and icons into the slide's content; when the task ends, successfully or not, the
// slide's index goes onto one first-in-first-out queue that only the stream reads. The stream
// touches a slide's content again only after its index came off the queue, so the task and the
// stream never use a slide at the same time. Tasks hold their slide and the queue by shared
// ownership: a stream that ends early leaves them to finish on their own, and their results are
// dropped with them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/db/models/asset_models.hpp"
#include "core/db/models/presentation_models.hpp"
#include "generation/assets/slide_asset_fill.hpp"
#include "generation/assets/slide_asset_services.hpp"

namespace qv::generation {

inline constexpr std::string_view ASSET_GENERATION_FAILED_MESSAGE = "Some slide assets could not be generated.";

struct StreamedSlide {
  core::db::SlideModel row;
  ImageWarnings image_warnings;  // failed images, in the order they failed
  std::vector<core::db::ImageAsset> assets;
  bool asset_task_failed = false;

  // The image warnings, then the task's own failure when it failed as a whole.
  Json warnings() const;
};

// Slide indexes whose asset work has ended.
class SlideAssetQueue {
 public:
  void push(size_t index);
  // Every index already queued, in queue order; never waits.
  std::vector<size_t> take_ready();
  // The next index, waiting at most `timeout`; none when nothing came.
  std::optional<size_t> wait_next(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<size_t> indexes_;
};

struct SlideAssetTask {
  std::shared_ptr<StreamedSlide> slide;
  size_t index = 0;
  SlideAssetServices services;
  std::vector<std::string> outline_image_urls;  // empty: every image is generated
  std::string icon_weight;
  std::shared_ptr<SlideAssetQueue> queue;
};

// Starts the task on the background runner, under the caller's owner context.
void start_slide_asset_task(SlideAssetTask task);

}  // namespace qv::generation
