#pragma once
// The deck's layout catalogue as the chat sees it, and the checks and tree building of a slide
// saved from layout content.
//
// A deck's `layout` column holds either a template layout payload (a `layouts` list of slide
// trees) or a catalogue record stored as it is. Older decks may hold neither in a readable form
// but still name their template; the catalogue is then rebuilt from that template's row.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "json/json_fwd.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::chat {

inline constexpr std::string_view CUSTOM_TEMPLATE_PREFIX = "custom-";
inline constexpr size_t MAX_SCHEMA_ERRORS = 10;
inline constexpr std::string_view SPEAKER_NOTE_KEY = "__speaker_note__";

// A text trimmed, a leading "custom-" cut and trimmed again; nullopt for non-text or empty.
std::optional<std::string> extract_template_id(const Json& value);

// The deck's catalogue; nullopt (logged) when the deck has none that can be read.
std::optional<slides::PresentationLayoutModel> get_layout_model(core::db::DbSession& session,
                                                               const core::db::PresentationModel* presentation);
// The catalogue entry whose id equals `layout_id` exactly.
std::optional<slides::SlideLayoutModel> get_layout_by_id(core::db::DbSession& session, std::string_view layout_id,
                                                        const core::db::PresentationModel* presentation);

// Messages "{path}: {message}" of the content's schema errors, sorted by path, at most 10;
// "__speaker_note__" keys are ignored wherever they stand.
std::vector<std::string> validate_slide_content(const Json& content, const Json& schema);
// A copy without "__speaker_note__" keys at any depth.
Json strip_runtime_fields(const Json& value);
// The text under "__speaker_note__"; "" when absent or not text.
std::string extract_speaker_note(const Json& content);

// The layout's tree filled with the content (text synced, charts normalised with the deck
// theme); null when neither the deck's payload nor its template holds a tree for the layout.
// Throws what the fill raises (infographic data that breaks its type's rules).
Json build_template_slide_ui(core::db::DbSession& session, const core::db::PresentationModel& presentation,
                             std::string_view layout_id, const Json& content);

}  // namespace qv::chat
