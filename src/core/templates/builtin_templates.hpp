#pragma once
// Built-in templates shipped as folders (template.json and an optional static/ folder): imported
// as owner-less template rows at every start, with their static files copied into the
// application-data folder; rows whose folder is gone are removed. A folder whose files, row and
// copies are unchanged since its last import by the same build is left as it is.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::core {

// <installation>/templates: where the installation keeps its built-in template folders.
std::filesystem::path default_templates_root();

// Start-up stops here when the installation holds no built-in template: every generation would
// answer "Template not found", so the server refuses to run, naming the folder it looked in and
// QUORVALEN_INSTALL_DIR, the setting that points it at the installation.
void require_installation_templates();

// Raises on any error (start-up then stops).
void import_default_templates_on_startup(const std::optional<std::filesystem::path>& root = std::nullopt);

// The template id of the built-in folder `name`, or none; never raises.
std::optional<std::string> resolve_default_template_id(std::string_view name,
                                                       const std::optional<std::filesystem::path>& root = std::nullopt);

}  // namespace qv::core
