#pragma once
// Whether an uploaded file is a usable presentation package.
#include <filesystem>
#include <string_view>

namespace qv::assets {

inline constexpr std::string_view INVALID_PPTX_UPLOAD_ERROR = "The uploaded PowerPoint file is corrupted or unsupported.";

// 400 INVALID_PPTX_UPLOAD_ERROR unless the file is a ZIP archive whose every entry reads back
// with a good checksum and that holds [Content_Types].xml, ppt/presentation.xml and a slide part.
void _validate_pptx_package(const std::filesystem::path& path);

}  // namespace qv::assets
