/*
 * Answers GET and HEAD for files below a folder and decides which paths may be reached. serve()
 * first opens the file relative to the held folder descriptor; where the kernel call cannot
 * decide, it resolves the real path and compares it with the real root. Both ways apply the same
 * textual refusals first and meet in answer_with(), which runs the mount's own check and builds
 * the response. A matching If-None-Match tag finally replaces that response with a 304.
 */
#include "web/static_files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <memory>

#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::web {

namespace fs = std::filesystem;

// Needs the raw path, because a decoded %2F looks like any other slash. "a%2Fb" gives true;
// "a%252Fb" gives false, since one decoding turns it into the literal text "%2F".
bool has_encoded_separator(std::string_view raw) noexcept {
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    char a = raw[i + 1];
    char b = raw[i + 2];
    if ((a == '2' && (b == 'f' || b == 'F')) || (a == '5' && (b == 'c' || b == 'C'))) return true;
  }
  return false;
}

namespace {

std::optional<std::string> real_path(const std::string& p) {
  // realpath allocates its result with malloc, hence free as the deleter; null means the path is
  // missing or cannot be resolved.
  std::unique_ptr<char, decltype(&::free)> r(::realpath(p.c_str(), nullptr), &::free);
  if (!r) return std::nullopt;
  return std::string(r.get());
}

// A shared prefix is not enough: with root "/srv/a", "/srv/ab/x" is outside and "/srv/a/x" inside.
// The root "/" already ends in its separator, so it needs no further one. Both arguments must be
// real paths.
bool inside(std::string_view real, std::string_view root) noexcept {
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return false;
  if (real.size() == root.size()) return true;
  return root == "/" || real[root.size()] == '/';
}

}  // namespace

