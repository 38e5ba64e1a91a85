/*
 * Keeps a request body in a file with no name and hands it back piece by piece. Appends go to the
 * end and advance the byte count, while reads name their own offset, so no shared file position is
 * involved. BodyReader gives callers one loop for both kinds of body: it cuts views out of memory
 * without copying, or fills its own buffer from the file.
 */
#include "web/spooled_body.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qv::web {

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A file without a name where the file system allows it, else a named one removed at once.
int anonymous_file(const std::filesystem::path& folder) {
  // Whatever makes this open fail, the named file is tried next, and only the errno of that second
  // attempt is reported.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = (folder / "body-XXXXXX").string();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw_errno("cannot create a file for the request body");
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

std::shared_ptr<SpooledBody> SpooledBody::create(const std::filesystem::path& folder) {
  // A folder that could not be made needs no check here, since creating the file in it then
  // throws.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return std::shared_ptr<SpooledBody>(new SpooledBody(anonymous_file(folder)));
}

SpooledBody::~SpooledBody() {
  if (fd_ >= 0) ::close(fd_);
}

void SpooledBody::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // pwrite may take only part of the bytes, so the loop continues with the rest, and size_
    // counts just what was written even if a later part throws.
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot write the request body");
    }
    size_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t SpooledBody::read_at(std::uint64_t offset, char* out, std::size_t capacity) const {
  for (;;) {
    const ssize_t n = ::pread(fd_, out, capacity, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_errno("cannot read the request body");
  }
}

std::string SpooledBody::read_all() const {
  std::string out(static_cast<std::size_t>(size_), '\0');
  std::size_t done = 0;
  // A short read does not mean the end, only 0 does; the resize below then drops the unfilled
  // tail.
  while (done < out.size()) {
    const std::size_t n = read_at(done, out.data() + done, out.size() - done);
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

std::string_view BodyReader::next() {
  if (!spooled_) {
    // offset_ never passes the size, so the subtraction cannot wrap: 150 bytes with piece_ 64 give
    // 64, 64, 22, then 0.
    const std::size_t n = std::min<std::size_t>(piece_, memory_.size() - static_cast<std::size_t>(offset_));
    const std::string_view piece = memory_.substr(static_cast<std::size_t>(offset_), n);
    offset_ += n;
    return piece;
  }
  if (!buffer_) buffer_ = std::make_unique<char[]>(piece_);
  const std::size_t n = spooled_->read_at(offset_, buffer_.get(), piece_);
  offset_ += n;
  return {buffer_.get(), n};
}

}  // namespace qv::web
