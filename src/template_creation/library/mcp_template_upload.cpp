#include "template_creation/library/mcp_template_upload.hpp"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "assets/template_intake/fonts_upload_and_preview.hpp"
#include "core/temp_files/temp_file_service.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::template_creation {

namespace fs = std::filesystem;

namespace {

bool ends_with_pptx(const std::string& name) {
  if (name.size() < 5) return false;
  return util::utf8::ascii_lower(std::string_view(name).substr(name.size() - 5)) == ".pptx";
}

// A temporary folder of the owner that goes away with the request.
class UploadFolder {
 public:
  UploadFolder() : path_(core::TEMP_FILE_SERVICE().create_temp_dir()) {}
  ~UploadFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  UploadFolder(const UploadFolder&) = delete;
  UploadFolder& operator=(const UploadFolder&) = delete;

  // The bytes as an uploaded file named as the client named it (only its last component).
  web::UploadedFile write(size_t position, const std::string& filename, const std::string& bytes) const {
    const fs::path folder = path_ / std::to_string(position);
    fs::create_directories(folder);
    web::UploadedFile file;
    file.filename = filename;
    file.path = folder / core::TempFileService::sanitize_upload_filename(filename);
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("could not write the decoded upload");
    file.size = bytes.size();
    file.keep = true;  // the folder removes it
    return file;
  }

 private:
  fs::path path_;
};

std::string font_original_name(const McpEncodedUpload& font) {
  if (font.original_font_name) {
    std::string name = util::utf8::strip(*font.original_font_name);
    if (!name.empty()) return name;
  }
  return fs::path(font.filename).stem().string();
}

}  // namespace

std::string _decode_mcp_upload(const McpEncodedUpload& upload, long long max_bytes) {
  const std::string& text = upload.content_base64;
  // Padded input only: a length that is no multiple of four has lost its padding.
  std::optional<std::string> bytes;
  if (text.size() % 4 == 0) bytes = util::crypto::base64_decode(text);
  if (!bytes) throw web::HttpError(400, "Invalid base64 content for '" + upload.filename + "'");
  if (static_cast<long long>(bytes->size()) > max_bytes)
    throw web::HttpError(413, "'" + upload.filename + "' exceeds the allowed upload size");
  return std::move(*bytes);
}

McpTemplateUploadResponse upload_template_assets_for_mcp(const McpTemplateUploadRequest& request) {
  std::string deck = _decode_mcp_upload(request.pptx, MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES);
  if (!ends_with_pptx(request.pptx.filename)) throw web::HttpError(400, "The template file must be a PPTX");

  UploadFolder folder;
  const web::UploadedFile pptx_file = folder.write(0, request.pptx.filename, deck);
  long long total = static_cast<long long>(deck.size());
  deck.clear();
  deck.shrink_to_fit();

  std::vector<web::UploadedFile> font_files;
  assets::FontNameList original_names;
  for (size_t i = 0; i < request.fonts.size(); ++i) {
    const auto& font = request.fonts[i];
    const std::string bytes = _decode_mcp_upload(font, MCP_TEMPLATE_UPLOAD_MAX_FONT_BYTES);
    total += static_cast<long long>(bytes.size());
    if (total > MCP_TEMPLATE_UPLOAD_MAX_TOTAL_BYTES) throw web::HttpError(413, "Combined template upload exceeds 100 MiB");
    font_files.push_back(folder.write(i + 1, font.filename, bytes));
    original_names.push_back(font_original_name(font));
  }

  assets::FontsUploadAndSlidesPreviewRequest intake;
  intake.pptx_file = &pptx_file;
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
