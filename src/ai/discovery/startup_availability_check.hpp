#pragma once
// Start-up's last step: in a deployment whose keys are locked, the selected text and image
// providers must have their keys and models, or the server does not start.
namespace qv::ai {

// Throws (a plain error with the missing setting's message) on the first failure.
void check_llm_and_image_provider_api_or_model_availability();

}  // namespace qv::ai
