/*
 * Answers browser cross-origin checks in front of the request handlers and adds the matching
 * headers to ordinary responses. The options are resolved once, when the middleware is built, into
 * flags and ready-made header texts that later requests only read. A request without an Origin
 * header goes straight on; a preflight is answered here and never reaches the next handler;
 * anything else runs first and has its response decorated afterwards. Both paths take the origin
 * decision from the same check, so a predicate or an origin list acts alike on each.
 */
#include "web/cors.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::web {

namespace {

constexpr const char* kAllMethods[] = {"DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT"};

// Request headers that need no permission; listed when only some headers are allowed.
constexpr const char* kSafelistedHeaders[] = {"Accept", "Accept-Language", "Content-Language",
                                              "Content-Type"};

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Extends an existing Vary value instead of replacing it: "Accept-Encoding" becomes
// "Accept-Encoding, Origin". The comparison ignores case.
void add_vary_origin(Headers& h) {
  auto vary = h.get("vary");
  if (!vary) {
    h.add("vary", "Origin");
  } else if (lower(*vary).find("origin") == std::string::npos) {
    h.set("vary", std::string(*vary) + ", Origin");
  }
}

struct Cors {
  CorsOptions o;
  bool allow_all_origins = false;
  bool allow_all_headers = false;
  bool explicit_preflight_origin = false;
  std::vector<std::string> methods;
  std::vector<std::string> allowed_headers_lower;
  std::string methods_text;
  std::string headers_text;

  explicit Cors(CorsOptions options) : o(std::move(options)) {
    // A predicate switches the wildcard off even when "*" is listed, so its verdict is not
    // bypassed.
    allow_all_origins = !o.origin_allowed &&
                        std::find(o.allow_origins.begin(), o.allow_origins.end(), "*") != o.allow_origins.end();
    allow_all_headers = std::find(o.allow_headers.begin(), o.allow_headers.end(), "*") != o.allow_headers.end();
    // Browsers reject "*" on credentialed requests, so allowing credentials forces the preflight
    // to echo the origin even when any origin is accepted.
    explicit_preflight_origin = !allow_all_origins || o.allow_credentials;
    // "*" expands to the fixed table above, so a method outside it, such as CONNECT, is still
    // refused.
    if (std::find(o.allow_methods.begin(), o.allow_methods.end(), "*") != o.allow_methods.end()) {
      methods.assign(std::begin(kAllMethods), std::end(kAllMethods));
    } else {
      methods = o.allow_methods;
    }
    methods_text = join(methods);
    if (!allow_all_headers) {
      std::vector<std::string> all(std::begin(kSafelistedHeaders), std::end(kSafelistedHeaders));
      for (const auto& h : o.allow_headers) all.push_back(h);
      // unique() drops only adjacent equals, hence the sort. It compares exact case: "Accept"
      // given in the options merges with the safelisted one, "accept" stays as a second entry.
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
      headers_text = join(all);
      for (const auto& h : all) allowed_headers_lower.push_back(lower(h));
    }
  }

  bool origin_ok(std::string_view origin) const {
    if (o.origin_allowed) return o.origin_allowed(origin);
    if (allow_all_origins) return true;
    return std::find(o.allow_origins.begin(), o.allow_origins.end(), origin) != o.allow_origins.end();
  }

  // Requires Access-Control-Request-Method to be present, since it is dereferenced unchecked; the
  // middleware tests for it first. Headers gathered before the checks are sent with a 400 too, and
  // refusals accumulate, as in "Disallowed CORS origin, method".
  Response preflight(const Request& req, std::string_view origin) const {
    Headers h;
    if (explicit_preflight_origin) {
      h.add("vary", "Origin");
    } else {
      h.add("access-control-allow-origin", "*");
    }
    h.add("access-control-allow-methods", methods_text);
    h.add("access-control-max-age", std::to_string(o.max_age));
    if (!allow_all_headers && !headers_text.empty()) h.add("access-control-allow-headers", headers_text);
    if (o.allow_credentials) h.add("access-control-allow-credentials", "true");

    std::vector<std::string> failures;
    if (origin_ok(origin)) {
      if (explicit_preflight_origin) h.set("access-control-allow-origin", std::string(origin));
    } else {
      failures.push_back("origin");
    }
    std::string method(*req.header("access-control-request-method"));
    if (std::find(methods.begin(), methods.end(), method) == methods.end()) failures.push_back("method");
    if (auto requested = req.header("access-control-request-headers")) {
      if (allow_all_headers) {
        h.set("access-control-allow-headers", std::string(*requested));
      } else {
        std::string_view list = *requested;
        std::size_t start = 0;
        // The <= lets an empty list or a trailing comma yield one last empty name, which is
        // skipped. For "X-A, x-b" the names tested are "x-a" and "x-b"; one unknown name is enough
        // to refuse.
        while (start <= list.size()) {
          std::size_t end = list.find(',', start);
          if (end == std::string_view::npos) end = list.size();
          std::string name = lower(list.substr(start, end - start));
          name.erase(0, name.find_first_not_of(" \t"));
          name.erase(name.find_last_not_of(" \t") + 1);
          if (!name.empty() && std::find(allowed_headers_lower.begin(), allowed_headers_lower.end(),
                                         name) == allowed_headers_lower.end()) {
            failures.push_back("headers");
            break;
          }
          start = end + 1;
        }
      }
    }
    Response r = failures.empty() ? Response::text(200, "OK")
                                  : Response::text(400, "Disallowed CORS " + join(failures));
    for (auto& [k, v] : h.fields()) r.headers.add(k, v);
    return r;
  }

  // Uses set() so that values left by the handler are replaced. A refused origin still gets its
  // response, but without an allow-origin header from here.
  void decorate(Response& r, const Request& req, std::string_view origin) const {
    if (allow_all_origins) r.headers.set("access-control-allow-origin", "*");
    if (o.allow_credentials) r.headers.set("access-control-allow-credentials", "true");
    if (!o.expose_headers.empty()) r.headers.set("access-control-expose-headers", join(o.expose_headers));
    // A request carrying cookies must see its own origin rather than "*".
    bool echo = allow_all_origins ? req.headers.contains("cookie") : origin_ok(origin);
    // Replaces the "*" set above when a cookie came along. Vary is needed because the response now
    // differs by origin, and a shared cache could otherwise serve it to another one.
    if (echo) {
      r.headers.set("access-control-allow-origin", std::string(origin));
      add_vary_origin(r.headers);
    }
  }
};

}  // namespace

CorsOptions cors_single_origin(std::string origin) {
  CorsOptions o;
  o.allow_origins = {std::move(origin)};
  o.allow_credentials = true;
  return o;
}

CorsOptions cors_any_origin() {
  CorsOptions o;
  o.allow_origins = {"*"};
  o.allow_credentials = false;
  return o;
}

Middleware cors_middleware(CorsOptions options) {
  // Copies of the returned callable share this one immutable object.
  auto cors = std::make_shared<const Cors>(std::move(options));
  return [cors](Request& req, const Next& next) -> Response {
    auto origin_header = req.header("origin");
    if (!origin_header) return next(req);
    // Copied before next() runs, as the handlers receive the request mutable.
    std::string origin(*origin_header);
    // An OPTIONS request lacking the second header is no preflight and reaches the handlers.
    if (req.method == "OPTIONS" && req.headers.contains("access-control-request-method")) {
      return cors->preflight(req, origin);
    }
    Response r = next(req);
    cors->decorate(r, req, origin);
    return r;
  };
}

}  // namespace qv::web
