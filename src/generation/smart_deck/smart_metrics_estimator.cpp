/*
 * Collects the text of a model answer as it arrives and turns it into estimated token counts and
 * speed, with a background thread that triggers a report at a steady interval. One thread may
 * append while another asks for an estimate, since each access to the growing texts takes the same
 * mutex. The timer has a separate mutex that guards only its stop flag.
 */
#include "generation/smart_deck/smart_metrics_estimator.hpp"

#include <algorithm>

#include "ai/calls/token_estimates.hpp"

namespace qv::generation {

void SmartAttemptTexts::add_content(std::string_view piece) {
  std::lock_guard lock(mutex_);
  content_.append(piece);
}

void SmartAttemptTexts::add_thinking(std::string_view piece) {
  std::lock_guard lock(mutex_);
  thinking_.append(piece);
  supports_thinking_ = true;
}

bool SmartAttemptTexts::supports_thinking() const {
  std::lock_guard lock(mutex_);
  return supports_thinking_;
}

std::string SmartAttemptTexts::content() const {
  std::lock_guard lock(mutex_);
  return content_;
}

std::string SmartAttemptTexts::thinking() const {
  std::lock_guard lock(mutex_);
  return thinking_;
}

ai::calls::TextGenerationMetrics SmartAttemptTexts::estimate(std::chrono::steady_clock::time_point started) const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The floor keeps the speed division finite when no time has measurably passed.
  const double duration = std::max(elapsed, 1e-9);
  std::lock_guard lock(mutex_);
  ai::calls::TextGenerationMetrics m;
  m.model = model_;
  m.input_tokens = input_tokens_;
  m.output_tokens = ai::calls::estimate_text_tokens(content_);
  if (!thinking_.empty()) m.thinking_tokens = ai::calls::estimate_thinking_tokens(thinking_);
  else if (supports_thinking_) m.thinking_tokens = 0;
  // Speed counts thinking as well as answer tokens, but not input. With 1000 input, 200 answer and
  // 50 thinking tokens over 5 seconds, the total is 1250 and the speed 50 per second.
  const long long generated = m.output_tokens + m.thinking_tokens.value_or(0);
  m.total_tokens = input_tokens_ + generated;
  m.tokens_per_second = static_cast<double>(generated) / duration;
  m.duration_seconds = duration;
  m.estimated = true;
  m.thinking_tokens_estimated = supports_thinking_;
  m.supports_thinking = supports_thinking_;
  return m;
}

SmartMetricsTimer::SmartMetricsTimer(std::chrono::milliseconds interval, std::function<void()> report) {
  thread_ = std::thread([this, interval, report = std::move(report)] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
      // Released during the report so that stop() can set the flag without waiting for it; the
      // flag is checked again before the next wait.
      lock.unlock();
      try {
        report();
      } catch (...) {
        return;
      }
      lock.lock();
    }
  });
}

SmartMetricsTimer::~SmartMetricsTimer() { stop(); }

void SmartMetricsTimer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Must not be reached from inside the report itself, as a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv::generation
