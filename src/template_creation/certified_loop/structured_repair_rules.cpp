/*
 * Holds fixed correction sentences per record name, which certified_output stores and the repair
 * messages then show to the model after a failed attempt. They are advice in a prompt; nothing
 * here checks an answer against them.
 */
#include "template_creation/certified_loop/structured_repair_rules.hpp"

namespace qv::template_creation {

std::vector<std::string> structured_output_repair_rules(std::string_view record_name) {
  // For a component with indices 4 to 7, the leaves [4, 6] and [5, 7] meet the partition rule,
  // while [4, 5] and [5, 7] break it by reusing 5 and missing 6.
  if (record_name == "FlexibleSlidePlan")
    return {
        "Omit a component from regions unless its root can contain at least two visual items.",
        "Every flow items array must contain at least two items; collapse unary helper flows.",
        "Return both keys for every item with exactly one non-null: indices plus flow_id=null, or indices=null plus "
        "flow_id.",
        "Sort indices inside every leaf and partition the component element_indices exactly once with no missing, "
        "extra, or reused indices.",
        "Keep every declared flow reachable exactly once from root_flow_id; remove orphan and shared flows.",
        "Use row only for an aligned horizontal sequence, column only for an aligned vertical sequence, grid only for "
        "a regular repeated grid, and group for meaningful irregular or overlapping items.",
        "If the geometry or partition remains uncertain, omit the region instead of guessing.",
    };
  if (record_name == "TextCapacityPlan")
    return {
        "Return every adjustment as one complete object containing path, all four growth fields, and both alignment "
        "fields; never split fields across array entries.",
        "Omit every no-op adjustment whose growth values are all zero and whose alignments are both preserve.",
        "Return an empty adjustments list when no text box needs growth or an alignment change.",
    };
  // Under the last two rules a component holding 0 and 3 comes before one holding 1 and 2, since
  // only the earliest indices, 0 and 1, are compared.
  if (record_name == "SemanticSlideManifest")
    return {
        "Give every semantic component a unique id; never reuse an id for separate components.",
        "Assign every source index exactly once and preserve ascending source order inside each component.",
        "Order components by their earliest source index so component stacking follows the source slide.",
    };
  // certified_output asks for every record type, so an unlisted name is an ordinary case, not an
  // error. Names must match exactly, including case.
  return {};
}

}  // namespace qv::template_creation
