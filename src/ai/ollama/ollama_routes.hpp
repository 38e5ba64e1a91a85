#pragma once
// The Ollama model routes under /api/v1/ppt/ollama (the request gate admits the pull route for an
// administrator's browser session only).
namespace qv::ai {

void register_ollama_routes();

}  // namespace qv::ai
