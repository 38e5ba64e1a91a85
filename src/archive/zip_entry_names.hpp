#pragma once
// Whether an entry name stays inside its package when used as a relative path.
#include <string_view>

namespace qv::archive {

// False for an empty name, an absolute one ("/x"), one with a drive letter ("C:x"), a backslash
// (a separator to some tools) or a ".." step anywhere. Entry names are extracted under folders,
// so a name that passes here cannot reach outside the folder it is joined to.
bool entry_name_stays_inside(std::string_view name) noexcept;

}  // namespace qv::archive
