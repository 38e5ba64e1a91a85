#pragma once
// What a handler answers: a status, ordered header fields and one of a body held in memory, a
// file (sent from disk in pieces) or a stream fed by a producer on its own thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "web/headers.hpp"
#include "web/stream.hpp"

namespace qv::web {

// An open file that a response sends; closes the descriptor when the last owner lets go.
struct OpenFile {
  int fd = -1;
  std::uint64_t size = 0;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
};

struct CookieOptions {
  std::optional<long long> max_age;
  std::optional<std::string> expires;  // an HTTP date text
  std::string path = "/";
  std::optional<std::string> domain;
  bool secure = false;
  bool httponly = false;
  std::string samesite = "lax";  // "lax", "strict", "none" or "" for none sent
};

class Response {
 public:
  enum class Kind { Body, File, Stream };

  int status = 200;
  Headers headers;
  std::string body;
  Kind kind = Kind::Body;
  std::shared_ptr<OpenFile> file;  // Kind::File: sent after the headers, `file->size` bytes
  StreamProducer producer;         // Kind::Stream
  // Nothing is sent and the connection is closed: the handler stopped because its client left.
  bool abandoned = false;

  Response() = default;
  explicit Response(int status_code) : status(status_code) {}

  // application/json with the compact separators and non-ASCII characters kept.
  static Response json(int status, const Json& value);
  static Response json(const Json& value);
  static Response text(int status, std::string body,
                       std::string content_type = "text/plain; charset=utf-8");
  static Response html(int status, std::string body);
  static Response empty(int status = 204);
  // For a client that has gone: no answer, the connection closed (499 in the access log).
  static Response client_gone();
  // {"detail": detail} with that status (what an HttpError turns into).
  static Response error(int status, const Json& detail);
  static Response redirect(std::string location, int status = 307);
  // A file from disk. Content type from the MIME table unless given; `download_name` adds a
  // Content-Disposition attachment header. ETag and Last-Modified are set from the file.
  // Throws std::runtime_error when the file cannot be opened.
  static Response send_file(const std::filesystem::path& path, std::string content_type = {},
                            std::optional<std::string> download_name = std::nullopt,
                            int status = 200);
  // The same for a file already opened (the answer owns `fd` from here on, also when this
  // throws); `path` names it for the content type. Throws when it is not a regular file.
  static Response send_open_file(int fd, const std::filesystem::path& path, std::string content_type = {},
                                 std::optional<std::string> download_name = std::nullopt,
                                 int status = 200);
  // A streamed answer; text/event-stream also gets Cache-Control: no-cache and
  // X-Accel-Buffering: no.
  static Response stream(std::string content_type, StreamProducer producer, int status = 200);

  std::optional<std::string_view> header(std::string_view name) const noexcept {
    return headers.get(name);
  }
  void set_header(std::string_view name, std::string value) { headers.set(name, std::move(value)); }
  void add_header(std::string name, std::string value) { headers.add(std::move(name), std::move(value)); }

  // Appends one Set-Cookie field ("name=value; HttpOnly; Max-Age=60; Path=/; SameSite=lax").
  void set_cookie(std::string_view name, std::string_view value, const CookieOptions& options = {});
  // Expires the cookie in the client.
  void delete_cookie(std::string_view name, const CookieOptions& options = {});
};

// The HTTP date form used by Last-Modified and cookie expiry ("Thu, 01 Jan 1970 00:00:00 GMT").
std::string http_date(std::int64_t unix_seconds);

}  // namespace qv::web
