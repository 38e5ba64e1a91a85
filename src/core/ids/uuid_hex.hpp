#pragma once
// A random (version 4) UUID as 32 lowercase hex digits, from the OpenSSL random generator.
#include <string>

namespace qv::core {
std::string uuid4_hex();
}
