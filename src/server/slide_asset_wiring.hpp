#pragma once
// Connects the asset fill-in of generation to the image service (and, where present, the icon
// search): the generation area states what it needs, the assembly says who provides it.

namespace qv::server {

void install_slide_asset_services();

}  // namespace qv::server
