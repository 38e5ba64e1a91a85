/*
 * Turns an optional requested slide limit into an int from 1 to 50.
 */
#include "assets/template_intake/preview_slide_cap.hpp"

#include "web/http_error.hpp"

namespace qv::assets {

int _resolve_template_preview_slide_cap(std::optional<long long> max_slides) {
  if (!max_slides) return MAX_TEMPLATE_PREVIEW_SLIDES;
  if (*max_slides < 1) throw web::HttpError(400, "max_slides must be greater than zero");
  // Compared as long long before the cast, so a huge request cannot overflow int.
  return *max_slides < MAX_TEMPLATE_PREVIEW_SLIDES ? static_cast<int>(*max_slides) : MAX_TEMPLATE_PREVIEW_SLIDES;
}

}  // namespace qv::assets
