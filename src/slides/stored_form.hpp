#pragma once
// The stored form of a slide record: what templates, merged components and raw layouts are
// written as. Unset optional fields are left out (never written as null); keys a record does
// not declare are gone, except where the record keeps them (structural infographic data).
#include "records/record.hpp"

namespace qv::slides {

template <class T>
Json to_stored_json(const T& record) {
  return records::dump(record, {.exclude_none = true});
}

// Validates `input` as T and returns its stored form; throws records::ValidationError.
template <class T>
Json validated_stored_json(const Json& input) {
  return to_stored_json(records::parse<T>(input));
}

}  // namespace qv::slides
