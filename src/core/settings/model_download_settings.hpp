#pragma once
// The settings of fetching sentence-embedding models from a model hub (read through the settings
// registry at each call; defined with the registry's other computed getters).
#include <chrono>
#include <string>

namespace qv::core::settings {

// QUORVALEN_MODEL_DOWNLOADS: whether missing sentence-embedding model files are fetched from the
// model hub; on unless it says "0", "no", "off" or "false" (offline installations turn it off).
bool is_model_download_enabled();
// QUORVALEN_MODEL_HUB_URL trimmed, trailing "/" removed, when it starts with http:// or https://;
// else the public model hub, https://huggingface.co.
std::string get_model_hub_url();
// QUORVALEN_MODEL_DOWNLOAD_TIMEOUT_SECONDS: how long fetching one model's files may take in all, a
// whole number of seconds from 1 to 86400; else 900.
std::chrono::seconds get_model_download_timeout();

}  // namespace qv::core::settings
