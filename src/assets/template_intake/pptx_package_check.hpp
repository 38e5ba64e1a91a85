#pragma once
// Whether an uploaded file is a usable presentation package.
#include <filesystem>
#include <string_view>

#include "archive/zip_errors.hpp"

namespace qv::assets {

inline constexpr std::string_view INVALID_PPTX_UPLOAD_ERROR = "The uploaded PowerPoint file is corrupted or unsupported.";
// Followed by the refusal's reason and a full stop.
inline constexpr std::string_view REFUSED_PPTX_UPLOAD_ERROR = "The uploaded PowerPoint file was refused: ";

// 400 INVALID_PPTX_UPLOAD_ERROR unless the file is a ZIP archive whose every entry reads back
// with a good checksum and that holds [Content_Types].xml, ppt/presentation.xml and a slide part;
// 400 REFUSED_PPTX_UPLOAD_ERROR when it breaks the unpacking limits (a zip bomb) or names an
// entry outside itself.
void _validate_pptx_package(const std::filesystem::path& path);

// The 400 REFUSED_PPTX_UPLOAD_ERROR answer.
[[noreturn]] void refuse_pptx_upload(const archive::PackageRefused& refusal);

// Runs a step on a checked deck. A step that reads parts again and again (a layout per slide)
// may still pass the package's unpacking limit: that refuses the upload as the check would.
template <class Step>
auto refusing_zip_bombs(Step&& step) {
  try {
    return step();
  } catch (const archive::PackageRefused& refusal) {
    refuse_pptx_upload(refusal);
  }
}

}  // namespace qv::assets
