#pragma once
// Routers: groups of routes under a path prefix with documentation tags. Routers nest by
// reference (include keeps a pointer, so routes added to a router after it was included still
// count); the whole tree is flattened into the route table when the application starts, and
// routes are then matched in tree order: each router's entries (its routes and the routers it
// includes) in the order they were added.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/multipart.hpp"
#include "web/request.hpp"
#include "web/response.hpp"

namespace qv::web {

using Json = nlohmann::ordered_json;
using Handler = std::function<Response(Request&)>;

// Members without a value of their own start empty ({}), so that a designated initialiser may
// name only the fields it sets.
struct QueryParamDoc {
  std::string name{};
  Json schema = Json::object();  // JSON Schema of the value, e.g. {"type":"integer"}
  bool required = false;
  std::string description{};
};

// A success answer a route gives besides its main one, e.g. 202 while what it waits for is not
// ready yet. A null schema documents an answer without a body.
struct SuccessAnswerDoc {
  int status = 200;
  std::string description{};
  Json schema{};
  std::string content_type = "application/json";
};

// A header of the main success answer that a client may read, always a text.
struct ResponseHeaderDoc {
  std::string name{};
  std::string description{};
};

// What /openapi.json says about a route.
struct RouteDoc {
  std::string summary{};      // default: derived from operation_id or the path
  std::string description{};
  std::optional<std::string> operation_id{};  // default: <name>_<path>_<method>
  Json request_body_schema{};  // null: no body; may hold "$defs"
  std::string request_body_content_type = "application/json";  // or "multipart/form-data"
  bool request_body_required = true;
  Json response_schema{};  // null: any JSON
  std::string response_content_type = "application/json";
  std::string response_description = "Successful Response";
  int success_status = 200;
  std::vector<ResponseHeaderDoc> response_headers{};
  // Further success answers, each with its own status and schema.
  std::vector<SuccessAnswerDoc> other_successes{};
  std::vector<QueryParamDoc> query_params{};
  // Refusals the route answers besides the ones every route of its kind can (401, 403, 404 for a
  // path naming a record, 400/422 for input), with what they mean: e.g. {409, "..."}.
  std::vector<std::pair<int, std::string>> error_statuses{};
  bool include_in_schema = true;
  bool deprecated = false;
};

struct RouteOptions {
  // Largest body accepted (413 beyond); 0 takes the application's default.
  std::size_t body_limit = 0;
  // Limits of multipart bodies; the total is body_limit unless set lower here.
  std::optional<MultipartLimits> multipart{};
  // Where uploaded files are written; empty takes the application's upload folder.
  std::filesystem::path upload_dir{};
  // A body that is not a form goes to an unnamed file in the upload folder as it arrives
  // instead of into memory (Request::spooled_body), for routes that take bodies of many
  // megabytes and read them once with Request::body_reader.
  bool spool_body = false;
  // The handler never blocks (no database, file, network or lock wait): it then runs on the
  // I/O thread that read the request, when every middleware agrees, saving the hand-off to the
  // worker pool and back. Leave it off when in doubt: one blocking handler here stalls every
  // connection of its I/O thread.
  bool non_blocking = false;
  // For a handler that blocks only for some requests: with non_blocking off, a request for
  // which this says true runs on the I/O thread as a non-blocking one would (middlewares
  // permitting). It sees the routed request before its body is read.
  std::function<bool(const Request&)> non_blocking_for{};
  // For a handler whose time, for the requests this says true of, is all the processor's: it
  // reads only what never waits (an SQLite file) and builds its answer in memory. Such requests
  // run on the worker pool no more at once than there are cores (WorkerPool), in the order they
  // came, while requests that may block pass them. It sees the routed request before its body
  // is read. Leave it off for a handler that may wait on anything.
  std::function<bool(const Request&)> only_computes_for{};
};

// One route as the table holds it after the tree was flattened.
struct Route {
  struct Segment {
    std::string text;   // the literal, or the parameter name
    bool param = false;
    bool rest = false;  // {name:path}: the remainder of the path, slashes included
  };
  std::string method;
  std::string path;  // the full template, prefixes included: "/api/v1/users/{user_id}"
  std::vector<std::string> tags;
  const Handler* handler = nullptr;
  const RouteDoc* doc = nullptr;
  const RouteOptions* options = nullptr;
  std::vector<Segment> segments;
  bool has_rest = false;
  std::vector<std::string> param_names;
};

class Router {
 public:
  explicit Router(std::string prefix = "", std::vector<std::string> tags = {});
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  void get(std::string path, Handler handler, RouteDoc doc = {}, RouteOptions options = {});
  void post(std::string path, Handler handler, RouteDoc doc = {}, RouteOptions options = {});
  void put(std::string path, Handler handler, RouteDoc doc = {}, RouteOptions options = {});
  void patch(std::string path, Handler handler, RouteDoc doc = {}, RouteOptions options = {});
  void del(std::string path, Handler handler, RouteDoc doc = {}, RouteOptions options = {});
  void options(std::string path, Handler handler, RouteDoc doc = {}, RouteOptions options = {});
  void add(std::string method, std::string path, Handler handler, RouteDoc doc = {},
           RouteOptions options = {});
  // Includes a router by reference; it must outlive this one.
  void include(Router& child);

  const std::string& prefix() const noexcept { return prefix_; }
  const std::vector<std::string>& tags() const noexcept { return tags_; }

  struct Definition {
    std::string method;
    std::string path;
    Handler handler;
    RouteDoc doc;
    RouteOptions options;
  };
  using Entry = std::variant<Definition*, Router*>;
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::string prefix_;
  std::vector<std::string> tags_;
  std::deque<Definition> definitions_;  // stable addresses
  std::vector<Entry> entries_;
};

// The result of matching a method and a decoded path against the table.
struct RouteMatch {
  enum class Kind { Found, NotFound, MethodNotAllowed };
  Kind kind = Kind::NotFound;
  const Route* route = nullptr;
  std::vector<std::pair<std::string, std::string>> params;
  std::string allow;  // for 405: "GET, POST"
};

// The flattened, compiled table. Built once at start; matching never allocates for literal
// routes and rejects most routes by segment count alone.
class RouteTable {
 public:
  // Flattens the routers in order. Throws std::invalid_argument for a bad path template.
  void build(const std::vector<Router*>& roots);
  RouteMatch match(std::string_view method, std::string_view path) const;
  const std::vector<Route>& routes() const noexcept { return routes_; }
  // Every tag in the order routers were included (first appearance).
  const std::vector<std::string>& tags() const noexcept { return tags_; }

 private:
  std::vector<Route> routes_;
  std::vector<std::string> tags_;
};

// Splits a route template into segments (exposed for tests and the documentation builder).
std::vector<Route::Segment> compile_template(std::string_view path);

}  // namespace qv::web
