#pragma once
// Bytes appended one piece after another and read back whole: the text of a streamed answer,
// one delta at a time. A delta is a few bytes, so an append is kept to a capacity check and one
// copy, inline, without the general growth logic of std::string on every call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qv::llm {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer& other) { append(other.view()); }
  TextBuffer& operator=(const TextBuffer& other) {
    if (this != &other) {
      clear();
      append(other.view());
    }
    return *this;
  }
  TextBuffer(TextBuffer&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)) {}
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  void append(std::string_view text) {
    if (capacity_ - size_ < text.size()) grow(size_ + text.size());
    copy(bytes_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void clear() { size_ = 0; }  // the capacity is kept
  std::string_view view() const { return {bytes_.get(), size_}; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string str() const { return std::string(view()); }

 private:
  // A delta of up to sixteen bytes by two overlapping word copies, without a library call.
  static void copy(char* to, const char* from, size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8), std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8), std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4), std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4), std::memcpy(to + n - 4, &tail, 4);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }

  [[gnu::noinline]] void grow(size_t needed) {
    const size_t wanted = std::max(needed, capacity_ * 2 + 1024);
    auto larger = std::make_unique_for_overwrite<char[]>(wanted);
    if (size_) std::memcpy(larger.get(), bytes_.get(), size_);
    bytes_ = std::move(larger);
    capacity_ = wanted;
  }

  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qv::llm
