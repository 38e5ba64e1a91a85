#include "generation/presentation/request_validation.hpp"

#include "core/records/presentation_records.hpp"
#include "core/templates/builtin_templates.hpp"
#include "core/ids/uuid_text.hpp"
#include "generation/presentation/template_resolution.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

[[noreturn]] void too_many_slides() {
  throw web::HttpError(400, "Number of slides cannot be greater than " + std::to_string(core::MAX_NUMBER_OF_SLIDES));
}

}  // namespace

std::string check_if_api_request_is_valid(GeneratePresentationRequest& request, core::db::DbSession& session) {
  std::string presentation_id = core::new_uuid();
  const bool has_files = request.files && !request.files->empty();
  if (request.content.empty() && !request.is_slides_markdown() && !has_files)
    throw web::HttpError(400, "Either content or slides markdown or files is required to generate presentation");
  if (request.n_slides && *request.n_slides <= 0) throw web::HttpError(400, "Number of slides must be greater than 0");
  if (request.n_slides && *request.n_slides > core::MAX_NUMBER_OF_SLIDES) too_many_slides();
  if (request.slides_markdown && request.slides_markdown->size() > static_cast<size_t>(core::MAX_NUMBER_OF_SLIDES))
    too_many_slides();
  if (request.include_table_of_contents && request.n_slides && *request.n_slides < 3)
    throw web::HttpError(400, "Number of slides cannot be less than 3 if table of contents is included");
  if (auto row = resolve_requested_template(request.template_name, session)) {
    request.template_name = row->id;
  } else if (!core::resolve_default_template_id(request.template_name)) {
    throw web::HttpError(400, std::string(TEMPLATE_NOT_FOUND_ERROR));
  }
  return presentation_id;
}

}  // namespace qv::generation
