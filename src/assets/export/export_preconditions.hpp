#pragma once
// What a deck must have before it is handed to the runner.
#include <string>

namespace qv::assets {

// A deck without slides would come out as one blank page: 400 saying so instead.
void require_slides_to_export(const std::string& presentation_id);

}  // namespace qv::assets
