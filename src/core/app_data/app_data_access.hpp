#pragma once
// Who may read what under /app_data.
//
// The application-data folder has private roots, where each user's files lie in
// users/<user id>/, and shared roots that every signed-in user may read. The request gate, the
// /verify route and the file resolver all decide through is_app_data_path_authorized, on the
// segments that normalized_app_data_parts gives, so one path can never mean two things.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

inline constexpr std::string_view APP_DATA_URL_PREFIX = "/app_data/";
inline constexpr std::array<std::string_view, 5> PRIVATE_APP_DATA_ROOTS{"images", "exports", "uploads",
                                                                        "pptx-to-html", "pptx-to-json"};
inline constexpr std::array<std::string_view, 2> SHARED_APP_DATA_ROOTS{"fonts", "templates"};
// How often a path is percent-decoded before it counts as hostile.
inline constexpr int MAX_APP_DATA_DECODE_PASSES = 8;

bool is_private_app_data_root(std::string_view segment);
bool is_shared_app_data_root(std::string_view segment);

// The path part of a URL or path text: scheme, authority, query and fragment dropped.
std::string url_path_part(std::string_view value);

// The segments after /app_data/ of a path or URL, decoded until stable (at most 8 passes), or
// none: not under /app_data/, still changing after 8 decodings, a NUL or backslash, or an empty,
// "." or ".." segment.
std::optional<std::vector<std::string>> normalized_app_data_parts(std::string_view value);

// Whether the user may read the path: shared roots for everyone; users/<own id>/... of a private
// root for its owner; anything else inside a private root for administrators only.
bool is_app_data_path_authorized(std::string_view value, std::string_view user_id, bool is_admin);

// "/app_data/" + the segments joined by "/".
std::string app_data_url_from_parts(const std::vector<std::string>& parts);

}  // namespace qv::core
