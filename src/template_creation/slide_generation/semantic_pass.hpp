#pragma once
// The semantic pass: the model partitions the slide's top-level elements into components and
// names and classifies every editable candidate. Its answer must cover the slide exactly.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"
#include "template_creation/plan/semantic_manifest.hpp"

namespace qv::template_creation {

using TemplateFontMap = std::map<std::string, std::string>;

// An infographic whose data type is one of the catalogue's kinds; others are fixed artwork.
bool is_supported_template_infographic(const Json& element);

// {"path", "type", "current_name", "content_preview"} for every text, chart, image, table,
// supported infographic and text list anywhere in the tree, in walk order.
Json semantic_candidates(const Json& elements);

// The payload ("source_layout", "available_font_families", "indexed_elements",
// "editable_candidates"), with every "decorative" key removed, and the candidate paths.
std::pair<Json, std::set<std::string>> semantic_generation_payload(const slides::RawSlideLayout& source_layout,
                                                                   const std::optional<TemplateFontMap>& fonts);

// The pass's validator; raises records::ValueError with the first broken rule's message.
void validate_semantic_manifest(const SemanticSlideManifest& manifest, size_t source_element_count,
                                const std::set<std::string>& candidate_paths, const Json& source_elements);

}  // namespace qv::template_creation
