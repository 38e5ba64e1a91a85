/*
 * Builds the answers that handlers return, with bodies from memory, files or stream producers, and
 * writes their cookie headers. A file goes from send_file to send_open_file, which either copies a
 * small one into the body or leaves the open descriptor with the response for sending later.
 * Cookies are deleted through set_cookie as well, with an expiry that has already come.
 */
#include "web/response.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "web/mime_types.hpp"
#include "web/url_decode.hpp"

namespace qv::web {

namespace {
// Files up to this size are read into memory by the worker: one read beats piecewise sending.
constexpr std::uint64_t kInlineFileLimit = 256 * 1024;
}  // namespace

// Runs when the last shared owner lets go; a negative fd means there is nothing to close.
OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

Response Response::json(int status, const Json& value) {
  Response r(status);
  r.body = qv::json::dumps_compact(value, /*ensure_ascii=*/false);
  r.headers.add("content-type", "application/json");
  return r;
}

Response Response::json(const Json& value) { return json(200, value); }

Response Response::text(int status, std::string body, std::string content_type) {
  Response r(status);
  r.body = std::move(body);
  r.headers.add("content-type", std::move(content_type));
  return r;
}

Response Response::html(int status, std::string body) {
  return text(status, std::move(body), "text/html; charset=utf-8");
}

Response Response::empty(int status) { return Response(status); }

Response Response::client_gone() {
  Response r(499);
  r.abandoned = true;
  return r;
}

// Wraps the detail in the object shape that mark_server_failure looks for when it adds the request
// id.
Response Response::error(int status, const Json& detail) {
  Json body = Json::object();
  body["detail"] = detail;
  return json(status, body);
}

Response Response::redirect(std::string location, int status) {
  Response r(status);
  r.headers.add("location", std::move(location));
  return r;
}

// The names come from fixed tables, so the process locale cannot change them. For 0 the result is
// "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::int64_t unix_seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

Response Response::send_file(const std::filesystem::path& path, std::string content_type,
                             std::optional<std::string> download_name, int status) {
  // O_CLOEXEC keeps the descriptor from leaking into programs the process starts.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("File at path " + path.string() + " cannot be opened");
  return send_open_file(fd, path, std::move(content_type), std::move(download_name), status);
}

// Takes ownership of fd, also when it throws: the handle holds it before the first check. Size and
// times are read from the descriptor, so they describe the opened file even if the path is
// replaced meanwhile; the path itself serves only for messages and for guessing the content type.
Response Response::send_open_file(int fd, const std::filesystem::path& path, std::string content_type,
                                  std::optional<std::string> download_name, int status) {
  auto handle = std::make_shared<OpenFile>();
  handle->fd = fd;
  struct stat st {};
  // Opening a directory read-only succeeds, so the file type has to be checked here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw std::runtime_error("File at path " + path.string() + " is not a file");
  }
  handle->size = static_cast<std::uint64_t>(st.st_size);

  Response r(status);
  r.headers.reserve(5);
  r.headers.add("content-type",
                content_type.empty() ? content_type_for_file(path.string()) : std::move(content_type));
  if (download_name) {
    std::string quoted = percent_encode(*download_name, "/");
    // A name that encoding leaves unchanged, such as "report.pdf", goes out in the plain form; any
    // other uses the extended UTF-8 form.
    if (quoted != *download_name) {
      r.headers.add("content-disposition", "attachment; filename*=utf-8''" + quoted);
    } else {
      r.headers.add("content-disposition", "attachment; filename=\"" + *download_name + "\"");
    }
  }
  r.headers.add("last-modified", http_date(st.st_mtim.tv_sec));
  char etag[64];
  // The tag is the modification time in nanoseconds and the size, both in hex: one second and 16
  // bytes give "3b9aca00-10". A change to either gives a new tag.
  std::snprintf(etag, sizeof etag, "\"%llx-%llx\"",
                static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                static_cast<unsigned long long>(st.st_size));
  r.headers.add("etag", etag);

  if (handle->size <= kInlineFileLimit) {
    r.body.resize(handle->size);
    std::size_t got = 0;
    while (got < r.body.size()) {
      // One call may return fewer bytes than asked, hence the loop. The explicit offset starts at
      // the file's beginning wherever the descriptor's own position stands.
      ssize_t n = ::pread(fd, r.body.data() + got, r.body.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file shrank while being read: send what is there
      got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that the first resize left beyond what was read.
    r.body.resize(got);
    return r;  // the descriptor closes with `handle`
  }
  r.kind = Kind::File;
  // The response now shares the descriptor, which stays open until its last owner is gone.
  r.file = std::move(handle);
  return r;
}

Response Response::stream(std::string content_type, StreamProducer producer, int status) {
  Response r(status);
  r.kind = Kind::Stream;
  r.producer = std::move(producer);
  // Must be worked out before content_type is moved away. The prefix test also accepts parameters,
  // as in "text/event-stream; charset=utf-8".
  bool event_stream = content_type.rfind("text/event-stream", 0) == 0;
  r.headers.add("content-type", std::move(content_type));
  if (event_stream) {
    r.headers.add("cache-control", "no-cache");
    // Tells an nginx proxy not to buffer the answer, so events reach the client as they are
    // produced.
    r.headers.add("x-accel-buffering", "no");
  }
  return r;
}

namespace {

bool cookie_legal(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~:").find(static_cast<char>(c)) != std::string_view::npos;
}

// Cookie values outside the legal token characters are sent double-quoted with octal escapes,
// so that any value survives the round trip through a browser.
std::string quote_cookie_value(std::string_view v) {
  // An empty value counts as not legal and is sent as a pair of quotes.
  bool legal = !v.empty();
  for (unsigned char c : v) legal = legal && cookie_legal(c);
  if (legal) return std::string(v);
  std::string out = "\"";
  for (unsigned char c : v) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      // Bytes from 0x80 up pass unescaped, which leaves UTF-8 text readable.
      out.push_back(static_cast<char>(c));
    } else if (cookie_legal(c) || c >= 0x80 ||
               std::string_view(" ()/<=>?@[]{}").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      // Three digits are always written, as unquote_cookie expects: a semicolon, 59, becomes \073.
      // Only bytes below 0x80 get here, so the first digit is 0 or 1.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

void Response::set_cookie(std::string_view name, std::string_view value,
                          const CookieOptions& o) {
  // Attributes in the order browsers have always received them from this stack.
  std::string line(name);
  line += '=';
  line += quote_cookie_value(value);
  if (o.domain) line += "; Domain=" + *o.domain;
  if (o.expires) line += "; expires=" + *o.expires;
  if (o.httponly) line += "; HttpOnly";
  if (o.max_age) line += "; Max-Age=" + std::to_string(*o.max_age);
  if (!o.path.empty()) line += "; Path=" + o.path;
  if (!o.samesite.empty()) line += "; SameSite=" + o.samesite;
  if (o.secure) line += "; Secure";
  headers.add("set-cookie", std::move(line));
}

// Browsers match a cookie by name, domain and path, so the options must carry the same Domain and
// Path it was set with, or the old cookie stays. Max-Age=0 and an expiry of now both end it.
void Response::delete_cookie(std::string_view name, const CookieOptions& options) {
  CookieOptions o = options;
  o.max_age = 0;
  o.expires = http_date(static_cast<std::int64_t>(std::time(nullptr)));
  set_cookie(name, "", o);
}

}  // namespace qv::web
