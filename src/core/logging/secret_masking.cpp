#include "core/logging/secret_masking.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "core/settings/settings.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::core {

namespace {

// Shorter values (a flag, a number) would mask ordinary words.
constexpr std::size_t SHORTEST_MASKED_VALUE = 8;

// Shapes of credentials that may be in a text without being one of our settings (the key of
// another account, a token the provider minted): the credential itself is group 1 where a
// prefix names it, the whole match otherwise.
constexpr std::array<std::string_view, 7> SECRET_SHAPES = {
    R"((?i)\bBearer\s+([A-Za-z0-9._~+/=-]{6,}))",
    R"((?i)(?:x-api-key|x-goog-api-key|api-key|authorization)["']?\s*[:=]\s*["']?(?!bearer\s)([^\s"',;&]{6,}))",
    R"((?i)[?&](?:key|api_key|apikey|access_token|token|secret|password)=([^&\s"'#]{4,}))",
    R"(\b(?:sk|pk|rk)-[A-Za-z0-9_-]{8,})",
    R"(\bAIza[0-9A-Za-z_-]{20,})",
    R"(\b(?:AKIA|ASIA)[0-9A-Z]{16}\b)",
    R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})",
};

std::vector<std::string_view> words_of(std::string_view name) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The secret values of the settings, longest first (so a key that contains another is masked
// whole), rebuilt only when the settings changed.
class SecretValues {
 public:
  std::shared_ptr<const std::vector<std::string>> current() {
    const std::uint64_t generation = settings::generation();
    std::lock_guard lock(mutex_);
    if (!values_ || generation != generation_) {
      auto values = std::make_shared<std::vector<std::string>>();
      for (const auto& [name, value] : settings::settings_environment_for_child()) {
        if (!is_secret_setting_name(name)) continue;
        std::string secret = util::utf8::strip(value);
        if (secret.size() >= SHORTEST_MASKED_VALUE) values->push_back(std::move(secret));
      }
      std::sort(values->begin(), values->end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
      values_ = std::move(values);
      generation_ = generation;
    }
    return values_;
  }

 private:
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<const std::vector<std::string>> values_;
};

void replace_all(std::string& text, std::string_view secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + MASKED_SECRET.size()))
    text.replace(at, secret.size(), MASKED_SECRET);
}

std::string mask_shape(const std::string& text, std::string_view pattern) {
  return util::cached_regex(pattern).sub(text, [&](const util::RegexMatch& m) {
    if (m.spans.size() < 2 || m.spans[1].first < 0) return std::string(MASKED_SECRET);
    // Keep the words that say what was masked ("Bearer ", "?key="), mask only the credential.
    const auto start = static_cast<std::size_t>(m.spans[1].first), end = static_cast<std::size_t>(m.spans[1].second);
    return text.substr(m.start, start - m.start) + std::string(MASKED_SECRET) + text.substr(end, m.end - end);
  });
}

}  // namespace

bool is_secret_setting_name(std::string_view raw_name) {
  const std::string name = util::utf8::ascii_upper(raw_name);
  const auto words = words_of(name);
  if (words.empty()) return false;
  const std::string_view last = words.back();
  if (last == "KEY" || last == "TOKEN" || last == "SECRET" || last == "PASSWORD" || last == "DSN") return true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "SECRET" || words[i] == "PASSWORD") return true;
    if (words[i] == "KEY" && i + 1 < words.size() && words[i + 1] == "ID") return true;
  }
  return false;
}

std::string mask_secrets(std::string_view text) {
  static SecretValues secret_values;
  std::string out(text);
  for (const auto& secret : *secret_values.current()) replace_all(out, secret);
  for (auto pattern : SECRET_SHAPES) out = mask_shape(out, pattern);
  return out;
}

}  // namespace qv::core
