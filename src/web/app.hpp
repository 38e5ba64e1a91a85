#pragma once
// The application object: routers, static mounts, middlewares, start-up and shut-down steps and
// the API documents. Assemble it completely, then run(); the route table is fixed from then on.
//
// Middleware order: the first added is the outermost (sees the request first and the response
// last). Errors: HttpError and validation errors thrown by routes become their answers inside
// every middleware (so middlewares see the 4xx answer); an HttpError thrown by a middleware
// itself is answered at the point it escapes; any other exception becomes 500
// {"detail":"Internal Server Error"} with a log line.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "web/docs_pages.hpp"
#include "web/middleware.hpp"
#include "web/multipart.hpp"
#include "web/openapi.hpp"
#include "web/router.hpp"
#include "web/server.hpp"
#include "web/static_files.hpp"

namespace qv::web {

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Top-level routers, matched in the order included (by reference: they must outlive the app).
  void include(Router& router);
  // Serves `directory` under `prefix`; mounts are matched after every route, in order.
  // serve_on_io_thread, accepts: see StaticMount.
  void mount(std::string prefix, std::filesystem::path directory, std::string name,
             bool serve_on_io_thread = false, OpenedFileCheck accepts = {});
  // non_blocking_for: see NonBlockingCheck; without it the middleware is taken as blocking.
  void add_middleware(Middleware middleware, NonBlockingCheck non_blocking_for = {});
  // Start-up steps run in order before the first request is accepted; the first that throws
  // stops start-up. Shut-down steps run after the last request.
  void on_startup(std::function<void()> step);
  void on_shutdown(std::function<void()> step);

  DocsOptions& docs() noexcept { return docs_; }
  OpenApiInfo& openapi_info() noexcept { return info_; }
  // Body limit of routes that set none (default 1 MiB) and the folder for uploaded files
  // (default: the system's temporary folder).
  void set_default_body_limit(std::size_t bytes) noexcept { default_body_limit_ = bytes; }
  std::size_t default_body_limit() const noexcept { return default_body_limit_; }
  void set_upload_dir(std::filesystem::path dir) { upload_dir_ = std::move(dir); }
  std::filesystem::path upload_dir() const;

  // Builds the route table and the middleware chain; run() calls it. Idempotent.
  void freeze();
  bool frozen() const noexcept { return frozen_; }

  // Fills the request's routing outcome (route and path parameters, mount, 404 or 405).
  void route(Request& request) const;
  struct BodyPolicy {
    std::size_t limit;
    MultipartLimits multipart;
    std::filesystem::path upload_dir;
    bool spool_body = false;
  };
  // Limits for reading the body of a routed request.
  BodyPolicy body_policy(const Request& request) const;
  // True when the routed request may run on the I/O thread: its route or mount is declared
  // non-blocking and every middleware agrees (see NonBlockingCheck).
  bool runs_on_io_thread(const Request& request) const;
  // True when the routed request's route says it only computes (RouteOptions::only_computes_for).
  bool only_computes(const Request& request) const;
  // Runs the request through the middlewares and its route or mount. Never throws.
  Response handle(Request& request) const;

  Json openapi() const;
  const RouteTable& route_table() const noexcept { return table_; }
  const std::vector<std::unique_ptr<StaticMount>>& mounts() const noexcept { return mounts_; }

  // Serves until stop() (or SIGINT/SIGTERM); see Server::run.
  void run(const ServerOptions& options);
  void stop();
  // The running server (tests use it to learn the port); null when not running.
  Server* server() noexcept { return server_.get(); }

  void run_startup_steps();
  void run_shutdown_steps() noexcept;

 private:
  Response dispatch(Request& request) const;

  std::vector<Router*> routers_;
  std::vector<std::unique_ptr<StaticMount>> mounts_;
  std::vector<Middleware> middlewares_;
  std::vector<NonBlockingCheck> non_blocking_checks_;  // one per middleware, maybe empty
  bool any_blocking_middleware_ = false;
  std::vector<std::function<void()>> startup_;
  std::vector<std::function<void()>> shutdown_;
  DocsOptions docs_;
  OpenApiInfo info_;
  std::size_t default_body_limit_ = 1u << 20;
  std::filesystem::path upload_dir_;

  bool frozen_ = false;
  std::unique_ptr<Router> docs_router_;
  RouteTable table_;
  std::vector<Next> chain_;  // chain_[i] runs middleware i; the last entry dispatches
  std::unique_ptr<Server> server_;
};

// The answer an exception escaping a handler or middleware becomes (logs unexpected ones).
Response response_for_exception(std::exception_ptr error, const Request& request);

}  // namespace qv::web
