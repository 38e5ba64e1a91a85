/*
 * Turns a request into a response: a table built by freeze() picks a route or mount, and a chain
 * of middlewares wraps the call to it. Set-up calls fill plain lists, freeze() turns them into the
 * table and the chain, and both stay fixed while requests are handled. The connection code calls
 * route() first, asks for the body limits and the thread to use from that outcome, then calls
 * handle(). Exceptions become answers at two levels: inside the middlewares for HTTP and
 * validation errors, outside them for the rest.
 */
#include "web/app.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "records/errors.hpp"
#include "web/http_error.hpp"
#include "web/log.hpp"
#include "web/request_id.hpp"

namespace qv::web {

namespace {
std::mutex g_run_mutex;  // guards App::server_ between run() and stop() on other threads
}

App::App() = default;
App::~App() = default;

void App::include(Router& router) {
  if (frozen_) throw std::logic_error("routers must be included before the app starts");
  routers_.push_back(&router);
}

void App::mount(std::string prefix, std::filesystem::path directory, std::string name,
                bool serve_on_io_thread, OpenedFileCheck accepts) {
  if (frozen_) throw std::logic_error("mounts must be added before the app starts");
  // Each mount sits behind its own pointer because route() stores its address in the request.
  mounts_.push_back(std::make_unique<StaticMount>(std::move(prefix), std::move(directory), std::move(name),
                                                  serve_on_io_thread, std::move(accepts)));
}

void App::add_middleware(Middleware middleware, NonBlockingCheck non_blocking_for) {
  if (frozen_) throw std::logic_error("middlewares must be added before the app starts");
  middlewares_.push_back(std::move(middleware));
  // One middleware without a check keeps every request off the I/O thread, whatever the other
  // checks would say.
  if (!non_blocking_for) any_blocking_middleware_ = true;
  non_blocking_checks_.push_back(std::move(non_blocking_for));
}

void App::on_startup(std::function<void()> step) { startup_.push_back(std::move(step)); }
void App::on_shutdown(std::function<void()> step) { shutdown_.push_back(std::move(step)); }

std::filesystem::path App::upload_dir() const {
  if (!upload_dir_.empty()) return upload_dir_;
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

void App::freeze() {
  if (frozen_) return;
  // The documents come first, as part of the application itself.
  docs_router_ = std::make_unique<Router>();
  add_docs_routes(*docs_router_, docs_, [this] { return openapi(); });
  std::vector<Router*> roots;
  roots.push_back(docs_router_.get());
  roots.insert(roots.end(), routers_.begin(), routers_.end());
  table_.build(roots);

  chain_.clear();
  // Sized in one go since the links below hold pointers to their neighbours, which growth would
  // leave dangling. With two middlewares, chain_[0] calls the first with chain_[1], which calls
  // the second with chain_[2], the dispatch.
  chain_.resize(middlewares_.size() + 1);
  chain_.back() = [this](Request& r) { return dispatch(r); };
  for (std::size_t i = middlewares_.size(); i-- > 0;) {
    // This pointer into middlewares_ is why add_middleware refuses once frozen: growth could move
    // the elements.
    const Middleware* mw = &middlewares_[i];
    const Next* inner = &chain_[i + 1];
    chain_[i] = [mw, inner](Request& r) { return (*mw)(r, *inner); };
  }
  frozen_ = true;
}

void App::route(Request& request) const {
  // The session routes before it reads the body and dispatch() calls this again, so a settled
  // outcome is kept; changing the path after that does not re-route.
  if (request.routing != Request::Routing::Pending) return;
  RouteMatch m = table_.match(request.method, request.path);
  if (m.kind == RouteMatch::Kind::Found) {
    request.routing = Request::Routing::Route;
    request.route = m.route;
    request.path_params = std::move(m.params);
    return;
  }
  // A path some route knows answers 405 before any mount is considered, as mounts come last.
  if (m.kind == RouteMatch::Kind::NotFound) {
    for (const auto& mount : mounts_) {
      if (mount->matches(request.path)) {
        request.routing = Request::Routing::Mount;
        request.mount = mount.get();
        return;
      }
    }
    request.routing = Request::Routing::NotFound;
    return;
  }
  request.routing = Request::Routing::MethodNotAllowed;
  request.allow = std::move(m.allow);
}

App::BodyPolicy App::body_policy(const Request& request) const {
  BodyPolicy p{default_body_limit_, MultipartLimits{}, {}, false};
  const RouteOptions* o = request.route ? request.route->options : nullptr;
  // Zero means the route sets no limit, so the default stays.
  if (o && o->body_limit) p.limit = o->body_limit;
  if (o && o->multipart) p.multipart = *o->multipart;
  // The form total never exceeds the body limit, and a route without form options of its own gets
  // exactly that limit. With a 4 MiB body limit, a form total of 10 MiB becomes 4 MiB and one of 2
  // MiB stays.
  if (p.multipart.max_total_size > p.limit || !(o && o->multipart)) p.multipart.max_total_size = p.limit;
  p.upload_dir = (o && !o->upload_dir.empty()) ? o->upload_dir : upload_dir();
  p.spool_body = o && o->spool_body;
  return p;
}

bool App::runs_on_io_thread(const Request& request) const {
  // Past this line each entry of non_blocking_checks_ holds a function, so the loop below may call
  // them untested.
  if (any_blocking_middleware_) return false;
  switch (request.routing) {
    case Request::Routing::Route:
      if (const RouteOptions* o = request.route->options;
          !o || !(o->non_blocking || (o->non_blocking_for && o->non_blocking_for(request)))) {
        return false;
      }
      break;
    case Request::Routing::Mount:
      if (!request.mount->serves_on_io_thread()) return false;
      break;
    case Request::Routing::NotFound:
    case Request::Routing::MethodNotAllowed:
      break;  // answered by the layer itself
    default:
      return false;
  }
  for (const auto& check : non_blocking_checks_) {
    if (!check(request)) return false;
  }
  return true;
}

bool App::only_computes(const Request& request) const {
  if (request.routing != Request::Routing::Route) return false;
  const RouteOptions* o = request.route->options;
  return o && o->only_computes_for && o->only_computes_for(request);
}

Response response_for_exception(std::exception_ptr error, const Request& request) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& e) {
    Response r = Response::error(e.status, e.detail);
    for (const auto& [k, v] : e.headers) r.headers.add(k, v);
    return r;
  } catch (const RequestValidationError& e) {
    return Response::error(422, e.detail);
  } catch (const records::ValidationError& e) {
    return Response::error(422, e.detail(Json::array({"body"})));
  } catch (const std::exception& e) {
    // Looked up at run time, so a TemporaryFailure is found even as a second base beside
    // std::exception. The log gets what(), the client only public_detail() and the waiting time.
    if (const auto* passing = dynamic_cast<const TemporaryFailure*>(&e)) {
      web_log().warn("Busy in {} {} (request id {}): {}", request.method, request.path, request.id(), e.what());
      Response r = Response::error(503, passing->public_detail());
      r.headers.add("retry-after", std::to_string(passing->retry_after_seconds()));
      return r;
    }
    web_log().error("Exception in {} {} (request id {}): {}", request.method, request.path, request.id(), e.what());
  } catch (...) {
    web_log().error("Exception in {} {} (request id {}): unknown error", request.method, request.path, request.id());
  }
  return Response::error(500, "Internal Server Error");
}

