/*
 * Runs the migrations on a separate thread and hands any exception back to the calling thread,
 * which logs it and throws it on.
 */
#include "core/db/migrations/startup_migration.hpp"

#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "core/db/database_url.hpp"
#include "core/db/migrations/runner.hpp"
#include "core/settings/settings_registry.hpp"

namespace qv::core::db {
namespace {

void print_line(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

}  // namespace

void migrate_database_on_startup() {
  if (!settings::is_migrate_database_on_startup_enabled()) return;
  std::exception_ptr failure;
  // The reference capture is sound because join() runs before this frame can end.
  std::thread worker([&failure] {
    try {
      migrations::run_startup_migrations(current_database_address(), print_line);
    } catch (...) {
      // An exception leaving a thread function would call std::terminate, so it is kept for the
      // caller.
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      print_line(std::string("Error running migrations: ") + e.what());
      throw;
    }
  }
  print_line("Migrations run successfully");
}

}  // namespace qv::core::db
