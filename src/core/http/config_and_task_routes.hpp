#pragma once
namespace qv::core {

// Adds the administration, async-task, webhook and mock routes to their routers (once).
void register_config_and_task_routes();

// Start-up step 6: in one session, fail the tasks an earlier process left pending, then import
// the provider settings row from the user-configuration file.
void fail_interrupted_tasks_and_import_provider_settings();

}  // namespace qv::core
