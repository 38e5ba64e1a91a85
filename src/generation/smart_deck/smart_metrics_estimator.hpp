#pragma once
// The running figures of one Smart deck attempt: the answer and thinking texts collected so
// far, and a timer thread that reports estimated metrics from them at a fixed period while the
// model still writes. The attempt appends on its own thread; the timer only reads, under the
// same lock.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ai/calls/generation_metrics.hpp"

namespace qv::generation {

class SmartAttemptTexts {
 public:
  SmartAttemptTexts(std::string model, long long input_tokens, bool supports_thinking)
      : model_(std::move(model)), input_tokens_(input_tokens), supports_thinking_(supports_thinking) {}

  void add_content(std::string_view piece);
  void add_thinking(std::string_view piece);  // also marks the model as thinking
  bool supports_thinking() const;
  std::string content() const;
  std::string thinking() const;

  // The estimate at this moment: output from the answer, thinking from the thinking text (0
  // when the model thinks but said nothing yet, none when it does not think), speed over the
  // time since `started`.
  ai::calls::TextGenerationMetrics estimate(std::chrono::steady_clock::time_point started) const;

 private:
  mutable std::mutex mutex_;
  std::string model_;
  long long input_tokens_;
  bool supports_thinking_;
  std::string content_;
  std::string thinking_;
};

// Calls `report` every `interval` (first after one interval) until stopped. A report that
// throws ends the reports; the failure is not passed on (the attempt notices a departed client
// itself).
class SmartMetricsTimer {
 public:
  SmartMetricsTimer(std::chrono::milliseconds interval, std::function<void()> report);
  ~SmartMetricsTimer();
  SmartMetricsTimer(const SmartMetricsTimer&) = delete;
  SmartMetricsTimer& operator=(const SmartMetricsTimer&) = delete;

  // Waits for a report under way to end. Safe to call twice.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::generation
