#pragma once
// Gallery decks as design references for new decks: up to three gallery ids, their slide HTML
// written into the prompt as untrusted, style-only examples, and their fonts offered to a deck
// that has none of its own.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::ai::community {

inline constexpr std::size_t MAX_REFERENCE_SLIDES = 6;
inline constexpr std::size_t MAX_REFERENCE_CHARACTERS = 90000;

struct CommunityPresentationReference {
  long long id = 0;
  std::string title;
  std::vector<std::string> slides;  // slide HTML, at least one
  std::vector<std::pair<std::string, std::string>> fonts;  // font name -> URL, in the deck's order
};

// Positive whole numbers, repeats dropped (first place kept), at most three; HTTP 422 with a
// plain detail otherwise. Null (absent) gives an empty list.
std::vector<long long> normalize_community_ids(const Json& values);

// Each presentation fetched in turn; community errors for gallery failures and 422
// "community_reference_has_no_slides" for a deck without usable slides.
std::vector<CommunityPresentationReference> load_community_references(const Json& ids);

// One font map; for a name that several references have, the first reference's URL wins.
Json merge_reference_fonts(const std::vector<CommunityPresentationReference>& references);

// The prompt block ("" for no references).
std::string build_community_design_context(const std::vector<CommunityPresentationReference>& references);

// What a Smart deck takes from its references: the prompt block and the merged font map.
struct CommunityDesign {
  std::vector<CommunityPresentationReference> references;
  std::string design_context;  // "" without references
  Json fonts;                  // merged font map; an empty object without references
};

// The deck's `community_design_ids` (a list or null) loaded and turned into the design context
// and fonts, for Smart deck generation; the failures of load_community_references.
CommunityDesign load_community_design(const Json& community_design_ids);

}  // namespace qv::ai::community
