#pragma once
// The progress lines of image generation ("Request - Generating Image for ...", ComfyUI's
// waiting lines, failures) on standard output, one whole line at a time even when several
// generations run at once.
#include <string>

namespace qv::assets {

void print_image_line(const std::string& line);

}  // namespace qv::assets
