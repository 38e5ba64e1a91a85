#pragma once
// Connects the asset fill-in of generation and the chat's deck edits to the image service and
// the icon search: each area states what it needs, the assembly says who provides it.

namespace qv::server {

void install_slide_asset_services();

}  // namespace qv::server
