/*
 * Tracks per thread how deeply blocking sections nest, and calls the thread's handler only on
 * entering and leaving the outermost one.
 */
#include "util/blocking_section.hpp"

namespace qv::util {

namespace {
thread_local BlockingHandler* t_blocking_handler = nullptr;
thread_local int t_blocking_depth = 0;
}  // namespace

void set_thread_blocking_handler(BlockingHandler* handler) noexcept { t_blocking_handler = handler; }

BlockingSection::BlockingSection() noexcept : handler_(t_blocking_handler) {
  if (handler_ && t_blocking_depth++ == 0) handler_->begin_blocking();
}

// Uses the handler stored at construction, keeping begin and end paired.
BlockingSection::~BlockingSection() {
  if (handler_ && --t_blocking_depth == 0) handler_->end_blocking();
}

}  // namespace qv::util
