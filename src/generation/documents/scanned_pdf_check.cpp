/*
 * Samples the first pages of a PDF through poppler and adds up the trimmed characters of their
 * text layers. Reaching the threshold ends the sampling with false; failures to open or read the
 * file also give false.
 */
#include "generation/documents/scanned_pdf_check.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <mutex>

#include "util/utf8.hpp"

namespace qv::generation {

namespace {

// poppler writes its complaints about damaged files to stderr; the runner reports them.
void quiet_poppler() {
  // The error handler is global to poppler, so it is installed once even when several threads
  // call.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

bool _is_scanned_pdf(const std::filesystem::path& path) {
  quiet_poppler();
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc || doc->is_locked()) return false;
    const int pages = std::min(doc->pages(), SCANNED_PDF_SAMPLE_PAGES);
    std::size_t chars = 0;
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      const auto bytes = page->text().to_utf8();
      chars += util::utf8::code_point_count(util::utf8::strip(std::string_view(bytes.data(), bytes.size())));
      // Pages with 20 and 30 characters reach 50, so the remaining pages are not extracted.
      if (chars >= static_cast<std::size_t>(SCANNED_PDF_MIN_TEXT_CHARS)) return false;
    }
    return chars < static_cast<std::size_t>(SCANNED_PDF_MIN_TEXT_CHARS);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qv::generation
