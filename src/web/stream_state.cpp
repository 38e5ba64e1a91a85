/*
 * Lets a producer block on its own thread while the socket work runs on the connection's executor.
 * A write is framed as one HTTP chunk, posted to the executor and awaited on cv_; mutex_ guards
 * the state both sides share. The timer in waiter_ is the way to wake code waiting on the executor
 * when that state changes. start_producer() registers a stream before its thread starts and
 * signals the registry once the last producer has ended.
 */
#include <spdlog/spdlog.h>

#include <algorithm>

#include "web/detail/server_impl.hpp"
#include "web/log.hpp"

namespace qv::web::detail {

// The caller holds mutex_. An asio timer must not be used from several threads at once, so the
// cancel is posted; by the time it runs the timer may have been replaced or cleared, hence the
// second comparison under the lock.
void StreamState::wake_locked() {
  if (closed_ || !waiter_) return;
  asio::steady_timer* timer = waiter_;
  asio::post(executor_, [self = shared_from_this(), timer] {
    std::lock_guard lock(self->mutex_);
    if (!self->closed_ && self->waiter_ == timer) timer->cancel();
  });
}

void StreamState::set_waiter(asio::steady_timer* timer) {
  std::lock_guard lock(mutex_);
  waiter_ = timer;
}

bool StreamState::write(std::string_view data) {
  // A chunk of length zero would end the chunked body, so empty data only asks whether the client
  // is still there.
  if (data.empty()) return !disconnected();
  std::unique_lock lock(mutex_);
  if (closed_ || disconnected_ || ended_) return false;
  // send_locked() gives up the lock while it waits, so this count is how end_with() knows that a
  // write is still under way.
  ++writing_;
  const bool ok = send_locked(lock, data, std::chrono::milliseconds::max());
  --writing_;
  cv_.notify_all();
  return ok;
}

void StreamState::end_with(std::string_view last_words, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (closed_ || disconnected_ || ended_ || finished_) return;
  // Set before waiting, so that new writes are turned away while the current one completes.
  ended_ = true;
  // One deadline covers both steps: of 500 ms, a wait of 200 ms for the producer leaves about 300
  // ms for the last words.
  const auto until = std::chrono::steady_clock::now() + timeout;
  // A write under way is a whole event of the producer's: the last words come after it.
  if (cv_.wait_until(lock, until, [&] { return writing_ == 0 || closed_ || disconnected_; }) && !closed_ &&
      !disconnected_ && !last_words.empty()) {
    send_locked(lock, last_words, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
  }
  said_ = true;
  wake_locked();
  cv_.notify_all();
}

bool StreamState::send_locked(std::unique_lock<std::mutex>& lock, std::string_view data, std::chrono::milliseconds timeout) {
  char head[24];
  // The chunk header is the size in hex: 26 bytes give "1a" and a line break. The buffer holds 16
  // digits, the break and the final NUL.
  int n = std::snprintf(head, sizeof head, "%zx\r\n", data.size());
  // Chunk and op are shared with the handlers because a caller that times out returns while the
  // socket write may still be running.
  auto chunk = std::make_shared<std::string>();
  chunk->reserve(static_cast<std::size_t>(n) + data.size() + 2);
  chunk->append(head, static_cast<std::size_t>(n)).append(data.data(), data.size()).append("\r\n");
  auto op = std::make_shared<WriteOp>();
  if (closed_ || disconnected_) return false;
  asio::post(executor_, [self = shared_from_this(), chunk, op] {
    std::unique_lock lk(self->mutex_);
    if (self->closed_ || self->disconnected_) {
      op->done = true;
      self->cv_.notify_all();
      return;
    }
    // The stream does not keep its connection alive; one that is already gone counts as a
    // disconnect. During the write, the handler's copy of c keeps the socket alive.
    std::shared_ptr<Connection> c = self->connection_.lock();
    if (!c) {
      op->done = true;
      self->disconnected_ = true;
      self->cv_.notify_all();
      return;
    }
    lk.unlock();
    asio::async_write(c->stream.socket(), asio::buffer(*chunk),
                      [self, chunk, op, c](boost::system::error_code ec, std::size_t) {
                        std::lock_guard lk2(self->mutex_);
                        op->done = true;
                        op->ok = !ec;
                        if (ec) {
                          self->disconnected_ = true;
                          self->wake_locked();
                        }
                        self->cv_.notify_all();
                      });
  });
  const auto stop_waiting = [&] { return op->done || closed_ || disconnected_; };
  // Adding the largest duration to the current time would overflow, so an unlimited wait takes its
  // own path.
  if (timeout == std::chrono::milliseconds::max()) cv_.wait(lock, stop_waiting);
  else cv_.wait_for(lock, std::max(timeout, std::chrono::milliseconds(0)), stop_waiting);
  // False can also mean that the wait ended first, so some of the bytes may still reach the
  // client.
  return op->done ? op->ok : false;
}

bool StreamState::wait_disconnected(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A stream being ended by end_with() counts as left too, so an idle producer wakes up and can
  // return.
  cv_.wait_for(lock, timeout, [&] { return disconnected_.load() || ended_.load() || closed_; });
  return disconnected_.load() || ended_.load() || closed_;
}

void StreamState::mark_disconnected() {
  std::lock_guard lock(mutex_);
  disconnected_ = true;
  wake_locked();
  cv_.notify_all();
}

void StreamState::mark_finished() {
  std::lock_guard lock(mutex_);
  // cv_ is not notified, as no wait on it tests finished_; only the timer's owner needs to know.
  finished_ = true;
  wake_locked();
}

void StreamState::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // A cancel already posted by wake_locked() then finds no timer to touch.
  waiter_ = nullptr;
  cv_.notify_all();
}

void ServerCore::start_producer(std::shared_ptr<StreamState> state, StreamProducer producer) {
  {
    std::lock_guard lock(streams->mutex);
    streams->open.insert(state);
    ++streams->running;
  }
  // Each producer has a thread of its own: streams can stay open for minutes while their
  // producer mostly waits, and must not take a worker away from plain requests.
  std::thread([registry = streams, state = std::move(state), producer = std::move(producer)]() mutable {
    try {
      producer(*state);
    } catch (const std::exception& e) {
      web_log().error("Stream producer failed: {}", e.what());
    } catch (...) {
      web_log().error("Stream producer failed");
    }
    producer = nullptr;  // release what the producer captured before reporting the end
    state->mark_finished();
    std::lock_guard lock(registry->mutex);
    registry->open.erase(state);
    if (--registry->running == 0) registry->done.notify_all();
  }).detach();
}

}  // namespace qv::web::detail
