#pragma once
// Certified layouts for many slides at once: the slides of a job run on a pool of at most ten
// worker threads (named "template-slide-layout", each carrying the caller's owner context) and
// their results reach the caller in the order they finish, on the caller's thread, so that it
// can commit progress one slide at a time. Also the id rules of the layouts a batch yields.
#include <functional>
#include <string>
#include <vector>

#include "slides/slide_layout.hpp"
#include "slides/template_theme/theme_profile.hpp"
#include "template_creation/slide_generation/generation_warnings.hpp"

namespace qv::template_creation {

struct SlideLayoutJob {
  long long index = 0;  // slide index in the deck
  const slides::RawSlideLayout* raw_slide = nullptr;
  std::string slide_image_url;
  GenerationWarnings* warnings = nullptr;  // where the run collects what was made with less
};

// One slide's certified layout; the default asks the configured template model.
using SlideLayoutGenerator = std::function<slides::SlideLayout(const SlideLayoutJob& job)>;
SlideLayoutGenerator configured_slide_layout_generator(const slides::TemplateFontMap& fonts, int max_tokens);

// Runs every job on min(10, jobs) threads; `on_done(position in jobs, layout)` runs on the
// calling thread as each finishes. The first failure of a slide or of `on_done` ends the run:
// slides not started are skipped, running ones finish and are dropped, and it is raised.
void run_slide_layout_jobs(const std::vector<SlideLayoutJob>& jobs, const SlideLayoutGenerator& generator,
                           const std::function<void(size_t, slides::SlideLayout)>& on_done);

// A repeated id at position i takes "_k" for the smallest k >= i + 1 not in use.
std::vector<slides::SlideLayout> _ensure_unique_async_slide_layout_ids(std::vector<slides::SlideLayout> layouts);
// records::ValueError "slide layout ids must be unique" for a repeated id.
void require_unique_slide_layout_ids(const std::vector<slides::SlideLayout>& layouts);
// Every id followed by "_" and a random number from 1000 to 9999, drawn per layout.
slides::SlideLayouts _with_randomized_layout_ids(std::vector<slides::SlideLayout> layouts);

}  // namespace qv::template_creation
