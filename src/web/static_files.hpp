#pragma once
// Serving folders under a URL prefix, and the path confinement rule that keeps every file
// request inside its folder (the request gate applies the same rule to application data).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/response.hpp"

namespace qv::web {

class Request;
class Response;

// True when the raw (not decoded) path holds an encoded slash or backslash (%2F, %5C in any
// letter case). Such paths are refused: decoding must not create new path separators.
bool has_encoded_separator(std::string_view raw_path) noexcept;

// The real path of `decoded_relative` below `root`, or nullopt when it is refused or missing.
// Refused: NUL or backslash anywhere, a ".." segment, or a real path (symlinks resolved) that
// lies outside the real root. With require_regular_file only regular files qualify.
std::optional<std::filesystem::path> resolve_confined_path(const std::filesystem::path& root,
                                                           std::string_view decoded_relative,
                                                           bool require_regular_file = true);

// A mount's own rule on top of the confinement: whether the file opened for a request may be
// answered. `relative` is the decoded path below the prefix, `fd` the opened file (read it
// with fstat; do not close it). False answers 404, as for a missing file.
using OpenedFileCheck = std::function<bool(const Request& request, std::string_view relative, int fd)>;

// A folder served under a prefix ("/static") with GET and HEAD. Everything refused answers 404
// {"detail":"Not Found"}; other methods 405. Files carry ETag and Last-Modified, and a
// matching If-None-Match answers 304.
class StaticMount {
 public:
  // serve_on_io_thread: files are answered on the I/O thread that read the request (an open
  // and an fstat of a local file; the body is sent by the I/O thread in any case) when every
  // middleware agrees; for folders on local disks.
  StaticMount(std::string prefix, std::filesystem::path directory, std::string name,
              bool serve_on_io_thread = false, OpenedFileCheck accepts = {});
  ~StaticMount();
  StaticMount(const StaticMount&) = delete;
  StaticMount& operator=(const StaticMount&) = delete;

  const std::string& prefix() const noexcept { return prefix_; }
  const std::filesystem::path& directory() const noexcept { return directory_; }
  const std::string& name() const noexcept { return name_; }
  bool serves_on_io_thread() const noexcept { return serve_on_io_thread_; }

  // The request path lies below the prefix ("/static/..."; the bare prefix does not).
  bool matches(std::string_view decoded_path) const noexcept;
  Response serve(const Request& request) const;

 private:
  std::string prefix_;
  std::filesystem::path directory_;
  std::string name_;
  bool serve_on_io_thread_ = false;
  OpenedFileCheck accepts_;
  std::filesystem::path real_root_;  // resolved once when the folder exists at assembly
  int root_fd_ = -1;                 // that folder, held open (O_PATH)

  // The file opened below the held folder; nullopt when the real-path rule must decide.
  std::optional<Response> serve_beneath_root(const Request& request, std::string_view rel) const;
  // Answers with the opened file (owned from here on) when the mount's rule accepts it.
  Response answer_with(const Request& request, std::string_view rel, int fd) const;
};

}  // namespace qv::web
