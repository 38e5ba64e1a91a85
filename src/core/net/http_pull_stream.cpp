/*
 * Turns the callback-driven http_stream into a stream the caller pulls from. A transfer thread
 * runs the request and fills a bounded queue of chunks, while the reader empties it; one mutex
 * guards the shared state and one condition variable signals changes in both directions. The head
 * comes first, then chunks, then the finished flag with a possible failure. Closing sets a flag
 * that the transfer thread notices in its callbacks, in its wait for room, or when the cancel
 * predicate is next polled.
 */
#include "core/net/http_pull_stream.hpp"

#include <atomic>

#include "util/blocking_section.hpp"

namespace qv::core::net {

std::unique_ptr<HttpPullStream> HttpPullStream::open(HttpRequest request, std::chrono::milliseconds idle_timeout) {
  std::unique_ptr<HttpPullStream> stream(new HttpPullStream());
  HttpPullStream* self = stream.get();
  self->transfer_ = std::thread([self, request = std::move(request), idle_timeout]() mutable {
    self->run(std::move(request), idle_timeout);
  });
  const util::BlockingSection waits_on_the_network;
  std::unique_lock lock(self->mutex_);
  self->changed_.wait(lock, [self] { return self->head_ready_ || self->finished_; });
  // A failure after the head does not throw here; it stays in failure_ for next_chunk to report.
  if (!self->head_ready_ && self->failure_) {
    const HttpClientError failure = *self->failure_;
    lock.unlock();
    throw failure;
  }
  return stream;
}

void HttpPullStream::run(HttpRequest request, std::chrono::milliseconds idle_timeout) {
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> last_activity{Clock::now().time_since_epoch().count()};
  std::atomic<bool> idle_expired{false};
  auto touch = [&] { last_activity = Clock::now().time_since_epoch().count(); };
  // Setting a predicate makes perform use the pumped transfer, which polls it even on a quiet
  // connection. It replaces one the caller had set. Unlike HttpRequest::idle_timeout, a zero limit
  // does not switch the check off here.
  request.cancelled = [this, &last_activity, &idle_expired, idle_timeout] {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return true;
    }
    const auto idle = Clock::now() - Clock::time_point(Clock::duration(last_activity.load()));
    if (idle > idle_timeout) {
      // Both reasons to cancel end in the same abort error, so this flag lets the handler below
      // report a time-out instead.
      idle_expired = true;
      return true;
    }
    return false;
  };
  auto on_headers = [this, &touch](const HttpResponse& response) {
    touch();
    std::lock_guard lock(mutex_);
    head_.status = response.status;
    head_.headers = response.headers;
    head_ready_ = true;
    changed_.notify_all();
    return !closed_;
  };
  auto on_data = [this, &touch](std::string_view chunk) {
    std::unique_lock lock(mutex_);
    // The transfer waits here while the reader is behind; the idle clock restarts afterwards.
    changed_.wait(lock, [this] { return closed_ || queued_bytes_ < WINDOW_BYTES; });
    if (closed_) return false;
    chunks_.emplace_back(chunk);
    queued_bytes_ += chunk.size();
    changed_.notify_all();
    lock.unlock();
    touch();
    return true;
  };
  std::optional<HttpClientError> failure;
  try {
    const HttpResponse last = http_stream(request, on_headers, on_data);
    std::lock_guard lock(mutex_);
    // Covers a transfer that completed without on_headers having run, so that open still finds a
    // head.
    if (!head_ready_) {
      head_.status = last.status;
      head_.headers = last.headers;
      head_ready_ = true;
    }
  } catch (const HttpClientError& e) {
    failure = idle_expired ? HttpClientError("no data within the idle time-out", e.curl_code(), true) : e;
  } catch (const std::exception& e) {
    failure = HttpClientError(e.what(), 0, false);
  }
  std::lock_guard lock(mutex_);
  // After a close the abort is the expected outcome, so its error is dropped and readers see a
  // plain end.
  if (failure && !closed_) failure_ = std::move(failure);
  finished_ = true;
  changed_.notify_all();
}

std::optional<std::string> HttpPullStream::next_chunk() {
  const util::BlockingSection waits_on_the_network;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !chunks_.empty() || finished_ || closed_; });
  // Queued chunks go out before a failure is looked at, so the reader gets what arrived before the
  // break. The failure is kept, and further calls throw it again.
  if (!chunks_.empty()) {
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    queued_bytes_ -= chunk.size();
    changed_.notify_all();
    return chunk;
  }
  if (failure_ && !closed_) throw *failure_;
  return std::nullopt;
}

std::string HttpPullStream::read_all(std::size_t limit) {
  std::string body;
  while (auto chunk = next_chunk()) {
    // Checked before appending, so a body of exactly `limit` bytes passes. With a limit of 10,
    // chunks of 8 and 3 bytes throw at the second.
    if (body.size() + chunk->size() > limit) {
      close();
      throw BodyTooLargeError("the answer is larger than " + std::to_string(limit) + " bytes");
    }
    body += *chunk;
  }
  return body;
}

void HttpPullStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  chunks_.clear();
  queued_bytes_ = 0;
  changed_.notify_all();
}

HttpPullStream::~HttpPullStream() {
  // The thread uses this object's members, so it must end before they go. Without the close first,
  // a transfer waiting on a full queue would never wake and the join would hang.
  close();
  if (transfer_.joinable()) transfer_.join();
}

}  // namespace qv::core::net
