#!/usr/bin/env python3
"""Writes the provider settings of the launcher's environment into a new user-configuration file.

Usage: user_config_from_env.py PATH

scripts/serve runs it before the first start: when PATH does not exist yet and the environment
holds any of the user-configuration keys (LLM, OPENAI_API_KEY, OLLAMA_URL, ...), the file is
created with them, readable by its owner only. The server then takes them into its provider
settings at start, where the admin route shows and changes them. An existing file is never
touched: from the first start on, the administrator's settings are the master copy.

Values are written as the server reads them from the environment: the booleans true only for
"true" in any letter case, the provider order split at commas, integers as numbers.
"""
import json
import os
import sys

TEXT, BOOLEAN, INTEGER, TEXT_LIST = "text", "boolean", "integer", "text list"

# Every key of the user configuration, in the order of the server's record, with its type.
KEYS = (
    ("LLM", TEXT),
    ("OPENAI_API_KEY", TEXT),
    ("OPENAI_MODEL", TEXT),
    ("GOOGLE_API_KEY", TEXT),
    ("GOOGLE_MODEL", TEXT),
    ("VERTEX_API_KEY", TEXT),
    ("VERTEX_MODEL", TEXT),
    ("VERTEX_PROJECT", TEXT),
    ("VERTEX_LOCATION", TEXT),
    ("VERTEX_BASE_URL", TEXT),
    ("AZURE_OPENAI_API_KEY", TEXT),
    ("AZURE_OPENAI_MODEL", TEXT),
    ("AZURE_OPENAI_ENDPOINT", TEXT),
    ("AZURE_OPENAI_BASE_URL", TEXT),
    ("AZURE_OPENAI_API_VERSION", TEXT),
    ("AZURE_OPENAI_DEPLOYMENT", TEXT),
    ("BEDROCK_REGION", TEXT),
    ("BEDROCK_API_KEY", TEXT),
    ("BEDROCK_AWS_ACCESS_KEY_ID", TEXT),
    ("BEDROCK_AWS_SECRET_ACCESS_KEY", TEXT),
    ("BEDROCK_AWS_SESSION_TOKEN", TEXT),
    ("BEDROCK_PROFILE_NAME", TEXT),
    ("BEDROCK_MODEL", TEXT),
    ("OPENROUTER_API_KEY", TEXT),
    ("OPENROUTER_MODEL", TEXT),
    ("OPENROUTER_BASE_URL", TEXT),
    ("OPENROUTER_PROVIDER_ORDER", TEXT_LIST),
    ("OPENROUTER_ALLOW_FALLBACKS", BOOLEAN),
    ("OPENROUTER_REQUIRE_PARAMETERS", BOOLEAN),
    ("OPENROUTER_DATA_COLLECTION", TEXT),
    ("OPENROUTER_ZDR", BOOLEAN),
    ("FIREWORKS_API_KEY", TEXT),
    ("FIREWORKS_MODEL", TEXT),
    ("FIREWORKS_BASE_URL", TEXT),
    ("TOGETHER_API_KEY", TEXT),
    ("TOGETHER_MODEL", TEXT),
    ("TOGETHER_BASE_URL", TEXT),
    ("CEREBRAS_API_KEY", TEXT),
    ("CEREBRAS_MODEL", TEXT),
    ("CEREBRAS_BASE_URL", TEXT),
    ("LITELLM_BASE_URL", TEXT),
    ("LITELLM_API_KEY", TEXT),
    ("LITELLM_MODEL", TEXT),
    ("LMSTUDIO_BASE_URL", TEXT),
    ("LMSTUDIO_API_KEY", TEXT),
    ("LMSTUDIO_MODEL", TEXT),
    ("ANTHROPIC_API_KEY", TEXT),
    ("ANTHROPIC_MODEL", TEXT),
    ("OLLAMA_URL", TEXT),
    ("OLLAMA_MODEL", TEXT),
    ("CUSTOM_LLM_URL", TEXT),
    ("CUSTOM_LLM_API_KEY", TEXT),
    ("CUSTOM_MODEL", TEXT),
    ("DEEPSEEK_BASE_URL", TEXT),
    ("DEEPSEEK_API_KEY", TEXT),
    ("DEEPSEEK_MODEL", TEXT),
    ("DISABLE_IMAGE_GENERATION", BOOLEAN),
    ("IMAGE_PROVIDER", TEXT),
    ("PEXELS_API_KEY", TEXT),
    ("PIXABAY_API_KEY", TEXT),
    ("COMFYUI_URL", TEXT),
    ("COMFYUI_WORKFLOW", TEXT),
    ("OPEN_WEBUI_IMAGE_URL", TEXT),
    ("OPEN_WEBUI_IMAGE_API_KEY", TEXT),
    ("OPENAI_COMPAT_IMAGE_BASE_URL", TEXT),
    ("OPENAI_COMPAT_IMAGE_API_KEY", TEXT),
    ("OPENAI_COMPAT_IMAGE_MODEL", TEXT),
    ("DALL_E_3_QUALITY", TEXT),
    ("GPT_IMAGE_1_5_QUALITY", TEXT),
    ("DISABLE_THINKING", BOOLEAN),
    ("EXTENDED_REASONING", BOOLEAN),
    ("LLM_GENERATION_PROFILE", TEXT),
    ("LLM_MAX_OUTPUT_TOKENS", INTEGER),
    ("LLM_REASONING_MODE", TEXT),
    ("LLM_REASONING_EFFORT", TEXT),
    ("LLM_REASONING_BUDGET_TOKENS", INTEGER),
    ("WEB_GROUNDING", BOOLEAN),
    ("WEB_SEARCH_PROVIDER", TEXT),
    ("WEB_SEARCH_MAX_RESULTS", TEXT),
    ("SEARXNG_BASE_URL", TEXT),
    ("TAVILY_API_KEY", TEXT),
    ("EXA_API_KEY", TEXT),
    ("BRAVE_SEARCH_API_KEY", TEXT),
    ("SERPER_API_KEY", TEXT),
    ("CODEX_MODEL", TEXT),
    ("CODEX_ACCESS_TOKEN", TEXT),
    ("CODEX_REFRESH_TOKEN", TEXT),
    ("CODEX_TOKEN_EXPIRES", TEXT),
    ("CODEX_ACCOUNT_ID", TEXT),
    ("CODEX_USERNAME", TEXT),
    ("CODEX_EMAIL", TEXT),
    ("CODEX_IS_PRO", BOOLEAN),
)


def file_value(kind, text):
    if kind == BOOLEAN:
        return text.lower() == "true"
    if kind == TEXT_LIST:
        return [item.strip() for item in text.split(",") if item.strip()]
    if kind == INTEGER:
        try:
            return int(text.strip(), 10)
        except ValueError:
            return text  # the server reports what does not fit
    return text


def settings_from(environ):
    out = {}
    for name, kind in KEYS:
        text = environ.get(name)
        if text:  # an empty variable gives nothing, as unset
            value = file_value(kind, text)
            if value != []:
                out[name] = value
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    path = argv[1]
    settings = settings_from(os.environ)
    if not settings or os.path.lexists(path):
        return 0
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        return 0
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(settings, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print(f"Wrote the provider settings of the environment ({', '.join(settings)}) to {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
