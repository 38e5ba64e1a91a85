/*
 * Refuses a generation request that cannot be run and settles its template name. The checks that
 * need only the request run first; the template check, which goes to the database, comes last.
 */
#include "generation/presentation/request_validation.hpp"

#include "core/records/presentation_records.hpp"
#include "core/templates/builtin_templates.hpp"
#include "core/ids/uuid_text.hpp"
#include "generation/presentation/template_resolution.hpp"
#include "generation/slide_count_checks.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

std::string check_if_api_request_is_valid(GeneratePresentationRequest& request, core::db::DbSession& session) {
  std::string presentation_id = core::new_uuid();
  const bool has_files = request.files && !request.files->empty();
  if (request.content.empty() && !request.is_slides_markdown() && !has_files)
    throw web::HttpError(400, "Either content or slides markdown or files is required to generate presentation");
  if (request.n_slides) check_requested_slide_count(*request.n_slides);
  if (request.slides_markdown) check_given_slide_count(request.slides_markdown->size());
  check_table_of_contents_room(request.include_table_of_contents, request.n_slides);
  if (auto row = resolve_requested_template(request.template_name, session)) {
    // A request for "custom-abc" goes on as "abc", the id of the row found.
    request.template_name = row->id;
  } else if (!core::resolve_default_template_id(request.template_name)) {
    // No row came back, so the name must be a built-in one; a name with no usable id ends here.
    raise_template_not_found(session);
  }
  return presentation_id;
}

}  // namespace qv::generation
