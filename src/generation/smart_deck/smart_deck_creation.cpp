#include "generation/smart_deck/smart_deck_creation.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/community/community_ids.hpp"
#include "core/db/table.hpp"
#include "core/records/presentation_records.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace {

// The stored form of the ids: null for none.
Json normalized_community_ids(const std::optional<std::vector<long long>>& values) {
  const std::vector<long long> ids = ai::normalize_community_ids(values);
  if (ids.empty()) return Json();
  return Json(ids);
}

}  // namespace

core::db::PresentationModel create_smart_deck_row(const GenerateSmartPresentationRequest& request,
                                                  core::db::DbSession& session) {
  if (request.n_slides && *request.n_slides < 1) throw web::HttpError(400, "Number of slides must be greater than 0");
  if (request.n_slides && *request.n_slides > core::MAX_NUMBER_OF_SLIDES)
    throw web::HttpError(400, "Number of slides cannot be greater than " + std::to_string(core::MAX_NUMBER_OF_SLIDES));
  if (request.include_table_of_contents && request.n_slides && *request.n_slides < 3)
    throw web::HttpError(400, "Number of slides cannot be less than 3 if table of contents is included");
  const Json community_ids = normalized_community_ids(request.community_design_ids);
  if (!community_ids.is_null() && !core::settings::is_community_enabled())
    throw web::HttpError(422, "Community references are disabled");
  const bool has_files = request.files && !request.files->empty();
  if (util::utf8::strip(request.content).empty() && !has_files && community_ids.is_null())
    throw web::HttpError(400, "A prompt, document, or community reference is required");
  Json file_paths;
  if (has_files) {
    file_paths = Json::array();
    for (const auto& path : core::TEMP_FILE_SERVICE().resolve_existing_temp_paths(*request.files))
      file_paths.push_back(path.string());
  }

  core::db::PresentationModel row;
  row.version = std::string(core::db::PRESENTATION_VERSION_V2);
  row.content = request.content;
  row.n_slides = request.n_slides.value_or(0);
  row.language = util::utf8::strip(request.language.value_or(""));
  row.file_paths = std::move(file_paths);
  row.tone = std::string(core::to_text(request.tone));
  row.verbosity = std::string(core::to_text(request.verbosity));
  row.instructions = request.instructions;
  row.include_table_of_contents = request.include_table_of_contents;
  row.include_title_slide = request.include_title_slide;
  row.web_search = request.web_search;
  row.generation_mode = "smart";
  row.community_design_ids = community_ids;
  core::db::Table<core::db::PresentationModel>::insert(session, row);
  auto stored = core::db::Table<core::db::PresentationModel>::get(session, row.id);
  if (!stored) throw web::HttpError(500, "Smart presentation generation failed");
  return std::move(*stored);
}

}  // namespace qv::generation
