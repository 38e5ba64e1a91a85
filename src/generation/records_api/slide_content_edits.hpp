#pragma once
// Content changes applied to stored slides (/edit and /derive): the entry for a slide's index
// is merged into its content, and a template deck's slide tree is filled again from the result.
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "generation/records_api/presentation_requests.hpp"
#include "json/json_fwd.hpp"

namespace qv::generation {

// The first entry for that index, or none.
const SlideContentUpdate* first_update_for(const std::vector<SlideContentUpdate>& updates, long long index);

// A new, unsaved slide of `presentation_id` made from `slide`: a new id, its content deep-merged
// with `content_update`, and, when `layout_payload` is a template payload, its tree filled anew.
core::db::SlideModel slide_with_new_content(const core::db::SlideModel& slide, const std::string& presentation_id,
                                            const Json& content_update, const Json& layout_payload);

}  // namespace qv::generation
