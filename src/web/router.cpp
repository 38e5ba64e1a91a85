/*
 * Collects routes in a tree of routers, flattens that tree into one ordered list and looks
 * requests up in it. Adding a route or including a router only appends an entry; build() later
 * walks the entries, joins prefixes and compiles each full path into segments, which match()
 * compares with the request path. The resulting routes point into the routers' own definitions, so
 * the routers must outlive the table, and a route added after build() is not matched until the
 * next build().
 */
#include "web/router.hpp"

#include <algorithm>
#include <stdexcept>

namespace qv::web {

Router::Router(std::string prefix, std::vector<std::string> tags)
    : prefix_(std::move(prefix)), tags_(std::move(tags)) {
  // Prefixes and paths are joined as plain text, so "/api" + "/users" needs exactly one slash
  // between them. "/api/" and "/" are refused; an empty prefix is fine.
  if (!prefix_.empty() && (prefix_.front() != '/' || prefix_.back() == '/'))
    throw std::invalid_argument("a router prefix must start with '/' and not end with '/': " + prefix_);
}

void Router::add(std::string method, std::string path, Handler handler, RouteDoc doc,
                 RouteOptions options) {
  // The path is not checked here: a bad template throws only when the table is built.
  definitions_.push_back(Definition{std::move(method), std::move(path), std::move(handler),
                                    std::move(doc), std::move(options)});
  entries_.emplace_back(&definitions_.back());
}

void Router::get(std::string p, Handler h, RouteDoc d, RouteOptions o) {
  add("GET", std::move(p), std::move(h), std::move(d), std::move(o));
}
void Router::post(std::string p, Handler h, RouteDoc d, RouteOptions o) {
  add("POST", std::move(p), std::move(h), std::move(d), std::move(o));
}
void Router::put(std::string p, Handler h, RouteDoc d, RouteOptions o) {
  add("PUT", std::move(p), std::move(h), std::move(d), std::move(o));
}
void Router::patch(std::string p, Handler h, RouteDoc d, RouteOptions o) {
  add("PATCH", std::move(p), std::move(h), std::move(d), std::move(o));
}
void Router::del(std::string p, Handler h, RouteDoc d, RouteOptions o) {
  add("DELETE", std::move(p), std::move(h), std::move(d), std::move(o));
}
void Router::options(std::string p, Handler h, RouteDoc d, RouteOptions o) {
  add("OPTIONS", std::move(p), std::move(h), std::move(d), std::move(o));
}

// Only direct self-inclusion is caught here; a longer cycle is stopped by the depth limit in
// flatten().
void Router::include(Router& child) {
  if (&child == this) throw std::invalid_argument("a router cannot include itself");
  entries_.emplace_back(&child);
}

// Yields one segment per '/', which the count check in match() relies on. "/users/{id}" gives the
// literal "users" and the parameter "id"; "/" gives one empty literal; "/a/" gives "a" and an
// empty literal, so a trailing slash matters.
std::vector<Route::Segment> compile_template(std::string_view path) {
  if (path.empty() || path.front() != '/')
    throw std::invalid_argument("a route path must start with '/': " + std::string(path));
  std::vector<Route::Segment> out;
  std::size_t start = 1;
  while (true) {
    std::size_t end = path.find('/', start);
    std::string_view seg = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    Route::Segment s;
    if (!seg.empty() && seg.front() == '{') {
      if (seg.back() != '}' || seg.size() < 3)
        throw std::invalid_argument("bad path parameter in " + std::string(path));
      std::string_view inner = seg.substr(1, seg.size() - 2);
      std::size_t colon = inner.find(':');
      s.param = true;
      // Without a colon the position is npos and substr takes the whole inner text.
      s.text = std::string(inner.substr(0, colon));
      if (colon != std::string_view::npos) {
        std::string_view conv = inner.substr(colon + 1);
        if (conv == "path") {
          s.rest = true;
          // Matching stops at this segment, so nothing after it would be compared; even a trailing
          // slash is refused.
          if (end != std::string_view::npos)
            throw std::invalid_argument("{name:path} must be the last segment: " + std::string(path));
        } else if (conv != "str") {
          throw std::invalid_argument("unknown path converter in " + std::string(path));
        }
      }
    } else if (seg.find('{') != std::string_view::npos || seg.find('}') != std::string_view::npos) {
      throw std::invalid_argument("a path parameter must fill a whole segment: " + std::string(path));
    } else {
      s.text = std::string(seg);
    }
    out.push_back(std::move(s));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

namespace {

// Walks depth first, so an included router's routes land at the place of its include. Each level
// extends its own copy of the tags, keeping them from its siblings, while all_tags is shared and
// takes each tag once.
void flatten(const Router& router, const std::string& prefix, const std::vector<std::string>& tags,
             std::vector<Route>& out, std::vector<std::string>& all_tags, int depth) {
  if (depth > 64) throw std::invalid_argument("routers include each other in a cycle");
  std::string full_prefix = prefix + router.prefix();
  std::vector<std::string> full_tags = tags;
  for (const auto& t : router.tags()) {
    full_tags.push_back(t);
    if (std::find(all_tags.begin(), all_tags.end(), t) == all_tags.end()) all_tags.push_back(t);
  }
  for (const auto& entry : router.entries()) {
    if (auto* child = std::get_if<Router*>(&entry)) {
      flatten(**child, full_prefix, full_tags, out, all_tags, depth + 1);
      continue;
    }
    const Router::Definition* def = std::get<Router::Definition*>(entry);
    Route r;
    r.method = def->method;
    r.path = full_prefix + def->path;
    // Happens when neither the prefixes nor the route have any text; compile_template() would
    // reject an empty path.
    if (r.path.empty()) r.path = "/";
    r.tags = full_tags;
    r.handler = &def->handler;
    r.doc = &def->doc;
    r.options = &def->options;
    r.segments = compile_template(r.path);
    for (const auto& s : r.segments) {
      if (s.param) r.param_names.push_back(s.text);
      if (s.rest) r.has_rest = true;
    }
    out.push_back(std::move(r));
  }
}

// Matches the path's segments; fills params on success.
bool match_segments(const Route& r, std::string_view path,
                    std::vector<std::pair<std::string, std::string>>* params) {
  // Params may be null for a mere test. A failed match can leave earlier values in params, so
  // match() passes the vector only once the path is known to fit.
  std::size_t pos = 1;  // past the leading '/'
  const std::size_t n = r.segments.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Route::Segment& s = r.segments[i];
    if (s.rest) {
      // The remainder may be empty: "/files/{p:path}" takes "/files/a/b" as "a/b" and "/files/" as
      // "".
      if (params) params->emplace_back(s.text, std::string(path.substr(std::min(pos, path.size()))));
      return true;
    }
    if (pos > path.size()) return false;
    std::size_t end = path.find('/', pos);
    bool last = i + 1 == n;
    if (end == std::string_view::npos) {
      if (!last) return false;
      end = path.size();
    } else if (last) {
      return false;
    }
    std::string_view seg = path.substr(pos, end - pos);
    if (s.param) {
      // A plain parameter needs text: "/users/" does not match "/users/{id}".
      if (seg.empty()) return false;
      if (params) params->emplace_back(s.text, std::string(seg));
    } else if (seg != s.text) {
      return false;
    }
    pos = end + 1;
  }
  return true;
}

std::size_t count_segments(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

// Rebuilding discards the old routes, so a RouteMatch obtained earlier must not be used
// afterwards.
void RouteTable::build(const std::vector<Router*>& roots) {
  routes_.clear();
  tags_.clear();
  for (Router* r : roots) flatten(*r, "", {}, routes_, tags_, 0);
}

RouteMatch RouteTable::match(std::string_view method, std::string_view path) const {
  RouteMatch m;
  if (path.empty() || path.front() != '/') return m;
  const std::size_t nseg = count_segments(path);
  const Route* partial = nullptr;
  // The first fit wins, so "/users/me" must be added before "/users/{id}" for the same method.
  for (const Route& r : routes_) {
    // A rest parameter can swallow further slashes, so its segment count is a minimum:
    // "/files/{p:path}" has two segments and accepts two or more.
    if (r.has_rest ? nseg < r.segments.size() : nseg != r.segments.size())
      continue;
    if (!match_segments(r, path, nullptr)) continue;
    if (r.method == method) {
      m.kind = RouteMatch::Kind::Found;
      m.route = &r;
      m.params.reserve(r.param_names.size());
      match_segments(r, path, &m.params);
      return m;
    }
    // The search goes on, since a later route may fit both path and method.
    if (!partial) partial = &r;
  }
  if (partial) {
    m.kind = RouteMatch::Kind::MethodNotAllowed;
    // The Allow list names every method the first matching path accepts.
    for (const Route& r : routes_) {
      // Templates are compared as text, not by what they match.
      if (r.path != partial->path) continue;
      if (m.allow.find(r.method) != std::string::npos) continue;
      if (!m.allow.empty()) m.allow += ", ";
      m.allow += r.method;
    }
  }
  return m;
}

}  // namespace qv::web
