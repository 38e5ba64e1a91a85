#pragma once
// What a template run made with less than the model's full analysis: a slide whose layout is
// the fallback, or one pass that was dropped. The slides of a run are generated on several
// threads, so the list is guarded; the run reports it with its result instead of a plain
// success.
#include <mutex>
#include <string>
#include <vector>

namespace qv::template_creation {

class GenerationWarnings {
 public:
  void add(std::string warning) {
    std::lock_guard lock(mutex_);
    warnings_.push_back(std::move(warning));
  }
  // In the order they were added.
  std::vector<std::string> list() const {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> warnings_;
};

}  // namespace qv::template_creation
