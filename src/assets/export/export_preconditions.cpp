/*
 * Counts the presentation's slide rows in a database session of its own and throws at zero, so an
 * id without any rows gets the same 400.
 */
#include "assets/export/export_preconditions.hpp"

#include "core/db/engine.hpp"
#include "core/db/models/presentation_models.hpp"
#include "core/db/table.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

void require_slides_to_export(const std::string& presentation_id) {
  auto session = core::db::open_session();
  if (core::db::Query<core::db::SlideModel>().where_eq("presentation", presentation_id).count(session) > 0) return;
  throw web::HttpError(400, "The presentation has no slides to export: generate or add slides first");
}

}  // namespace qv::assets
