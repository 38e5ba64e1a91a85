#pragma once
// The deck store: the one object through which the chat reads and changes one deck. It is made
// per chat request over that request's database session and lives as long as the request.
//
// It keeps no cache: every read goes to the presentation row and its slide rows again, so an
// operation always sees what the previous one committed. Slide indexes are 0-based. The
// operations themselves (element and component edits, reads, mutations, themes) are free
// functions over the store in their own files; this class holds what they all share: slide
// access and its two refusals, the deck's theme, and the save of a slide UI tree.
//
// Results handed to the model are plain JSON objects. A refusal is returned as
// {<flag>: false, "message": ...}; bad input raises ModelFacingError.
//
// Every tree edit works on the copy that `load_editable_slide` hands out and writes it back with
// `save_slide_ui` only when it succeeds, so a failure or refusal leaves the stored tree as it
// was. Saving commits, so each change is durable once its operation returns. Every change holds
// the deck (core/db/deck_write.hpp), so two edits of one deck run one after the other.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "core/db/session.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::string_view PRESENTATION_TYPE_STANDARD = "standard";
inline constexpr std::string_view PRESENTATION_TYPE_SMART = "smart";

inline constexpr std::string_view NO_EDITABLE_UI_LAYOUT_MESSAGE =
    "This slide has no editable ui layout; use saveSlide instead.";

// "No slide found at index {index}."
std::string no_slide_found_message(long long index);

// {<flag>: false, "message": message}
Json store_refusal(std::string_view flag, std::string_view message);

// A slide loaded for a tree edit: the row and a copy of its tree, or the refusal to return.
struct EditableSlide {
  std::optional<core::db::SlideModel> slide;
  Json ui;       // the copy to edit (an object with a `components` array) when found
  Json refusal;  // null when found
  bool found() const;
};

class PresentationChatMemoryLayer {
 public:
  // `presentation_type` "smart" makes a smart deck store; any other value a standard one.
  // Throws std::invalid_argument when `presentation_id` is not a UUID.
  PresentationChatMemoryLayer(core::db::DbSession& session, std::string_view presentation_id,
                              std::string_view presentation_type = PRESENTATION_TYPE_STANDARD);

  core::db::DbSession& session() const { return session_; }
  const std::string& presentation_id() const { return presentation_id_; }
  const std::string& presentation_type() const { return presentation_type_; }
  bool is_smart() const { return presentation_type_ == PRESENTATION_TYPE_SMART; }

  // The deck row, when the current owner may see it.
  std::optional<core::db::PresentationModel> get_presentation() const;
  // The deck row without its three large JSON columns (`layout`, `outlines`, `structure`), for
  // the many reads that need only its settings or theme. Incomplete: never saved whole.
  std::optional<core::db::PresentationModel> get_presentation_summary() const;
  // The deck's slide rows ordered by index.
  std::vector<core::db::SlideModel> get_slides() const;
  // The same rows without their trees (`ui`) and `properties`, for reads of the slides' texts:
  // a tree is most of a row, and parsing every one of them dominated a deck search.
  std::vector<core::db::SlideModel> get_slides_without_trees() const;
  // Only the id, owner, deck and index of each slide, ordered by index: what an index shift
  // needs. The rows are incomplete, so they are changed by targeted updates, never saved whole.
  std::vector<core::db::SlideModel> get_slide_positions() const;
  // The slide row at index max(0, index), if any.
  std::optional<core::db::SlideModel> get_slide_by_index(long long index) const;

  // A copy of the deck's `theme` object; null when the row is missing or has no theme object.
  Json get_current_theme() const;

  // The slide's tree when its `ui` is an object with a `components` array; nullopt otherwise.
  static std::optional<Json> slide_ui_layout(const core::db::SlideModel& slide);

  // The slide at max(0, index) and a copy of its tree, or the refusal {flag: false, message}:
  // "No slide found at index {i}." or NO_EDITABLE_UI_LAYOUT_MESSAGE.
  EditableSlide load_editable_slide(long long index, std::string_view flag) const;

  // Removes every component `size`, stores `ui` as the slide's tree, commits and reads the row
  // back into `slide`. Throws std::runtime_error when the row no longer exists for this owner,
  // rather than reporting a change that was never written.
  void save_slide_ui(core::db::SlideModel& slide, Json ui) const;

  // The layout group for slides added to the deck (layout_group.hpp); `fallback` without a deck.
  static std::string resolve_layout_group(const core::db::PresentationModel* presentation,
                                          std::string_view fallback = "presentation");

  // A new, unsaved blank slide row of this deck (blank_slide.hpp).
  core::db::SlideModel create_blank_slide_from_reference(const core::db::PresentationModel* presentation,
                                                         const core::db::SlideModel* source_slide,
                                                         long long index) const;

 private:
  core::db::DbSession& session_;
  std::string presentation_id_;
  std::string presentation_type_;
};

// The name the chat service and the tools use.
using PresentationContextStore = PresentationChatMemoryLayer;

}  // namespace qv::chat
