#pragma once
// The environment refresh: the user-configuration file merged into the live settings map.
namespace qv::core {

// Merges the file of USER_CONFIG_PATH into the settings: clears `LLM` when the file names it
// empty; `LLM` and each optional advanced key that the file does not name at all go back to the
// value the process environment gave them at start (settings::launch_value), or are cleared
// when it gave none. Then it writes every value of the merged record (texts when non-empty, the
// provider order joined by ",", booleans as "True"/"False", integers as digits, OLLAMA_URL
// whenever the record holds one). Other keys keep their values.
// Throws records::ValidationError when a settings value does not fit its key. Refreshes are
// serialised with each other, so one never writes half of its values between another's.
void update_env_with_user_config();

}  // namespace qv::core
