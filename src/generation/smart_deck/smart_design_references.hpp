#pragma once
// The community decks a Smart deck names as design references: the design context written into
// the prompt and the fonts offered to a deck without its own.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::generation {

struct SmartDesignReferences {
  bool present = false;  // the deck names references
  std::string context;
  Json fonts;  // merged font map of the references, or null
};

// The references of the ids (a JSON list of integers, or null). Without ids: none. With ids:
// 422 "Community references are disabled" when the community features are off; otherwise the
// references read from the community gallery, with the gallery's failures.
SmartDesignReferences load_smart_design_references(const Json& community_design_ids);

}  // namespace qv::generation
