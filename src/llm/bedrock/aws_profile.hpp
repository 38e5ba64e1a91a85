#pragma once
// A named profile of the standard AWS shared files: the credentials file
// (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials, sections "[name]") and the config
// file (AWS_CONFIG_FILE, else ~/.aws/config, sections "[profile name]", or "[default]").
// The credentials file wins where both name a key.
#include <filesystem>
#include <optional>
#include <string>

#include "llm/bedrock/sigv4.hpp"

namespace qv::llm::bedrock {

struct AwsProfile {
  std::optional<std::string> access_key_id;
  std::optional<std::string> secret_access_key;
  std::optional<std::string> session_token;
  std::optional<std::string> region;
};

// The keys of section `section` of an INI-style file ("key = value", "#" and ";" comments);
// none when the file cannot be read or lacks the section.
std::optional<AwsProfile> read_profile_section(const std::filesystem::path& file, const std::string& section);

// The profile `name` from both files, found through the settings (the paths above, HOME).
// None when neither file has it.
std::optional<AwsProfile> read_aws_profile(const std::string& name);

// The profile's key pair and session token; throws LlmError (400) naming the profile when it
// is missing or lacks the key pair.
AwsCredentials credentials_of_profile(const std::string& name);

}  // namespace qv::llm::bedrock
