// Process entry: load the application, then read the command line and serve on 127.0.0.1.
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app.hpp"
#include "core/logging/logging.hpp"
#include "core/net/own_origin.hpp"
#include "core/settings/capacity_settings.hpp"
#include "core/settings/settings.hpp"
#include "core/streams/sse.hpp"
#include "core/tasks/task_lease.hpp"
#include "server/application.hpp"
#include "server/fetch_models.hpp"
#include "web/app.hpp"
#include "web/server.hpp"

namespace {

// Modification time of the running binary; a rebuilt binary changes it (or replaces the file).
std::int64_t binary_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return (static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) ^
         static_cast<std::int64_t>(st.st_ino);
}

}  // namespace

int main(int argc, char** argv) {
  qv::core::settings::load_settings_from_environment();

  // A one-shot mode that needs none of the application: fetch the sentence-embedding models.
  if (argc == 2 && std::string_view(argv[1]) == "--fetch-models") {
    qv::core::configure_logging();
    return qv::server::fetch_embedding_models();
  }

  // The application is loaded before the command line is read, so a usage error still follows
  // the module-level effects (the temporary root has been emptied by then).
  std::unique_ptr<qv::web::App> app;
  try {
    qv::core::load_application_services();
    app = qv::server::assemble_server_application();
  } catch (const std::exception& e) {
    std::cerr << "Failed to load the application: " << e.what() << "\n";
    return 1;
  }

  CLI::App cli{"Quorvalen server"};
  int port = 0;
  std::string reload = "false";
  std::string log_level = "info";
  cli.add_option("--port", port, "TCP port to listen on")->required();
  cli.add_option("--reload", reload, "\"true\" restarts the server when its binary changes");
  cli.add_option("--log-level", log_level, "log level of the HTTP server");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e);
  }
  if (port <= 0 || port > 65535) {
    std::cerr << "--port: " << port << " is not a valid port\n";
    return 2;
  }
  const auto server_level = qv::core::known_log_level(log_level);
  if (!server_level) {
    std::cerr << "--log-level: '" << log_level << "' is not a log level (debug, info, warning, error or critical)\n";
    return 2;
  }

  // Background task records name the server that runs them by host and port.
  qv::core::set_task_runner_port(static_cast<std::uint16_t>(port));

  qv::web::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = static_cast<std::uint16_t>(port);
  // The server's own log level governs its per-request lines; the application's loggers take
  // LOG_LEVEL at start-up.
  options.access_log = *server_level <= spdlog::level::debug;
  // Helper programs that call back into the API (the export runner) reach it on a loopback
  // listener of their own unless an API origin is configured: it stays open while a stop lets
  // the exports in flight finish.
  options.internal_listener = true;
  options.on_internal_listening = [](std::uint16_t bound) { qv::core::set_own_listening_port(bound); };
  options.shutdown_grace = qv::core::settings::shutdown_grace();
  qv::core::SSEErrorResponse stopping;
  stopping.detail = "The server is stopping; try again in a moment";
  stopping.status_code = 503;
  stopping.retryable = true;
  options.stream_last_words = stopping.to_string();

  std::atomic<bool> restart{false};
  std::atomic<bool> done{false};
  std::thread watcher;
  std::string self;
  if (reload == "true") {
    std::error_code ec;
    self = std::filesystem::canonical("/proc/self/exe", ec).string();
    const auto initial = binary_stamp(self);
    watcher = std::thread([&, initial] {
      while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto now = binary_stamp(self);
        if (now != -1 && now != initial) {
          // Wait for the writer to finish before restarting on the new binary.
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          spdlog::info("Binary changed; reloading");
          restart = true;
          app->stop();
          return;
        }
      }
    });
  }

  int status = 0;
  try {
    app->run(options);
  } catch (const std::exception& e) {
    std::cerr << "Start-up failed: " << e.what() << "\n";
    status = 1;
  }
  done = true;
  if (watcher.joinable()) watcher.join();
  if (restart && status == 0) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    // The new process starts from the launcher's environment, exactly like the first one.
    ::execv(self.c_str(), args.data());
    std::perror("reload failed");
    return 1;
  }
  return status;
}
