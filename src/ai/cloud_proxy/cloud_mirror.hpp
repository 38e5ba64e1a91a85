#pragma once
// Local copies of the decks the cloud made or changed, written into the presentations and
// slides tables so the local routes (reads, exports, duplicates, deletes) work on them. Each
// writer and lookup uses its own database session and acts for the given owner only: a row of
// another owner is never written, and slide rows are always inserted, never written over a row
// that exists elsewhere.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::ai::cloud_proxy {

// The deck a create answer names, as a new local row (or, for this owner's existing row, its
// generation mode only).
void persist_cloud_presentation_created(const std::optional<std::string>& owner_id, const Json& request_payload,
                                        const Json& cloud_payload);

// The whole deck with its slides; the deck's slides are replaced in one transaction. False when
// nothing was written (no id or slide list, another owner's row).
bool persist_cloud_presentation_complete(const std::optional<std::string>& owner_id, const Json& cloud_payload,
                                         const std::optional<std::string>& generation_mode = std::nullopt);

// "smart" or "standard" for this owner's deck; none for a missing row or another owner's.
std::optional<std::string> get_local_presentation_generation_mode(const std::optional<std::string>& owner_id,
                                                                  const std::string& presentation_id);
// The deck of this owner's slide; none for a missing row or another owner's.
std::optional<std::string> get_local_slide_presentation_id(const std::optional<std::string>& owner_id,
                                                           const std::string& slide_id);

// A JSON value as a UUID: texts that parse; none for anything else.
std::optional<std::string> uuid_of(const Json& value);

}  // namespace qv::ai::cloud_proxy
