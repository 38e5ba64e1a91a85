/*
 * Turns the chosen community ids into prompt text and fonts by handing them to the community
 * loader and moving its results over.
 */
#include "generation/smart_deck/smart_design_references.hpp"

#include <nlohmann/json.hpp>

#include "ai/community/community_references.hpp"
#include "core/settings/settings_registry.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

SmartDesignReferences load_smart_design_references(const Json& community_design_ids) {
  // Tested before the feature switch, so a deck without references still works while the community
  // features are off.
  if (!community_design_ids.is_array() || community_design_ids.empty()) return {};
  if (!core::settings::is_community_enabled()) throw web::HttpError(422, "Community references are disabled");
  ai::community::CommunityDesign design = ai::community::load_community_design(community_design_ids);
  SmartDesignReferences references;
  references.present = !design.references.empty();
  references.context = std::move(design.design_context);
  references.fonts = std::move(design.fonts);
  return references;
}

}  // namespace qv::generation
