#pragma once
// The settings that move a hosted service's API to another address (a proxy, a regional gateway,
// a fake on loopback in tests). Each name means one thing: the service's API root as the code
// below appends paths to it. The older QUORVALEN_TEST_<SERVICE>_BASE_URL names are still read,
// after the new one, for one more release; where an older name meant something else at one call
// site (OpenRouter's listing read it as the host without /api/v1), that site keeps its reading.
#include <array>
#include <string_view>

namespace qv::core::net {

struct HostedApiSetting {
  std::string_view name;         // documented, e.g. OPENAI_API_BASE_URL
  std::string_view legacy_name;  // accepted alias: QUORVALEN_TEST_<SERVICE>_BASE_URL
  std::string_view legacy_suffix = {};  // appended to an alias value to give the same meaning
};

// Model services.
inline constexpr HostedApiSetting OPENAI_API{"OPENAI_API_BASE_URL", "QUORVALEN_TEST_OPENAI_BASE_URL"};
inline constexpr HostedApiSetting ANTHROPIC_API{"ANTHROPIC_API_BASE_URL", "QUORVALEN_TEST_ANTHROPIC_BASE_URL"};
inline constexpr HostedApiSetting GOOGLE_API{"GOOGLE_API_BASE_URL", "QUORVALEN_TEST_GOOGLE_BASE_URL"};
// The model listing read a name of its own for the same Google AI host.
inline constexpr HostedApiSetting GOOGLE_API_FOR_LISTING{"GOOGLE_API_BASE_URL", "QUORVALEN_TEST_GOOGLE_GENAI_BASE_URL"};
inline constexpr HostedApiSetting VERTEX_API{"VERTEX_API_BASE_URL", "QUORVALEN_TEST_VERTEX_BASE_URL"};
inline constexpr HostedApiSetting BEDROCK_API{"BEDROCK_API_BASE_URL", "QUORVALEN_TEST_BEDROCK_BASE_URL"};
inline constexpr HostedApiSetting OPENROUTER_API{"OPENROUTER_API_BASE_URL", "QUORVALEN_TEST_OPENROUTER_BASE_URL"};
// The OpenRouter provider listing read the older name as the host; /api/v1 makes it the root.
inline constexpr HostedApiSetting OPENROUTER_API_FOR_LISTING{"OPENROUTER_API_BASE_URL",
                                                             "QUORVALEN_TEST_OPENROUTER_BASE_URL", "/api/v1"};
inline constexpr HostedApiSetting FIREWORKS_API{"FIREWORKS_API_BASE_URL", "QUORVALEN_TEST_FIREWORKS_BASE_URL"};
inline constexpr HostedApiSetting TOGETHER_API{"TOGETHER_API_BASE_URL", "QUORVALEN_TEST_TOGETHER_BASE_URL"};
inline constexpr HostedApiSetting CEREBRAS_API{"CEREBRAS_API_BASE_URL", "QUORVALEN_TEST_CEREBRAS_BASE_URL"};
inline constexpr HostedApiSetting DEEPSEEK_API{"DEEPSEEK_API_BASE_URL", "QUORVALEN_TEST_DEEPSEEK_BASE_URL"};
inline constexpr HostedApiSetting LMSTUDIO_API{"LMSTUDIO_API_BASE_URL", "QUORVALEN_TEST_LMSTUDIO_BASE_URL"};
inline constexpr HostedApiSetting CHATGPT_AUTH_API{"CHATGPT_AUTH_API_BASE_URL", "QUORVALEN_TEST_CHATGPT_AUTH_BASE_URL"};
inline constexpr HostedApiSetting CHATGPT_BACKEND_API{"CHATGPT_BACKEND_API_BASE_URL",
                                                      "QUORVALEN_TEST_CHATGPT_BACKEND_BASE_URL"};
// Web search and stock photos.
inline constexpr HostedApiSetting TAVILY_API{"TAVILY_API_BASE_URL", "QUORVALEN_TEST_TAVILY_BASE_URL"};
inline constexpr HostedApiSetting EXA_API{"EXA_API_BASE_URL", "QUORVALEN_TEST_EXA_BASE_URL"};
inline constexpr HostedApiSetting BRAVE_SEARCH_API{"BRAVE_SEARCH_API_BASE_URL", "QUORVALEN_TEST_BRAVE_SEARCH_BASE_URL"};
inline constexpr HostedApiSetting SERPER_API{"SERPER_API_BASE_URL", "QUORVALEN_TEST_SERPER_BASE_URL"};
inline constexpr HostedApiSetting PEXELS_API{"PEXELS_API_BASE_URL", "QUORVALEN_TEST_PEXELS_BASE_URL"};
inline constexpr HostedApiSetting PIXABAY_API{"PIXABAY_API_BASE_URL", "QUORVALEN_TEST_PIXABAY_BASE_URL"};

inline constexpr std::array ALL_HOSTED_API_SETTINGS{
    OPENAI_API,  ANTHROPIC_API,    GOOGLE_API, GOOGLE_API_FOR_LISTING, VERTEX_API,   BEDROCK_API,
    OPENROUTER_API, OPENROUTER_API_FOR_LISTING, FIREWORKS_API, TOGETHER_API, CEREBRAS_API, DEEPSEEK_API,
    LMSTUDIO_API, CHATGPT_AUTH_API, CHATGPT_BACKEND_API, TAVILY_API, EXA_API, BRAVE_SEARCH_API,
    SERPER_API,  PEXELS_API,       PIXABAY_API,
};

}  // namespace qv::core::net
