#include "generation/smart_deck/smart_design_references.hpp"

#include <nlohmann/json.hpp>

#include "core/settings_registry.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

SmartDesignReferences load_smart_design_references(const Json& community_design_ids) {
  if (!community_design_ids.is_array() || community_design_ids.empty()) return {};
  if (!core::settings::is_community_enabled()) throw web::HttpError(422, "Community references are disabled");
  // The references come from the community gallery of the cloud service; until its client is
  // part of this server, a deck that names them fails plainly instead of ignoring them.
  throw web::HttpError(501, "Community design references are not available on this server");
}

}  // namespace qv::generation
