#pragma once
// The outline stream: the model writes the deck's outline and every piece is relayed as it
// comes; at the end the outline is read, held to the asked count, stored with the deck's title
// and handed to the deck memory.
#include <filesystem>
#include <memory>

#include "core/db/models/presentation_models.hpp"
#include "generation/interactive/client_event_stream.hpp"

namespace qv::generation {

inline constexpr std::string_view OUTLINE_STREAM_FALLBACK = "Failed to generate presentation outlines. Please try again.";

// The body of the stream for a deck read before the response started. `documents_dir` is the
// fresh folder for document work. Events: statuses, chunks, then "complete" with the stored row,
// or one "error" that ends the stream.
void stream_presentation_outlines(core::db::PresentationModel row, const std::filesystem::path& documents_dir,
                                  StreamDbSession& session, const core::SseEmit& emit,
                                  const ai::calls::DisconnectChecker& client_gone);

}  // namespace qv::generation
