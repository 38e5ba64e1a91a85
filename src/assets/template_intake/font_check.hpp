#pragma once
// The deck font check: which families and variants a deck's visible text uses and whether a
// font file is at hand for each (embedded in the deck, in the packaged catalog, or in the font
// library). Blocking; stores nothing but what the font library lookup records.
#include <cstdint>
#include <string_view>

#include "assets/template_intake/font_check_records.hpp"

namespace qv::web {
struct UploadedFile;
}

namespace qv::assets {

inline constexpr std::uint64_t MAX_FONT_CHECK_UPLOAD_SIZE_BYTES = 104857600;  // 100 MiB
inline constexpr std::string_view FONT_CHECK_UPLOAD_SIZE_ERROR = "File size must be less than 100MB.";

FontCheckResponse check_fonts_in_pptx_handler(const web::UploadedFile& pptx_file);

// 400 "Invalid file type. Expected PPTX file" unless the name ends in ".pptx" (any case).
void require_pptx_file_name(std::string_view file_name);

}  // namespace qv::assets
