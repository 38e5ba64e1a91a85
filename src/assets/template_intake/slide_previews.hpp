#pragma once
// Slide previews of a template deck: one pptx-to-json and one json-to-images task of the export
// runner, whatever the number of slides, then the images copied into the preview folder.
#include <filesystem>
#include <vector>

#include "assets/template_intake/ordered_text_map.hpp"
#include "assets/template_intake/preview_log.hpp"

namespace qv::assets {

class ExportTaskService;

std::vector<std::filesystem::path> render_pptx_slides_to_images(const ExportTaskService& service,
                                                                const std::filesystem::path& deck,
                                                                const std::vector<std::filesystem::path>& fonts_to_install,
                                                                int cap, const _PreviewLogger& log,
                                                                const OrderedTextMap& font_urls);

// slide_<n>.png in the preview folder, in slide order; 500 "Failed to generate slide images"
// when there are none.
std::vector<std::filesystem::path> create_slide_previews(const ExportTaskService& service,
                                                         const std::filesystem::path& deck,
                                                         const std::vector<std::filesystem::path>& fonts_to_install,
                                                         int cap, const _PreviewLogger& log,
                                                         const std::filesystem::path& preview_folder,
                                                         const OrderedTextMap& font_urls);

// The deck copied into the preview folder under its own name.
std::filesystem::path upload_presentations(const std::filesystem::path& deck, const _PreviewLogger& log,
                                           const std::filesystem::path& preview_folder);

}  // namespace qv::assets
