#pragma once
// The machine's local time as the prompts show it.
#include <string>

namespace qv::generation {

// strftime of the local time now with `format` (at most 63 characters of result).
std::string local_time_text(const char* format);

// "2026-12-16 09:30:00": the current date and time in the slide content and edit prompts.
inline std::string local_date_time() { return local_time_text("%Y-%m-%d %H:%M:%S"); }

}  // namespace qv::generation
