#pragma once
// The slide stream: slide content generated slide by slide (later slides asked for ahead, at
// most a batch at once) and relayed in slide order, each slide's images and icons fetched in
// the background and announced when ready, and at the end the deck's stored slides replaced by
// the streamed ones in one commit. Nothing is stored before
// that commit, so a stream that fails or is left keeps the slides of the previous run.
#include <vector>

#include "core/db/models/presentation_models.hpp"
#include "core/records/presentation_records.hpp"
#include "generation/assets/slide_asset_services.hpp"
#include "generation/interactive/client_event_stream.hpp"
#include "slides/layout_catalog.hpp"

namespace qv::generation {

inline constexpr std::string_view SLIDE_STREAM_FALLBACK = "Failed to generate presentation slides. Please try again.";
inline constexpr std::string_view SLIDES_OPENING_CHUNK = "{ \"slides\": [ ";
inline constexpr std::string_view SLIDES_CLOSING_CHUNK = " ] }";

// What the stream works from, read and checked before the response starts.
struct SlideStreamPlan {
  core::db::PresentationModel row;
  core::PresentationOutlineModel outline;
  slides::PresentationLayoutModel catalog;
  std::vector<long long> structure;  // one valid catalogue index per outline item
};

// The checks of a standard deck before any event, each a web::HttpError with its text: not
// prepared, no outline, unreadable generated data, no layouts. A structure that had to be
// repaired against the outline and the catalogue is stored (and the change logged).
SlideStreamPlan plan_slide_stream(core::db::PresentationModel row, core::db::DbSession& session);

// The body of the stream. Model failures end it with the error frame of their HTTP detail
// (through safe_sse_stream); a departed client stops the content calls that are running.
void stream_presentation_slides(const SlideStreamPlan& plan, const SlideAssetServices& services,
                                StreamDbSession& session, const core::SseEmit& emit,
                                const ai::calls::DisconnectChecker& client_gone);

}  // namespace qv::generation
