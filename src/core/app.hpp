#pragma once
// The application: assembly of the one App object and its ordered start-up and shut-down.
//
// Assembly (assemble_application): the module-level services are created first (database
// engine, temporary root), then the file-type table, optional error reporting, the routers in
// their fixed order, the /app_data and /static mounts, and the middlewares, outermost first:
// icon fallback -> request gate -> configuration refresh -> CORS -> routes.
//
// Start-up (the app's lifespan) runs the nine steps below strictly in order before the first
// request is accepted; a step that throws stops start-up and nothing is served.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::web {
class App;
}

namespace qv::core {

struct LifespanStep {
  std::string name;
  std::function<bool()> runs_when;  // empty: always
  std::function<void()> run;        // empty: nothing to do yet
};

// The last start-up step tests the selected providers; the check itself lives with the provider
// configuration, which builds on this layer, so it is handed in by the process entry.
void set_provider_availability_check(std::function<void()> check);

// The start-up steps in their fixed order.
std::vector<LifespanStep> app_lifespan_steps();

// Runs the steps in order; the first failure propagates (its step named in the log).
void app_lifespan();

// Module-level services created while the application is loaded (before the command line is
// read): the database engine and the temporary-file service, which wipes the temporary root.
void load_application_services();

// Builds the whole application. The CORS configuration, mounts and routers are fixed here.
std::unique_ptr<web::App> assemble_application();

// Shut-down: closes every pooled database connection.
void app_shutdown() noexcept;

}  // namespace qv::core
