#pragma once
// One picture for the model: an image generated for a prompt, or the best icon for a query, as
// the URL a slide shows. Reached by the asset tool and by image element updates.
#include <string>

#include "chat/deck_store/deck_store.hpp"

namespace qv::chat {

// Image generation into the owner's images directory. A written file is stored as an image
// asset row (committed at once, so it stays even when the edit that asked for it fails) and
// answered as its /app_data URL; any other result goes through the slide asset URL rule.
// Generation failures propagate.
std::string generate_image(PresentationChatMemoryLayer& store, const std::string& prompt);

// The first icon hit at the deck's icon weight, else the placeholder icon.
std::string generate_icon(PresentationChatMemoryLayer& store, const std::string& query);

// The icon weight of the deck's layout catalogue; "bold" when it has none.
std::string presentation_icon_weight(const PresentationChatMemoryLayer& store,
                                     const core::db::PresentationModel* presentation);

}  // namespace qv::chat
