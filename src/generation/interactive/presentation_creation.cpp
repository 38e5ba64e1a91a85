/*
 * Turns a create request into a stored deck row. All checks, the file path check included, run
 * before the insert, so a refused request leaves no row behind. Values the request omits are
 * stored in forms that later steps recognise, such as 0 for the slide count.
 */
#include "generation/interactive/presentation_creation.hpp"

#include <nlohmann/json.hpp>

#include "ai/community/community_ids.hpp"
#include "core/db/table.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "generation/interactive/web_search_routing_log.hpp"
#include "generation/slide_count_checks.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

std::vector<long long> checked_community_ids(const CreatePresentationRequest& request) {
  std::vector<long long> ids = ai::normalize_community_ids(request.community_design_ids);
  // The gates below apply to the normalized list: when it is empty, a standard deck passes even
  // with community references disabled. When both gates would refuse, the 422 comes first.
  if (ids.empty()) return ids;
  if (!core::settings::is_community_enabled()) throw web::HttpError(422, "Community references are disabled");
  if (request.generation_mode != GenerationMode::SMART)
    throw web::HttpError(400, "Community references are available only in Smart mode");
  return ids;
}

// Confined real paths of the given files; null when none were given.
Json confined_file_paths(const CreatePresentationRequest& request) {
  if (!request.file_paths || request.file_paths->empty()) return nullptr;
  Json paths = Json::array();
  // The resolved paths are stored, not the client's spelling, so later steps read what was checked
  // here.
  for (const auto& path : core::TEMP_FILE_SERVICE().resolve_existing_temp_paths(*request.file_paths))
    paths.push_back(path.string());
  return paths;
}

}  // namespace

core::db::PresentationModel create_presentation(const CreatePresentationRequest& request, core::db::DbSession& session) {
  if (request.n_slides) check_requested_slide_count(*request.n_slides);
  check_table_of_contents_room(request.include_table_of_contents, request.n_slides);
  const std::vector<long long> community_ids = checked_community_ids(request);
  // An empty list counts as no files, the same rule confined_file_paths uses.
  const bool has_files = request.file_paths && !request.file_paths->empty();
  // A standard deck may start from a blank prompt; a smart deck needs something to work from.
  if (request.generation_mode == GenerationMode::SMART && util::utf8::is_blank(request.content) && !has_files &&
      community_ids.empty())
    throw web::HttpError(400, "A prompt, document, or community reference is required");

  core::db::PresentationModel row;
  row.version = std::string(core::db::PRESENTATION_VERSION_V2);
  row.content = request.content;
  // With 0 stored, the outline stream asks for no fixed count and fills in the number of slides it
  // produced.
  row.n_slides = request.n_slides.value_or(0);
  // " English " is stored as "English", and a missing language as an empty string.
  row.language = request.language ? util::utf8::strip(*request.language) : std::string();
  row.file_paths = confined_file_paths(request);
  row.tone = std::string(core::to_text(request.tone));
  row.verbosity = std::string(core::to_text(request.verbosity));
  row.instructions = request.instructions;
  row.include_table_of_contents = request.include_table_of_contents;
  row.include_title_slide = request.include_title_slide;
  row.web_search = request.web_search;
  row.generation_mode = std::string(records::enum_text(request.generation_mode));
  // No references is stored as null, not as an empty list.
  row.community_design_ids = community_ids.empty() ? Json(nullptr) : Json(community_ids);
  core::db::Table<core::db::PresentationModel>::insert(session, row);
  log_web_search_routing("presentation.create", row.id, request.web_search);
  // The row is returned as read back from the table; the one built above is the fallback when that
  // read finds nothing.
  if (auto stored = core::db::Table<core::db::PresentationModel>::get(session, row.id)) return *stored;
  return row;
}

}  // namespace qv::generation
