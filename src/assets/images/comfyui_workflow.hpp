#pragma once
// Preparing a user's ComfyUI workflow for one run: the prompt written into the node titled
// "Input Prompt" (directly, or through the nodes it links to), and every seed given a fresh
// random value so that the same prompt does not give the same picture twice.
//
// A node is a JSON object with an "inputs" object; an input that is a list of a node id (text
// or integer) and an output index (integer) is a link to that node.
#include <cstddef>

#include "json/json_fwd.hpp"

namespace qv::assets {

// Throws ImageSourceError "Could not find node with title 'Input Prompt'. ..." or "Found 'Input
// Prompt', but no writable prompt string field ...".
void _inject_prompt_into_workflow(Json& workflow, const std::string& prompt);

// Returns how many inputs received a new seed.
std::size_t _inject_random_seeds_into_workflow(Json& workflow);

}  // namespace qv::assets
