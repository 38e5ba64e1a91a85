/*
 * Takes a deck and fonts sent as base64 in a JSON body and passes them to the shared intake as
 * uploaded files. The body object decodes the uploads, and each record's content field is used to
 * look up its decoded file. Text lengths are judged across the whole request first, then each
 * file's base64 and size, and a file is moved into place only after its own checks. The body
 * object owns the scratch folder, so it must stay alive until the intake call returns.
 */
#include "template_creation/library/mcp_template_upload.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "assets/template_intake/fonts_upload_and_preview.hpp"
#include "core/temp_files/encoded_upload_body.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "web/body_record.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::template_creation {

namespace fs = std::filesystem;

namespace {

bool ends_with_pptx(const std::string& name) {
  // Without this test name.size() - 5 would wrap around for a short name and substr would throw.
  // The comparison ignores ASCII case, so Deck.PPTX passes.
  if (name.size() < 5) return false;
  return util::utf8::ascii_lower(std::string_view(name).substr(name.size() - 5)) == ".pptx";
}

// The decoded bytes as an uploaded file named as the client named it (only its last
// component), moved into a folder of its own; the scratch folder of the body removes it.
web::UploadedFile place(const core::DecodedUpload& decoded, std::size_t position, const std::string& filename) {
  // The position keeps uploads with equal file names apart: the deck goes to upload-0 and the
  // first font to upload-1.
  const fs::path folder = decoded.path.parent_path() / ("upload-" + std::to_string(position));
  fs::create_directories(folder);
  web::UploadedFile file;
  // The client's name is kept as sent for the record, while the path on disk uses the sanitized
  // form.
  file.filename = filename;
  file.path = folder / core::TempFileService::sanitize_upload_filename(filename);
  // This moves the file, so decoded.path no longer exists afterwards and an upload can be placed
  // only once.
  fs::rename(decoded.path, file.path);
  file.size = decoded.bytes;
  file.keep = true;
  return file;
}

// Strict base64 within the limit, else the upload's 400 or 413.
const core::DecodedUpload& checked(const core::DecodedUpload* decoded, const McpEncodedUpload& upload,
                                   long long max_bytes) {
  // An upload that was not found gets the same 400 as undecodable text, and testing it first
  // protects the dereferences that follow.
  if (!decoded || !decoded->valid) throw web::HttpError(400, "Invalid base64 content for '" + upload.filename + "'");
  if (static_cast<long long>(decoded->bytes) > max_bytes)
    throw web::HttpError(413, "'" + upload.filename + "' exceeds the allowed upload size");
  return *decoded;
}

// A given name that is blank after trimming counts as absent; the file name without its extension
// then stands in, so Brand.ttf gives Brand.
std::string font_original_name(const McpEncodedUpload& font) {
  if (font.original_font_name) {
    std::string name = util::utf8::strip(*font.original_font_name);
    if (!name.empty()) return name;
  }
  return fs::path(font.filename).stem().string();
}

}  // namespace

McpTemplateUploadResponse upload_template_assets_for_mcp(const web::Request& http_request) {
  core::EncodedUploadBody encoded(http_request, static_cast<std::uint64_t>(MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES));
  const auto request = web::body_record_of<McpTemplateUploadRequest>(encoded.document());

  // The record's length rules, on the lengths counted while decoding.
  constexpr auto max_chars = static_cast<std::uint64_t>(MCP_TEMPLATE_UPLOAD_MAX_BASE64_CHARS);
  core::DecodedUpload* deck = encoded.upload(request.pptx.content_base64);
  // Lengths are judged before validity, so an overlong text is reported as too long even when its
  // base64 is also malformed.
  std::uint64_t characters = core::EncodedUploadBody::characters(deck);
  if (characters > max_chars) core::raise_text_too_long(Json::array({"pptx", "content_base64"}), max_chars);
  std::vector<core::DecodedUpload*> fonts;
  for (size_t i = 0; i < request.fonts.size(); ++i) {
    fonts.push_back(encoded.upload(request.fonts[i].content_base64));
    const std::uint64_t length = core::EncodedUploadBody::characters(fonts.back());
    if (length > max_chars) core::raise_text_too_long(Json::array({"fonts", i, "content_base64"}), max_chars);
    characters += length;
  }
  // Texts that each fit may still be too long together, so the sum of the deck and all fonts is
  // held to the same limit.
  if (characters > max_chars) core::raise_body_rule(encoded.document(), "Combined template upload exceeds 100 MiB");

  const auto& deck_bytes = checked(deck, request.pptx, MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES);
  if (!ends_with_pptx(request.pptx.filename)) throw web::HttpError(400, "The template file must be a PPTX");
  const web::UploadedFile pptx_file = place(deck_bytes, 0, request.pptx.filename);
  // Counts decoded bytes, unlike the character sum above. It starts with the deck, so each font is
  // measured against what the deck and the earlier fonts have left over.
  long long total = static_cast<long long>(deck_bytes.bytes);

  std::vector<web::UploadedFile> font_files;
  assets::FontNameList original_names;
  for (size_t i = 0; i < request.fonts.size(); ++i) {
    const auto& font = request.fonts[i];
    const auto& bytes = checked(fonts[i], font, MCP_TEMPLATE_UPLOAD_MAX_FONT_BYTES);
    total += static_cast<long long>(bytes.bytes);
    if (total > MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES) throw web::HttpError(413, "Combined template upload exceeds 100 MiB");
    font_files.push_back(place(bytes, i + 1, font.filename));
    // Pushed in step with font_files, so the name at an index belongs to the file at that index.
    original_names.push_back(font_original_name(font));
  }

  assets::FontsUploadAndSlidesPreviewRequest intake;
  intake.pptx_file = &pptx_file;
  // The intake keeps raw pointers to the files. They are taken only once font_files is complete,
  // because a growing vector may move its elements and leave earlier pointers dangling.
  for (const auto& f : font_files) intake.font_files.push_back(&f);
  intake.original_font_names = original_names;
  const auto result = assets::upload_fonts_and_slides_preview_handler(intake);

  McpTemplateUploadResponse out;
  out.pptx_url = result.modified_pptx_url;
  out.slide_image_urls = result.slide_image_urls;
  out.fonts = result.fonts;
  return out;
}

}  // namespace qv::template_creation