Response App::dispatch(Request& request) const {
  route(request);
  try {
    switch (request.routing) {
      case Request::Routing::Route:
        return (*request.route->handler)(request);
      case Request::Routing::Mount:
        return request.mount->serve(request);
      case Request::Routing::MethodNotAllowed:
        // Thrown inside the try so that it takes the same path as a route's own HttpError, allow
        // header included.
        throw HttpError(405, "Method Not Allowed", {{"allow", request.allow}});
      default:
        throw http_error(404);
    }
  } catch (const HttpError&) {
    return response_for_exception(std::current_exception(), request);
  } catch (const RequestValidationError&) {
    return response_for_exception(std::current_exception(), request);
  } catch (const records::ValidationError&) {
    return response_for_exception(std::current_exception(), request);
  }
  // Anything else travels out through the middlewares and becomes a 500 at the outside.
}

Response App::handle(Request& request) const {
  // chain_ is empty until freeze(), and front() on an empty vector is undefined.
  if (!frozen_) throw std::logic_error("App::handle before freeze()");
  Response response;
  try {
    response = chain_.front()(request);
  } catch (...) {
    response = response_for_exception(std::current_exception(), request);
  }
  mark_server_failure(request, response);
  return response;
}

Json App::openapi() const { return build_openapi(table_.routes(), table_.tags(), info_); }

void App::run_startup_steps() {
  for (auto& step : startup_) step();
}

void App::run_shutdown_steps() noexcept {
  for (auto& step : shutdown_) {
    // Each step has its own try, so one failure does not skip the rest and no step's exception
    // leaves this noexcept function, which would end the process.
    try {
      step();
    } catch (const std::exception& e) {
      web_log().error("Shut-down step failed: {}", e.what());
    } catch (...) {
      web_log().error("Shut-down step failed");
    }
  }
}

void App::run(const ServerOptions& options) {
  {
    // The lock covers only the creation. Held through Server::run(), it would block stop() on
    // another thread until serving had already ended.
    std::lock_guard lock(g_run_mutex);
    server_ = std::make_unique<Server>(*this, options);
  }
  server_->run();
}

void App::stop() {
  std::lock_guard lock(g_run_mutex);
  if (server_) server_->stop();
}

}  // namespace qv::web
