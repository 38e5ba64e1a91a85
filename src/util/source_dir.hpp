#pragma once
// The folder of the source tree this binary was built from: installation data (static/,
// assets/, templates/, web_assets/) is read from there when the working directory has none.
// It lives in one generated file, not in every compile command, so that objects do not depend
// on where the tree was checked out and the compiler cache serves every clone.
#include <filesystem>

namespace qv::util {

const std::filesystem::path& source_dir();

}  // namespace qv::util
