#pragma once
// One HTTP request as handlers and middlewares see it. The body has been read in full before the
// handler runs (multipart bodies are already parsed into form(), their files on disk).
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_fwd.hpp"
#include "web/headers.hpp"
#include "web/multipart.hpp"
#include "web/spooled_body.hpp"
#include "web/url_decode.hpp"

namespace qv::web {

struct Route;
class StaticMount;

class Request {
 public:
  std::string method;        // "GET", "POST", ...
  std::string target;        // the raw request target: "/a%20b?x=1"
  std::string raw_path;      // the target's path part, not decoded: "/a%20b"
  std::string path;          // percent-decoded once: "/a b"
  std::string query_string;  // raw, without "?"
  QueryParams query_params;  // decoded, in order, repeated names allowed
  Headers headers;
  std::vector<std::pair<std::string, std::string>> path_params;  // from the route template
  std::string body;
  std::string remote_address;
  std::uint16_t remote_port = 0;
  // The server's own end of the connection (the host and port of the request URL when the
  // client sent no Host header); empty and 0 in a request built by a test.
  std::string local_address;
  std::uint16_t local_port = 0;
  // Routing outcome, filled once before the body is read: the route or mount that serves the
  // request, or why none does (`allow` lists the methods for 405).
  enum class Routing : unsigned char { Pending, Route, Mount, NotFound, MethodNotAllowed };
  Routing routing = Routing::Pending;
  const Route* route = nullptr;
  const StaticMount* mount = nullptr;
  std::string allow;
  // Per-request values that middlewares hand inward (the gate stores the user here).
  std::map<std::string, std::any> state;

  Request() = default;
  // A request for the target, with path and query decoded (the server and tests use it).
  static Request from_target(std::string method, std::string target);

  // First value of a query parameter.
  std::optional<std::string> query(std::string_view name) const;
  std::vector<std::string> query_all(std::string_view name) const;
  std::optional<std::string_view> header(std::string_view name) const noexcept {
    return headers.get(name);
  }
  // Path parameter of the matched route ("" when absent).
  std::string_view path_param(std::string_view name) const noexcept;

  const std::map<std::string, std::string>& cookies() const;
  std::optional<std::string> cookie(std::string_view name) const;

  // The body as JSON; see parse_json_body (422 for a syntax error, null for an empty body).
  // A spooled body is read into memory for it.
  Json json_body() const;

  // A body that its route asked to keep on disk (RouteOptions::spool_body); `body` is then
  // empty. Routes that take such bodies read them with body_reader().
  void set_spooled_body(std::shared_ptr<SpooledBody> spooled) { spooled_ = std::move(spooled); }
  const SpooledBody* spooled_body() const noexcept { return spooled_.get(); }
  // The body front to back in pieces, from memory or from its file.
  BodyReader body_reader() const { return BodyReader(body, spooled_.get()); }
  // The body's length in bytes, wherever it is kept.
  std::uint64_t body_size() const noexcept { return spooled_ ? spooled_->size() : body.size(); }

  // The form of a multipart or urlencoded body (empty for other bodies).
  FormData& form();
  void set_form(FormData form);
  bool has_form() const noexcept { return form_.has_value(); }

  // True once the client has closed its connection while the handler still runs, so long work
  // for a plain answer can stop early; always false where the layer cannot tell (a request
  // built by a test, a handler run on an I/O thread).
  bool client_disconnected() const { return disconnect_probe_ && disconnect_probe_(); }
  void set_disconnect_probe(std::function<bool()> probe) { disconnect_probe_ = std::move(probe); }

  // This request's id, made on first use: an answer of the server's own failure names it, and
  // so does its log line, so that the one finds the other.
  const std::string& id() const;

  template <class T>
  T* state_get(const std::string& key) {
    auto it = state.find(key);
    return it == state.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  mutable std::optional<std::map<std::string, std::string>> cookies_;
  mutable std::string id_;
  std::optional<FormData> form_;
  std::shared_ptr<SpooledBody> spooled_;
  std::function<bool()> disconnect_probe_;
};

// "a=1; b=2" -> {a:1, b:2}; a repeated name keeps its last value; quoted values are unquoted.
std::map<std::string, std::string> parse_cookie_header(std::string_view header);

}  // namespace qv::web