namespace {

// The confinement rule below a root whose real path is already known.
// NUL, backslash and any ".." segment are refused outright, even a ".." that would stay
// inside after normalising.
bool acceptable_relative(std::string_view rel) noexcept {
  if (rel.find('\0') != std::string_view::npos || rel.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  // With <= the last segment is examined too, even an empty one. Only whole segments count:
  // "a/..b" passes, "a/../b" does not.
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// An absolute path would be refused by the kernel under RESOLVE_BENEATH; stripped, "//css/a.css"
// is looked up as "css/a.css" below the root.
std::string_view without_leading_slashes(std::string_view rel) noexcept {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  return rel;
}

// real_root must be a non-empty result of real_path(), as its last character is read and the
// resolved candidate is compared with it as text.
std::optional<fs::path> resolve_below_real_root(const std::string& real_root, std::string_view rel,
                                                bool require_regular_file) {
  if (!acceptable_relative(rel)) return std::nullopt;
  rel = without_leading_slashes(rel);
  std::string candidate = real_root;
  if (!rel.empty()) {
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(rel);
  }
  auto real = real_path(candidate);
  if (!real || !inside(*real, real_root)) return std::nullopt;
  if (require_regular_file) {
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  }
  return fs::path(*real);
}

}  // namespace

// Resolves the root on each call, so it also works for a folder that was created or moved after
// start-up.
std::optional<fs::path> resolve_confined_path(const fs::path& root, std::string_view rel,
                                              bool require_regular_file) {
  auto real_root = real_path(root.string());
  if (!real_root) return std::nullopt;
  return resolve_below_real_root(*real_root, rel, require_regular_file);
}

StaticMount::StaticMount(std::string prefix, fs::path directory, std::string name, bool serve_on_io_thread,
                         OpenedFileCheck accepts)
    : prefix_(std::move(prefix)),
      directory_(std::move(directory)),
      name_(std::move(name)),
      serve_on_io_thread_(serve_on_io_thread),
      accepts_(std::move(accepts)) {
  while (prefix_.size() > 1 && prefix_.back() == '/') prefix_.pop_back();
  // If the folder is missing now, real_root_ stays empty and root_fd_ stays -1, which sends
  // serve() to the full resolution on each request.
  if (auto r = real_path(directory_.string())) {
    real_root_ = *r;
    root_fd_ = ::open(real_root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
}

StaticMount::~StaticMount() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

namespace {

// Whether the kernel offers openat2 here (a sandbox may refuse it); learnt on first use.
std::atomic<bool> g_openat2_missing{false};

enum class KernelOpen { Opened, Refused, Undecided };

// Opens `rel` below the folder `root_fd` in one call, the kernel refusing any resolution that
// leaves the folder (symlinks included) and magic links. Undecided: the rule below real paths
// must judge (no openat2, or an absolute symlink, which the kernel refuses even when it points
// inside the folder). Non-blocking open: a FIFO planted in the folder must not stall the server.
KernelOpen open_beneath(int root_fd, std::string_view rel, int& fd) {
  // Relaxed order is enough: a thread that has not yet seen the flag merely makes one more call
  // that fails with ENOSYS.
  if (g_openat2_missing.load(std::memory_order_relaxed)) return KernelOpen::Undecided;
  // openat2 rejects an empty name, so "." stands for the folder itself. The copy also supplies the
  // terminating NUL that a string_view does not promise.
  std::string name = rel.empty() ? std::string(".") : std::string(rel);
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long r;
  do {
    r = ::syscall(SYS_openat2, root_fd, name.c_str(), &how, sizeof how);
  } while (r < 0 && errno == EINTR);
  if (r >= 0) {
    fd = static_cast<int>(r);
    return KernelOpen::Opened;
  }
  // The first group is a final no. ENOSYS is remembered so that later requests skip the call,
  // while EXDEV, a resolution that would leave the folder, concerns this path alone.
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EACCES:
    case ENAMETOOLONG:
      return KernelOpen::Refused;
    case ENOSYS:
      g_openat2_missing = true;
      return KernelOpen::Undecided;
    default:  // EXDEV and the rest
      return KernelOpen::Undecided;
  }
}

}  // namespace

Response StaticMount::answer_with(const Request& request, std::string_view rel, int fd) const {
  // The check gets the open descriptor, so it judges the very file that would be sent, even if the
  // name is replaced meanwhile. On refusal no response has taken fd over, so it is closed here.
  if (accepts_ && !accepts_(request, rel, fd)) {
    ::close(fd);
    throw http_error(404);
  }
  try {
    return Response::send_open_file(fd, fs::path(rel));  // owns fd now
  } catch (const std::runtime_error&) {
    throw http_error(404);  // a folder, a FIFO, a device
  }
}

// Has three outcomes: a response, a thrown 404, or nullopt, which tells serve() to try the
// real-path rule.
std::optional<Response> StaticMount::serve_beneath_root(const Request& request, std::string_view rel) const {
  if (root_fd_ < 0) return std::nullopt;
  if (!acceptable_relative(rel)) throw http_error(404);
  int fd = -1;
  switch (open_beneath(root_fd_, without_leading_slashes(rel), fd)) {
    case KernelOpen::Undecided:
      return std::nullopt;
    case KernelOpen::Refused:
      throw http_error(404);
    case KernelOpen::Opened:
      break;
  }
  return answer_with(request, rel, fd);
}

bool StaticMount::matches(std::string_view path) const noexcept {
  // The strict size comparison makes the index below valid. For the prefix "/static", "/static/"
  // matches, while "/static" and "/staticx/a" do not.
  return path.size() > prefix_.size() && path.compare(0, prefix_.size(), prefix_) == 0 &&
         path[prefix_.size()] == '/';
}

Response StaticMount::serve(const Request& request) const {
  if (request.method != "GET" && request.method != "HEAD") {
    throw HttpError(405, "Method Not Allowed", {{"allow", "GET, HEAD"}});
  }
  if (has_encoded_separator(request.raw_path)) throw http_error(404);
  // Relies on matches() having accepted the path, else substr could throw or cut wrongly.
  // "/static/css/a.css" leaves "css/a.css", and "/static/" leaves an empty name.
  std::string_view rel = std::string_view(request.path).substr(prefix_.size() + 1);
  // The folder was opened at assembly; a folder created later is resolved each time.
  std::optional<Response> opened = serve_beneath_root(request, rel);
  if (!opened) {
    auto file = real_root_.empty() ? resolve_confined_path(directory_, rel, /*require_regular_file=*/true)
                                 : resolve_below_real_root(real_root_.string(), rel, /*require_regular_file=*/true);
    if (!file) throw http_error(404);
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw http_error(404);
    opened = answer_with(request, rel, fd);
  }
  Response& r = *opened;
  if (auto inm = request.header("if-none-match")) {
    auto etag = r.header("etag");
    if (etag) {
      std::string_view list = *inm;
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view tag = list.substr(start, end - start);
        while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
        while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
        // Dropping the weak mark lets a weak tag match by its quoted part: the list "a", W/"b" is
        // tried as "a" and then "b". A "*" matches at once, as the file is known to exist here.
        if (tag.rfind("W/", 0) == 0) tag.remove_prefix(2);
        if (tag == *etag || tag == "*") {
          // A 304 has no body, so the content type is left out while the other fields, the ETag
          // among them, are carried over.
          Response nm(304);
          for (const auto& [k, v] : r.headers.fields())
            if (k != "content-type") nm.headers.add(k, v);
          return nm;
        }
        start = end + 1;
      }
    }
  }
  return r;
}

}  // namespace qv::web
