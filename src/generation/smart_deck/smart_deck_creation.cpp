#include "generation/smart_deck/smart_deck_creation.hpp"

#include "generation/interactive/presentation_creation.hpp"

namespace qv::generation {

core::db::PresentationModel create_smart_deck_row(const GenerateSmartPresentationRequest& request,
                                                  core::db::DbSession& session) {
  // The create route's own checks, row and log line: a Smart route is that route in Smart mode
  // with its files as the file paths.
  const CreatePresentationRequest create{.content = request.content,
                                         .n_slides = request.n_slides,
                                         .language = request.language,
                                         .file_paths = request.files,
                                         .tone = request.tone,
                                         .verbosity = request.verbosity,
                                         .instructions = request.instructions,
                                         .include_table_of_contents = request.include_table_of_contents,
                                         .include_title_slide = request.include_title_slide,
                                         .web_search = request.web_search,
                                         .generation_mode = GenerationMode::SMART,
                                         .community_design_ids = request.community_design_ids};
  return create_presentation(create, session);
}

}  // namespace qv::generation
