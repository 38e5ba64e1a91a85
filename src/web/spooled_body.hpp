#pragma once
// A request body kept on disk instead of in memory, for routes whose bodies are large and are
// read once from front to back (base64 uploads of up to 140 MB). The file is created without a
// name (or unlinked at once), so it is gone when the request ends, and also after a crash.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qv::web {

class SpooledBody {
 public:
  // An empty body file in `folder`. Throws std::system_error when none can be made.
  static std::shared_ptr<SpooledBody> create(const std::filesystem::path& folder);
  ~SpooledBody();
  SpooledBody(const SpooledBody&) = delete;
  SpooledBody& operator=(const SpooledBody&) = delete;

  // Appends bytes as they arrive. Throws std::system_error (a full disk).
  void append(std::string_view bytes);
  std::uint64_t size() const noexcept { return size_; }
  // Up to `capacity` bytes from `offset`; 0 at the end.
  std::size_t read_at(std::uint64_t offset, char* out, std::size_t capacity) const;
  // The whole body in memory, for readers that need it whole (small bodies, forwarding).
  std::string read_all() const;

 private:
  explicit SpooledBody(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Reads a request body front to back in pieces, whether it is held in memory or on disk.
class BodyReader {
 public:
  // `piece`: the largest piece handed out (small ones let tests cut the body anywhere).
  BodyReader(std::string_view memory, const SpooledBody* spooled, std::size_t piece = 64 * 1024)
      : piece_(piece ? piece : 1), memory_(memory), spooled_(spooled) {}
  // The next piece; empty once the body is exhausted. The view stays valid until the next call.
  std::string_view next();

 private:
  std::size_t piece_;
  std::string_view memory_;
  const SpooledBody* spooled_;
  std::uint64_t offset_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace qv::web
