/*
 * Extracts text from files in the owner's temporary folder, one string per file, in the order
 * given. The constructor fixes the paths and the OCR language; both public load methods then send
 * each path through load_one, which checks the file, picks a reader by extension and cleans the
 * result. PDFs, images and unrecognised types end in run_parser. Failures of the readers are
 * turned into HttpError on the way up, so that load_documents can pass them on and
 * load_each_document can store them.
 */
#include "generation/documents/documents_loader.hpp"

#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "core/temp_files/temp_file_service.hpp"
#include "generation/documents/accepted_file_types.hpp"
#include "generation/documents/darezovaz_error.hpp"
#include "generation/documents/document_content_check.hpp"
#include "generation/documents/extracted_text_cleaning.hpp"
#include "generation/documents/ocr_languages.hpp"
#include "generation/documents/office_document_text.hpp"
#include "generation/documents/scanned_pdf_check.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> resolve_paths(const std::vector<std::string>& paths) {
  return core::TEMP_FILE_SERVICE().resolve_existing_temp_paths(paths);
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // A failed open sets failbit and yields no bytes, so this test tells an unreadable file from an
  // empty one, which is returned as "".
  if (!in.eof() && in.fail()) throw web::HttpError(500, "Failed to parse document " + path.filename().string() + ": the file cannot be read");
  if (!util::utf8::is_valid(bytes)) {
    throw web::HttpError(500, "Failed to parse document " + path.filename().string() + ": the file is not UTF-8 text");
  }
  return bytes;
}

// A folder of its own for the PNG copies of one image, in the owner's temporary tree.
class ImageConvertFolder {
 public:
  ImageConvertFolder() {
    const fs::path base = core::TEMP_FILE_SERVICE().owner_directory();
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and path_ is taken from it only after the call.
    std::string pattern = (base / "image-convert-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw web::HttpError(500, "Could not create a folder for the image conversion");
    path_ = pattern;
  }
  ~ImageConvertFolder() {
    // The error code keeps a failed removal from throwing out of the destructor, which may be
    // running while an HttpError unwinds.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ImageConvertFolder(const ImageConvertFolder&) = delete;
  ImageConvertFolder& operator=(const ImageConvertFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

DocumentsLoader::DocumentsLoader(const std::vector<std::string>& file_paths,
                                 std::optional<std::string> presentation_language)
    : file_paths_(resolve_paths(file_paths)),
      ocr_language_(presentation_language_to_ocr_code(presentation_language)),
      parser_(DECOMPOSE_TIMEOUT_SECONDS) {}

std::string DocumentsLoader::run_parser(const fs::path& path, std::optional<int> dpi) const {
  try {
    return parser_.parse_to_markdown(path, true, ocr_language_, dpi);
  } catch (const DareZovazError& e) {
    // The log gets the full what(), the client only shown().
    spdlog::error("[DareZovaz] {} could not be read: {}", path.filename().string(), e.what());
    throw web::HttpError(500, "Failed to parse document " + path.filename().string() + ": " + e.shown());
  }
}

std::string DocumentsLoader::load_pdf(const fs::path& path) const {
  const bool scanned = _is_scanned_pdf(path);
  if (scanned) spdlog::info("[DareZovaz] {} looks scanned; rendering at {} dpi", path.filename().string(), OCR_RENDER_DPI);
  return run_parser(path, scanned ? std::optional<int>(OCR_RENDER_DPI) : std::nullopt);
}

std::string DocumentsLoader::load_image(const fs::path& path, const std::optional<fs::path>& temp_dir) const {
  // Declared at function scope because the PNG lies in this folder and must outlast run_parser; it
  // is removed on return or on a throw.
  std::optional<ImageConvertFolder> own;
  if (!temp_dir) own.emplace();
  fs::path png;
  try {
    png = converter_.convert_image_to_png(path, temp_dir ? *temp_dir : own->path());
  } catch (const DocumentConversionError& e) {
    throw web::HttpError(500, "Failed to parse document " + path.filename().string() + ": " + e.what());
  }
  return run_parser(png, OCR_RENDER_DPI);
}

std::string DocumentsLoader::load_one(const fs::path& path, const std::optional<fs::path>& temp_dir) const {
  std::error_code ec;
  // The constructor resolved this path earlier, but the file may have gone since; a failed lookup
  // also counts as not found.
  if (!fs::exists(path, ec)) throw web::HttpError(404, "File " + path.string() + " not found");
  const std::string extension = lower_extension_of(path.string());
  if (auto mismatch = document_content_mismatch(path, extension))
    throw web::HttpError(400, "Failed to parse document " + path.filename().string() + ": " + *mismatch);
  std::string text;
  if (extension == PDF_EXTENSION) {
    text = load_pdf(path);
  } else if (extension == TEXT_EXTENSION) {
    text = read_text_file(path);
  } else if (is_office_extension(extension)) {
    try {
      text = extract_office_document_text(path);
    } catch (const OfficeDocumentError& e) {
      throw web::HttpError(400, e.what());
    }
  } else if (is_image_extension(extension)) {
    text = load_image(path, temp_dir);
  } else {
    text = run_parser(path, std::nullopt);
  }
  // Applies to every branch, plain text included: a file holding
  // {"ok":true,"filePath":"a","text":"Hi"} yields Hi.
  return clean_extracted_document_text(text);
}

void DocumentsLoader::load_documents(const std::optional<fs::path>& temp_dir) {
  // Filled apart from documents_, so a throw midway leaves the earlier results untouched; on
  // success entry i belongs to file_paths_[i].
  std::vector<std::string> texts;
  texts.reserve(file_paths_.size());
  for (const auto& path : file_paths_) texts.push_back(load_one(path, temp_dir));
  documents_ = std::move(texts);
}

std::vector<DocumentsLoader::Outcome> DocumentsLoader::load_each_document(const std::optional<fs::path>& temp_dir) const {
  std::vector<Outcome> outcomes;
  for (const auto& path : file_paths_) {
    try {
      // load_one runs before anything is appended, so a throw adds just the failure below and
      // outcomes stay aligned with file_paths_.
      outcomes.emplace_back(load_one(path, temp_dir));
    } catch (const web::HttpError& e) {
      // Caught ahead of the general handler to keep its own status, such as 404 or 400, instead of
      // becoming a 500.
      outcomes.emplace_back(e);
    } catch (const std::exception& e) {
      outcomes.emplace_back(web::HttpError(500, "Failed to parse document " + path.filename().string() + ": " + e.what()));
    }
  }
  return outcomes;
}

}  // namespace qv::generation
