/*
 * Groups file extensions and MIME types into families and derives from them the lists that callers
 * check uploads against. Each family and each joined list is a function-local static, built on
 * first use, so the lists can draw on each other without depending on start-up order. A type added
 * to a family reaches the joined lists by itself.
 */
#include "generation/documents/accepted_file_types.hpp"

#include <algorithm>
#include <filesystem>

#include "util/utf8.hpp"

namespace qv::generation {

namespace {

struct Family {
  std::vector<std::string> extensions;
  std::vector<std::string> mime_types;
};

const Family& pdf_family() {
  static const Family f{{".pdf"}, {"application/pdf"}};
  return f;
}
// "text/markdown" is accepted as a MIME type, while ".txt" is the only extension of this family.
const Family& text_family() {
  static const Family f{{".txt"}, {"text/plain", "text/markdown"}};
  return f;
}
const Family& word_family() {
  static const Family f{{".doc", ".docx", ".docm", ".odt", ".rtf"},
                        {"application/msword",
                         "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                         "application/vnd.ms-word.document.macroenabled.12", "application/vnd.oasis.opendocument.text",
                         "application/rtf", "text/rtf"}};
  return f;
}
const Family& presentation_family() {
  static const Family f{{".ppt", ".pptx", ".pptm", ".odp"},
                        {"application/vnd.ms-powerpoint",
                         "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                         "application/vnd.ms-powerpoint.presentation.macroenabled.12",
                         "application/vnd.oasis.opendocument.presentation"}};
  return f;
}
const Family& spreadsheet_family() {
  static const Family f{{".xls", ".xlsx", ".xlsm", ".ods", ".csv", ".tsv"},
                        {"application/vnd.ms-excel", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                         "application/vnd.ms-excel.sheet.macroenabled.12", "application/vnd.oasis.opendocument.spreadsheet",
                         "text/csv", "application/csv", "text/tab-separated-values", "text/tsv"}};
  return f;
}
const Family& image_family() {
  static const Family f{{".jpg", ".jpeg", ".png", ".gif", ".bmp", ".tiff", ".tif", ".webp"},
                        {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/tiff", "image/webp"}};
  return f;
}

void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Compares exactly, case and leading dot included.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Built once; the returned reference stays valid until the process ends its statics. The families
// are joined in the order word, presentation, spreadsheet.
const std::vector<std::string>& OFFICE_EXTENSIONS() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const Family* f : {&word_family(), &presentation_family(), &spreadsheet_family()}) append(out, f->extensions);
    return out;
  }();
  return list;
}

const std::vector<std::string>& IMAGE_EXTENSIONS() { return image_family().extensions; }

const std::vector<std::string>& UPLOAD_ACCEPTED_FILE_TYPES() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    // MIME types and extensions share one flat list. They cannot be mixed up, since extensions
    // start with a dot and MIME types contain a slash.
    for (const Family* f : {&pdf_family(), &text_family(), &word_family(), &presentation_family(),
                            &spreadsheet_family(), &image_family()})
      append(out, f->mime_types);
    append(out, pdf_family().extensions);
    append(out, text_family().extensions);
    append(out, OFFICE_EXTENSIONS());
    append(out, IMAGE_EXTENSIONS());
    return out;
  }();
  return list;
}

// Expects the form `lower_extension_of` gives: ".docx" matches, while "docx" and ".DOCX" do not.
bool is_office_extension(std::string_view lower_extension) { return contains(OFFICE_EXTENSIONS(), lower_extension); }
bool is_image_extension(std::string_view lower_extension) { return contains(IMAGE_EXTENSIONS(), lower_extension); }

// "Report.DOCX" gives ".docx" and "a.tar.gz" gives ".gz". A name that only starts with a dot, such
// as ".csv", has no extension and gives "".
std::string lower_extension_of(std::string_view path) {
  return util::utf8::ascii_lower(std::filesystem::path(path).extension().string());
}

}  // namespace qv::generation
