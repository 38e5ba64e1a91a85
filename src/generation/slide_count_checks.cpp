/*
 * Compares slide counts with fixed limits and refuses by throwing; a count within them returns
 * silently.
 */
#include "generation/slide_count_checks.hpp"

#include <string>

#include "core/records/presentation_records.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

[[noreturn]] void too_many_slides() {
  throw web::HttpError(400, "Number of slides cannot be greater than " + std::to_string(core::MAX_NUMBER_OF_SLIDES));
}

}  // namespace

void check_requested_slide_count(long long n_slides) {
  if (n_slides < 1) throw web::HttpError(400, "Number of slides must be greater than 0");
  if (n_slides > core::MAX_NUMBER_OF_SLIDES) too_many_slides();
}

void check_given_slide_count(std::size_t slides) {
  // The limit is cast to the unsigned type of the count. Zero slides pass here, unlike in the
  // check of a requested count.
  if (slides > static_cast<std::size_t>(core::MAX_NUMBER_OF_SLIDES)) too_many_slides();
}

void check_table_of_contents_room(bool include_table_of_contents, std::optional<long long> n_slides) {
  // With a table of contents, 2 is refused and 3 passes.
  if (include_table_of_contents && n_slides && *n_slides < 3)
    throw web::HttpError(400, "Number of slides cannot be less than 3 if table of contents is included");
}

}  // namespace qv::generation
