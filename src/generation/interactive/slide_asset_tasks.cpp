/*
 * Fetches one slide's images and icons on the background runner and hands the slide's index back
 * through a mutex-guarded queue. The task writes its results into the shared slide first and
 * pushes last, so whoever takes the index under the same mutex sees those writes complete. A
 * failure becomes a flag on the slide, which warnings() turns into an entry for the client.
 */
#include "generation/interactive/slide_asset_tasks.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "core/tasks/concurrent_service.hpp"

namespace qv::generation {

Json StreamedSlide::warnings() const {
  Json out = Json::array();
  for (auto& warning : image_warnings.items()) out.push_back(std::move(warning));
  if (asset_task_failed)
    out.push_back(Json{{"type", "asset_generation_failed"}, {"message", std::string(ASSET_GENERATION_FAILED_MESSAGE)}});
  return out;
}

void SlideAssetQueue::push(size_t index) {
  {
    std::lock_guard lock(mutex_);
    indexes_.push_back(index);
  }
  ready_.notify_all();
}

std::vector<size_t> SlideAssetQueue::take_ready() {
  std::lock_guard lock(mutex_);
  std::vector<size_t> out(indexes_.begin(), indexes_.end());
  indexes_.clear();
  return out;
}

std::optional<size_t> SlideAssetQueue::wait_next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock before and after each wake-up, so an index pushed
  // earlier is found at once and a spurious wake-up is ignored.
  if (!ready_.wait_for(lock, timeout, [this] { return !indexes_.empty(); })) return std::nullopt;
  const size_t index = indexes_.front();
  indexes_.pop_front();
  return index;
}

void start_slide_asset_task(SlideAssetTask task) {
  core::CONCURRENT_SERVICE().run_task(std::chrono::milliseconds(0), "presentation.stream.slide_assets",
                                      [task = std::move(task)] {
    StreamedSlide& slide = *task.slide;
    try {
      const auto* urls = task.outline_image_urls.empty() ? nullptr : &task.outline_image_urls;
      slide.assets = process_slide_and_fetch_assets(task.services, slide.row.content, slide.row.ui, urls,
                                                    Json(task.icon_weight), true, &slide.image_warnings);
    } catch (const std::exception& e) {
      spdlog::error("[presentation.stream] asset generation failed slide_index={}: {}", task.index, e.what());
      slide.asset_task_failed = true;
    } catch (...) {
      spdlog::error("[presentation.stream] asset generation failed slide_index={}", task.index);
      slide.asset_task_failed = true;
    }
    // Both catch branches fall through to this push; without it the stream's closing wait would
    // never reach its full count.
    task.queue->push(task.index);
  });
}

}  // namespace qv::generation
