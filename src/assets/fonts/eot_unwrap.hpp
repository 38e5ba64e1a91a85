#pragma once
// Fonts embedded in PPTX decks (".fntdata", EOT-wrapped): libeot decodes a well-formed EOT,
// compressed and XOR-scrambled payloads included; for a wrapper it refuses, the sfnt data is found
// by the EOT header sizes or, failing that, by the first sfnt signature in the file.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::assets {

// True when `data` begins with one of "OTTO", "ttcf", 00 01 00 00 or "true".
bool starts_with_sfnt_signature(std::string_view data);

// The bytes of the wrapped font. Throws std::runtime_error when no font is found.
std::string extract_font_from_eot(const std::filesystem::path& path);

// Writes the unwrapped font unchanged as <output_dir>/<input stem>.ttf (.otf for CFF, .ttc for a
// collection) and returns that path. Throws std::runtime_error for a missing input.
std::filesystem::path convert_eot_to_ttf(const std::filesystem::path& input, const std::filesystem::path& output_dir);

}  // namespace qv::assets
