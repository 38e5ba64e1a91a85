// A small server for the load benchmark: a static mount with a small file, a plain JSON route,
// and an event-stream route that holds its streams open and writes a comment every few seconds.
//
//   bench_server <port> <static-dir> [io-threads] [worker-threads]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "web/app.hpp"
#include "web/mime_types.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <port> <static-dir> [io-threads] [worker-threads]\n", argv[0]);
    return 2;
  }
  using namespace qv::web;
  init_sandbox_safe_mimetypes();
  App app;
  Router api("/api");
  RouteOptions non_blocking;
  non_blocking.non_blocking = true;
  api.get("/ping", [](Request&) { return Response::json(Json{{"status", "ok"}}); }, {}, non_blocking);
  // The same answer through the worker pool, for comparison.
  api.get("/ping-pool", [](Request&) { return Response::json(Json{{"status", "ok"}}); });
  api.get("/events", [](Request&) {
    return Response::stream("text/event-stream", [](StreamWriter& w) {
      if (!w.write("event: response\ndata: {\"type\": \"status\", \"status\": \"open\"}\n\n")) return;
      while (!w.wait_disconnected(std::chrono::seconds(5))) {
        if (!w.write(": keep-alive\n\n")) return;
      }
    });
  });
  app.include(api);
  app.mount("/static", argv[2], "static", /*serve_on_io_thread=*/true);

  ServerOptions options;
  options.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  if (argc > 3) options.io_threads = std::atoi(argv[3]);
  if (argc > 4) options.worker_threads = std::atoi(argv[4]);
  app.run(options);
  return 0;
}
