#pragma once
// POST /api/v1/ppt/{openai,anthropic,google}/models/available: the models a key can reach.
namespace qv::ai {

void register_model_discovery_routes();

}  // namespace qv::ai
