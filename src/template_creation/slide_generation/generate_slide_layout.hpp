#pragma once
// One converted source slide and its preview image become one certified, editable layout.
// The vision model answers up to four focused questions in turn (visual data, components and
// names, flexible regions, text capacity); each answer only decides about existing source
// elements, and the deterministic compiler builds and certifies the layout from them. Every
// optional decision can be dropped again, and a slide the model cannot explain keeps all its
// elements in one fallback component. Blocking; thread-safe (nothing is shared between calls).
#include <optional>
#include <string>
#include <vector>

#include "slides/slide_layout.hpp"
#include "template_creation/certified_loop/certified_json_loop.hpp"
#include "template_creation/slide_generation/generation_warnings.hpp"
#include "template_creation/slide_generation/semantic_pass.hpp"

namespace qv::template_creation {

inline constexpr int MAX_PARALLEL_SLIDE_LAYOUTS = 10;

struct SlideGenerationOptions {
  std::optional<TemplateFontMap> fonts;  // only the names reach the model
  int max_tokens = 0;                    // 0: TEMPLATE_GENERATION_MAX_COMPLETION_TOKENS
  // Absent: every pass asks the configured template model with a client of its own.
  std::optional<std::vector<TemplateStructuredProvider>> providers;
  // Where a dropped pass or a fallback layout is noted, one line per slide and step; absent:
  // only the log says so.
  GenerationWarnings* warnings = nullptr;
};

// Fails only for a slide without elements ("source slide must contain at least one element"),
// a slide image that resolves but cannot be read, or a fallback layout that cannot be
// compiled. `slide_index` counts from 0; labels and logs count from 1.
slides::SlideLayout generate_slide_layout(const slides::RawSlideLayout& source_layout, long long slide_index,
                                          const std::string& slide_image_url, const SlideGenerationOptions& options = {});

}  // namespace qv::template_creation
