// The pulled form of GenerationStream: next() drives the call on the consumer's thread.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/generation_stream.hpp"
#include "llm/text_buffer.hpp"

namespace qv::llm {

namespace {

// What a pulled stream holds between one network pump and the next() calls that hand it out:
// the text of every content event, one after another in one buffer, and its other events
// whole, with the order of the two. A content event is built once, where next() returns it,
// from its text in the buffer: nothing per event is allocated, moved or destroyed here.
struct PendingEvents {
  static constexpr size_t OTHER = static_cast<size_t>(-1);  // a `size` that stands for the next of `others`
  struct Item {
    size_t begin;  // of its text in `texts`
    size_t size;
  };
  // Copy-initialises an event's text from the buffer in place (no string moved into it).
  struct TextAt {
    std::string_view text;
    operator std::string() const { return std::string(text); }
  };

  TextBuffer texts;
  std::vector<Item> items;
  std::vector<StreamEvent> others;
  size_t next_item = 0;
  size_t next_other = 0;

  bool has_next() const { return next_item < items.size(); }
  void clear() {
    texts.clear();
    items.clear();
    others.clear();
    next_item = next_other = 0;
  }
  void add_content(std::string_view chunk) {
    items.push_back({texts.size(), chunk.size()});
    texts.append(chunk);
  }
  void add(StreamEvent&& event) {
    items.push_back({0, OTHER});
    others.push_back(std::move(event));
  }
  std::optional<StreamEvent> take() {
    const Item item = items[next_item++];
    if (item.size == OTHER) return std::optional<StreamEvent>(std::in_place, std::move(others[next_other++]));
    // Built where it is returned (a default-constructed optional of an event this size would be
    // cleared byte by byte first).
    return std::optional<StreamEvent>(std::in_place, std::in_place_type<ContentEvent>, TextAt{texts.view().substr(item.begin, item.size)});
  }
  // Buffers of one ordinary pump's size, worth keeping for the next stream.
  bool ordinary() const { return items.capacity() <= 4096 && others.capacity() <= 64 && texts.capacity() <= 256 * 1024; }
};

// Set when the thread's spare buffers have been destroyed at the thread's end; a plain flag, so
// a stream ended later still (by another object's destructor) can read it and keep nothing.
thread_local bool spare_gone = false;

struct SparePending {
  PendingEvents pending;
  ~SparePending() { spare_gone = true; }
};

// The buffers of the last pulled stream that ended on this thread, empty but with their
// capacity: a stream that follows another (the calls of a batch, one chat turn after another)
// fills them instead of growing new ones.
PendingEvents* spare_pending() {
  if (spare_gone) return nullptr;
  thread_local SparePending spare;
  return &spare.pending;
}

// The source first: next() is called through it once per event, without a this-adjusting thunk.
class PulledSource final : public GenerationStream::Source, public EventSink {
 public:
  explicit PulledSource(std::unique_ptr<PulledCall> call) : call_(std::move(call)) {
    if (PendingEvents* spare = spare_pending()) std::swap(pending_, *spare);
  }
  ~PulledSource() override {
    pending_.clear();
    PendingEvents* spare = spare_pending();
    if (spare && pending_.ordinary() && pending_.items.capacity() > spare->items.capacity()) std::swap(*spare, pending_);
  }
  PulledSource(const PulledSource&) = delete;
  PulledSource& operator=(const PulledSource&) = delete;

  bool push(StreamEvent&& event) override {
    if (closed_) return false;
    pending_.add(std::move(event));
    return true;
  }
  bool push_content(std::string_view text) override {
    if (closed_) return false;
    pending_.add_content(text);
    return true;
  }
  bool closed() const override { return closed_; }

  std::optional<StreamEvent> next() override {
    if (closed_) return std::nullopt;
    if (pending_.has_next()) return pending_.take();
    return advance_and_take();
  }

  void close() override {
    std::unique_lock lock(mutex_);
    closed_ = true;
    if (advancing_) {
      // next() is running on another thread: it stops the call and returns, and the call is
      // ended here once it has.
      call_->interrupt();
      idle_.wait(lock, [&] { return !advancing_; });
    }
    call_.reset();
  }

 private:
  // Out of line, so that handing out an event already read is a leaf call.
  [[gnu::noinline]] std::optional<StreamEvent> advance_and_take() {
    // The buffers are reused from one network read to the next.
    pending_.clear();
    while (!pending_.has_next() && !over_) {
      {
        std::lock_guard lock(mutex_);
        if (closed_) return std::nullopt;
        advancing_ = true;
      }
      try {
        over_ = !call_->advance(*this);
      } catch (...) {
        failure_ = std::current_exception();
        over_ = true;
      }
      {
        std::lock_guard lock(mutex_);
        advancing_ = false;
        // What the call holds (the request, the connection) goes as soon as it is over.
        if (over_) call_.reset();
      }
      idle_.notify_all();
      if (closed_) return std::nullopt;
    }
    if (pending_.has_next()) return pending_.take();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::nullopt;
  }

  std::unique_ptr<PulledCall> call_;  // guarded by mutex_ against close() from another thread
  // Consumer side only.
  PendingEvents pending_;
  bool over_ = false;
  std::exception_ptr failure_;

  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  bool advancing_ = false;  // next() is inside the call
};

}  // namespace

GenerationStream GenerationStream::pulled(std::unique_ptr<PulledCall> call) {
  return GenerationStream(std::make_shared<PulledSource>(std::move(call)));
}

}  // namespace qv::llm
