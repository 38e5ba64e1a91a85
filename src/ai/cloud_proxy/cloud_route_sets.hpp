#pragma once
// Which local requests the cloud forwarding hook may answer, and which header fields travel
// each way. Paths are the decoded request paths; everything not named here stays local.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::web {
class Headers;
}

namespace qv::ai::cloud_proxy {

inline constexpr std::array<std::string_view, 4> CLOUD_GENERATION_PATHS{
    "/api/v1/ppt/files/upload", "/api/v1/ppt/files/decompose", "/api/v1/ppt/presentation/prepare",
    "/api/v1/ppt/presentation/create"};
inline constexpr std::array<std::string_view, 3> CLOUD_EDIT_PATHS{
    "/api/v1/ppt/slide/edit", "/api/v1/ppt/presentation/update", "/api/v1/ppt/presentation/slide_update"};
inline constexpr std::array<std::string_view, 2> CLOUD_SMART_PATHS{"/api/v2/ppt/presentation/generate-html/init",
                                                                   "/api/v2/ppt/presentation/update"};
inline constexpr std::array<std::string_view, 7> CLOUD_API_PATH_PREFIXES{
    "/api/v1/async-tasks",          "/api/v1/ppt/outlines/", "/api/v1/ppt/presentation/stream/",
    "/api/v1/ppt/template/",        "/api/v1/ppt/community/presentations", "/api/v1/ppt/chat/",
    "/api/v2/ppt/presentation/stream/"};
inline constexpr std::array<std::string_view, 5> CLOUD_PRIVATE_ASSET_PATH_PREFIXES{
    "/app_data/images/", "/app_data/exports/", "/app_data/uploads/", "/app_data/pptx-to-html/",
    "/app_data/pptx-to-json/"};
inline constexpr std::string_view COMMUNITY_PRESENTATIONS_PATH = "/api/v1/ppt/community/presentations";

inline constexpr std::string_view PRESENTATION_CREATE_PATH = "/api/v1/ppt/presentation/create";
inline constexpr std::string_view SMART_INIT_PATH = "/api/v2/ppt/presentation/generate-html/init";
inline constexpr std::string_view SLIDE_EDIT_PATH = "/api/v1/ppt/slide/edit";
inline constexpr std::string_view PRESENTATION_UPDATE_PATH = "/api/v1/ppt/presentation/update";
inline constexpr std::string_view SLIDE_UPDATE_PATH = "/api/v1/ppt/presentation/slide_update";
inline constexpr std::string_view SMART_UPDATE_PATH = "/api/v2/ppt/presentation/update";
inline constexpr std::string_view STREAM_V1_PREFIX = "/api/v1/ppt/presentation/stream/";
inline constexpr std::string_view STREAM_V2_PREFIX = "/api/v2/ppt/presentation/stream/";
inline constexpr std::string_view OUTLINES_PREFIX = "/api/v1/ppt/outlines/";
inline constexpr std::string_view CHAT_PREFIX = "/api/v1/ppt/chat/";
inline constexpr std::string_view CHAT_STREAM_PATH = "/api/v1/ppt/chat/message/stream";
inline constexpr std::string_view CHAT_MESSAGE_PATH = "/api/v1/ppt/chat/message";
inline constexpr std::string_view ASYNC_TASKS_PREFIX = "/api/v1/async-tasks";

bool should_proxy_quorvalen_cloud(std::string_view path);
bool is_community_path(std::string_view path);
bool is_private_asset_path(std::string_view path);
bool is_presentation_stream_path(std::string_view path);
bool is_chat_stream_path(std::string_view path);
// Answers read whole: the two create paths, the edit paths and chat paths other than streams.
bool is_buffered_answer_path(std::string_view path);

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The client's header fields without hop-by-hop fields, host, cookie, authorization,
// content-length and accept-encoding (the transfer decodes compressed answers itself).
HeaderList forwarded_request_headers(const web::Headers& headers);
// The cloud's answer fields without hop-by-hop fields, content-length, set-cookie and
// content-encoding (the body reaches the client decoded).
HeaderList forwarded_answer_headers(const HeaderList& headers);

}  // namespace qv::ai::cloud_proxy
