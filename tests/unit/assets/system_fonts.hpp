#pragma once
// Font files that Debian's fonts-dejavu-core puts on every machine the tests run on.
#include <filesystem>

namespace qv::assets {

inline const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu";

}  // namespace qv::assets
