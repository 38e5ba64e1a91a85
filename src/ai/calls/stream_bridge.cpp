/*
 * Lets a consumer wait for model events while it also watches for a departed client. The
 * constructor opens the model stream and starts the pump thread, which moves events, a failure or
 * an end marker into a mutex-guarded queue; next() takes them out in order. Every ending, whether
 * normal, failed or cancelled, passes through State::stop(), which closes the stream and joins the
 * pump.
 */
#include "ai/calls/stream_bridge.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <variant>

#include <spdlog/spdlog.h>

#include "core/streams/sse_stream.hpp"

namespace qv::ai::calls {
namespace {

constexpr auto POLL_INTERVAL = std::chrono::duration<double>(CLIENT_DISCONNECT_POLL_SECONDS);

}  // namespace

// Lives on the heap because the pump keeps a raw pointer to it; moving the LlmEventStream moves
// only the owning pointer and leaves this address unchanged.
struct LlmEventStream::State {
  // Members of State, not of an anonymous namespace: State has external linkage, and its queue
  // holds them.
  struct EndOfStream {};
  using QueueItem = std::variant<llm::StreamEvent, std::exception_ptr, EndOfStream>;

  DisconnectChecker disconnect_checker;
  std::optional<llm::GenerationStream> stream;
  std::exception_ptr start_failure;
  std::thread pump;
  std::atomic<bool> stop_requested{false};
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<QueueItem> queue;
  // Read and written only by next(), on the consumer's side, so it needs no lock.
  bool ended = false;

  void put(QueueItem item) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(item));
    }
    ready.notify_all();
  }

  // Runs on the pump thread: the stop flag is looked at before and after every event, so a
  // stopped stream hands over nothing more.
  void run_pump() {
    try {
      while (!stop_requested) {
        std::optional<llm::StreamEvent> event = stream->next();
        if (!event || stop_requested) break;
        put(std::move(*event));
      }
    } catch (...) {
      // Closing the stream can make a blocked next() throw; once a stop was requested that
      // exception is a result of the stop and is dropped.
      if (!stop_requested) put(std::current_exception());
    }
    // Queued on every way out, so a consumer waiting without a time-out is always woken.
    put(EndOfStream{});
  }

  void stop() {
    // The flag must be set before close(), or the pump could queue the failure that closing
    // causes. A second call finds the pump no longer joinable and skips the join.
    stop_requested = true;
    // Closing wakes a pump blocked in next() and aborts the provider transfer, also when the
    // provider has gone silent; it returns once the transfer has ended.
    if (stream) stream->close();
    if (pump.joinable()) pump.join();
  }
};

LlmEventStream::LlmEventStream(llm::LlmClient& client, DisconnectChecker disconnect_checker,
                               const llm::GenerateRequest& request)
    : state_(std::make_unique<State>()) {
  state_->disconnect_checker = std::move(disconnect_checker);
  try {
    state_->stream.emplace(client.stream(request));
  } catch (...) {
    // Kept for the first next() to throw, so start failures reach the consumer the same way as
    // later ones. No pump runs in this case.
    state_->start_failure = std::current_exception();
    return;
  }
  // Started last, because the pump uses the stream without a lock.
  state_->pump = std::thread([state = state_.get()] { state->run_pump(); });
}

LlmEventStream::LlmEventStream(LlmEventStream&&) noexcept = default;

LlmEventStream& LlmEventStream::operator=(LlmEventStream&& other) noexcept {
  if (this != &other) {
    // The old pump must be joined before its State is destroyed: destroying a joinable std::thread
    // terminates the program.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

LlmEventStream::~LlmEventStream() { stop(); }

void LlmEventStream::stop() {
  if (state_) state_->stop();
}

std::optional<llm::StreamEvent> LlmEventStream::next() {
  State& s = *state_;
  if (s.ended) return std::nullopt;
  if (s.start_failure) {
    s.ended = true;
    std::rethrow_exception(s.start_failure);
  }
  while (true) {
    try {
      // Checked before the queue on every round, so a departed client wins over events that are
      // already waiting.
      raise_if_disconnected(s.disconnect_checker);
    } catch (const core::SseCancelled&) {
      spdlog::info("LLM stream cancelled because the client disconnected");
      s.ended = true;
      s.stop();
      throw;
    }
    std::unique_lock lock(s.mutex);
    const auto has_item = [&] { return !s.queue.empty(); };
    if (s.disconnect_checker) {
      if (!s.ready.wait_for(lock, POLL_INTERVAL, has_item)) continue;
    } else {
      s.ready.wait(lock, has_item);
    }
    State::QueueItem item = std::move(s.queue.front());
    s.queue.pop_front();
    // stop() joins the pump, and the pump needs this mutex in put(); holding it any longer would
    // deadlock.
    lock.unlock();

    if (auto* event = std::get_if<llm::StreamEvent>(&item)) return std::move(*event);
    s.ended = true;
    s.stop();
    if (auto* failure = std::get_if<std::exception_ptr>(&item)) std::rethrow_exception(*failure);
    return std::nullopt;
  }
}

LlmEventStream stream_generate_events(llm::LlmClient& client, DisconnectChecker disconnect_checker,
                                      const llm::GenerateRequest& request) {
  return LlmEventStream(client, std::move(disconnect_checker), request);
}

}  // namespace qv::ai::calls
