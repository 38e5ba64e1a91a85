/*
 * Looks up a named AWS profile in two INI-style files and turns it into signing credentials.
 * read_aws_profile() reads the credentials file first and fills its gaps from the config file;
 * credentials_of_profile() then insists on a key pair. Nothing is cached, so each lookup opens the
 * files again.
 */
#include "llm/bedrock/aws_profile.hpp"

#include <fstream>

#include "core/settings/settings.hpp"
#include "llm/llm_error.hpp"
#include "util/utf8.hpp"

namespace qv::llm::bedrock {

namespace {

namespace settings = core::settings;
using util::utf8::strip;

// Fills a gap only: a value already in `into` stays, which is what gives the credentials file
// precedence.
void take(std::optional<std::string>& into, const std::optional<std::string>& from) {
  if (!into && from) into = from;
}

// A variable holding only blanks counts as unset and falls back to the file under HOME.
std::filesystem::path shared_file(const char* variable, const char* file_name) {
  if (auto path = settings::get(variable); path && !strip(*path).empty()) return strip(*path);
  return std::filesystem::path(settings::get("HOME").value_or("")) / ".aws" / file_name;
}

}  // namespace

std::optional<AwsProfile> read_profile_section(const std::filesystem::path& file, const std::string& section) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<AwsProfile> found;
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = strip(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    if (text.front() == '[') {
      const size_t close = text.find(']');
      // close - 1 is the length between the brackets: in "[ dev ]" the "]" is at 6, so 5
      // characters are taken and stripped to "dev". A header without "]" ends the current section.
      inside = close != std::string::npos && strip(text.substr(1, close - 1)) == section;
      // Set whenever `inside` becomes true, which the found-> accesses below rely on. A repeated
      // section adds to the same profile, its later values winning.
      if (inside && !found) found = AwsProfile{};
      continue;
    }
    if (!inside) continue;
    // Only the first "=" splits, so a value may itself contain "=", as base64 padding in a session
    // token does.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = util::utf8::ascii_lower(strip(text.substr(0, eq)));
    std::string value = strip(text.substr(eq + 1));
    // An empty value leaves the key unset, so the config file can still supply it.
    if (value.empty()) continue;
    if (key == "aws_access_key_id") found->access_key_id = value;
    else if (key == "aws_secret_access_key") found->secret_access_key = value;
    else if (key == "aws_session_token") found->session_token = value;
    else if (key == "region") found->region = value;
  }
  return found;
}

std::optional<AwsProfile> read_aws_profile(const std::string& name) {
  auto profile = read_profile_section(shared_file("AWS_SHARED_CREDENTIALS_FILE", "credentials"), name);
  const auto config = read_profile_section(shared_file("AWS_CONFIG_FILE", "config"),
                                           name == "default" ? name : "profile " + name);
  if (!config) return profile;
  if (!profile) return config;
  take(profile->access_key_id, config->access_key_id);
  take(profile->secret_access_key, config->secret_access_key);
  take(profile->session_token, config->session_token);
  take(profile->region, config->region);
  return profile;
}

AwsCredentials credentials_of_profile(const std::string& name) {
  const auto profile = read_aws_profile(name);
  if (!profile) throw LlmError(400, "The AWS profile \"" + name + "\" is not in the shared credentials or config file");
  if (!profile->access_key_id || !profile->secret_access_key)
    throw LlmError(400, "The AWS profile \"" + name + "\" has no aws_access_key_id and aws_secret_access_key");
  // An empty session token means none; request signing then sends no token header.
  return {*profile->access_key_id, *profile->secret_access_key, profile->session_token.value_or("")};
}

}  // namespace qv::llm::bedrock
