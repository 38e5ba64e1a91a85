/*
 * Describes the start of a Node helper script below the installation root without starting it: the
 * command line, two environment values and the working folder.
 */
#include "core/app_data/node_helper_program.hpp"

#include "core/app_data/installation_paths.hpp"
#include "core/settings/settings.hpp"

namespace qv::core {

util::HelperProgram node_helper_program(const std::string& folder, const std::string& script,
                                        std::vector<std::string> args) {
  const auto path = installation_root() / "runners" / folder / script;
  util::HelperProgram program;
  // The script's path is absolute or built on the root, and each argument stays its own argv
  // entry.
  program.argv = {"node", path.string()};
  for (auto& arg : args) program.argv.push_back(std::move(arg));
  program.env["PATH"] = settings::get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  program.env["NODE_ENV"] = "production";
  program.cwd = path.parent_path().string();
  return program;
}

}  // namespace qv::core
