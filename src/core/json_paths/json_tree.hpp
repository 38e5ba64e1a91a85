#pragma once
// Whole-tree JSON operations used on slide content.
#include "json/json_fwd.hpp"

namespace qv::core {

// Merges `updates` into `original` in place and returns `original`. This is how the content of
// a slide edit lands on the stored content, so it never changes the shape of what is stored:
// objects merge member by member, scalars replace or add, an object or list is never added
// where there was none, and a list never grows (update elements beyond the stored list's length
// are dropped). A one-object list edits only the first stored element. Both arguments must be
// objects (std::invalid_argument otherwise).
Json& deep_update(Json& original, const Json& updates);

// True when `obj` is an object with more than `n` members.
bool has_more_than_n_keys(const Json& obj, long long n);

}  // namespace qv::core
