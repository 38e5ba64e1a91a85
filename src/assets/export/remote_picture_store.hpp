#pragma once
// Turning the picture URLs of a deck into paths the export runner can draw. The runner makes no
// outside request and reads only what the server serves, so before it starts:
//  - a URL whose path is one of the server's served folders stands for that path;
//  - an outside picture is fetched once (remote_picture_fetch.hpp) and kept as an image of the
//    current owner (a file in their images folder and its ImageAsset row, as generated images
//    are, with the URL in extras.source_url), and its /app_data/ URL stands for it. A picture an
//    earlier export kept is used again while its file is there.
// The distinct URLs of one call are fetched concurrently, a few at a time, all within one time
// budget (PICTURE_DOWNLOAD_BUDGET_SECONDS, 30 s); once a server lets one of them time out, the
// call's other pictures there are not tried. A picture that cannot
// be fetched is logged with its URL and the reason, and is left out: it draws as the placeholder.
// A kept picture is scaled down to MAX_KEPT_PICTURE_PIXELS (picture_pixel_budget.hpp); the
// runner holds all the pictures a task draws, whatever road they came by, to
// EXPORT_MAX_PICTURE_PIXELS decoded pixels together.
// The deck itself is never changed: the URLs the user wrote stay theirs.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::assets {

inline constexpr std::size_t MAX_PARALLEL_PICTURE_FETCHES = 4;
// A deck that names more outside pictures than this, or whose new pictures together pass the
// byte budget, draws the rest as placeholders: one export cannot fill the disk.
inline constexpr std::size_t MAX_REMOTE_PICTURES_PER_TASK = 200;
inline constexpr std::size_t MAX_REMOTE_PICTURE_BYTES_PER_TASK = 256u * 1024 * 1024;

// url -> the path or /app_data/ URL that stands for it, for those of `urls` that have one.
std::map<std::string, std::string> keep_pictures(const std::vector<std::string>& urls);

// The same for every picture URL in the slide trees (`ui`) and Smart slide HTML of a stored deck
// of the current owner, as a JSON object for the runner's task.
Json deck_picture_sources(const std::string& presentation_id);

}  // namespace qv::assets
