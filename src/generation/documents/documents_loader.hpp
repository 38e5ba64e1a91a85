#pragma once
// Turns uploaded source documents (already in the owner's temporary folder) into one plain text
// per file for the model: office files, CSV/TSV and text by their readers, PDFs, images and
// anything else through the document-extraction runner (images first made PNG, scanned PDFs
// rendered finer), and the runner's JSON wrappers cleaned off.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "generation/documents/darezovaz_service.hpp"
#include "generation/documents/image_conversion.hpp"

namespace qv::web {
struct HttpError;
}

namespace qv::generation {

inline constexpr int DECOMPOSE_TIMEOUT_SECONDS = 600;
// Scanned pages and images are rendered finer than text pages for OCR.
inline constexpr int OCR_RENDER_DPI = 300;

class DocumentsLoader {
 public:
  // Resolves every path inside the owner's temporary folder at once: 400 "Invalid file path",
  // 400 "File path must stay within the temp directory", 404 "File not found" (HttpError).
  DocumentsLoader(const std::vector<std::string>& file_paths, std::optional<std::string> presentation_language);

  // Extracts every file in order and replaces documents() only when all succeeded; the first
  // failure ends the call as an HttpError: 404 "File <path> not found" for a file gone since,
  // 400 with the office reader's message, 500 "Failed to parse document <name>: <error>" for the
  // runner and image conversion. PNG copies of images go to `temp_dir` (none: a folder of their
  // own, removed afterwards). Blocking: callers run it on a worker thread.
  void load_documents(const std::optional<std::filesystem::path>& temp_dir = std::nullopt);

  // Each file's text or its failure, in order; one failing file does not stop the others (for
  // readers that report errors per file).
  using Outcome = std::variant<std::string, web::HttpError>;
  std::vector<Outcome> load_each_document(const std::optional<std::filesystem::path>& temp_dir = std::nullopt) const;

  const std::vector<std::string>& documents() const noexcept { return documents_; }
  const std::vector<std::filesystem::path>& file_paths() const noexcept { return file_paths_; }
  const std::string& ocr_language() const noexcept { return ocr_language_; }

 private:
  std::string load_one(const std::filesystem::path& path, const std::optional<std::filesystem::path>& temp_dir) const;
  std::string load_pdf(const std::filesystem::path& path) const;
  std::string load_image(const std::filesystem::path& path, const std::optional<std::filesystem::path>& temp_dir) const;
  std::string run_parser(const std::filesystem::path& path, std::optional<int> dpi) const;

  std::vector<std::filesystem::path> file_paths_;
  std::string ocr_language_;
  DareZovazService parser_;
  DocumentConversionService converter_;
  std::vector<std::string> documents_;
};

}  // namespace qv::generation
