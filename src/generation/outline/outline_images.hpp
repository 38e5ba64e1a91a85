#pragma once
// Image links that a user wrote into slide Markdown: those slides show these pictures instead
// of generated ones.
#include <string>
#include <vector>

#include "core/records/presentation_records.hpp"

namespace qv::generation {

// Per item, every http(s) URL ending in .jpg, .jpeg, .png or .webp (any case, an optional query
// after it), in order of appearance, each once.
std::vector<std::vector<std::string>> get_images_for_slides_from_outline(const std::vector<core::SlideOutlineModel>& items);

}  // namespace qv::generation
