#pragma once
// Identity of the code running in this process: a digest of the GNU build ids of every loaded
// object (the executable and each shared library). Rebuilding any of them changes it, so a
// result derived by this code from unchanged input can be kept across starts of one build.
#include <string>

namespace qv::util {

// 64 hex digits; empty when some loaded object carries no build id (then nothing may be kept).
const std::string& loaded_code_identity();

}  // namespace qv::util
