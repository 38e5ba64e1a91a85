// Pieces of text joined into one string in one allocation.
//
// Also the form GCC 12 reads right at -O3: `"literal" + std::string` inserts at the front of a
// temporary, and the compiler's overflow check misreads that insert as an unbounded copy (a
// false -Wstringop-overflow that fails the release build).
#pragma once

#include <string>
#include <string_view>

namespace qv::util {

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace qv::util
