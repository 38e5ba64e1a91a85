/*
 * Chooses by extension how an office file is read and returns its text. Delimited and RTF files
 * are loaded whole, packages go through OfficePackage to the reader for their format, and legacy
 * binary files are first converted in a temporary folder and then read as the package they became.
 * The extension alone picks the branch; the content is not examined to choose another.
 */
#include "generation/documents/office_document_text.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "generation/documents/accepted_file_types.hpp"
#include "generation/documents/darezovaz_output.hpp"
#include "generation/documents/legacy_office_conversion.hpp"
#include "generation/documents/office_package.hpp"
#include "generation/documents/office_text_readers.hpp"
#include "generation/documents/rtf_text.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OfficeDocumentError("Could not parse " + path.filename().string());
  // Stream buffer iterators copy the raw bytes; ordinary stream iterators would skip white space.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string legacy_refusal(std::string_view extension) {
  return std::string(extension) +
         " files require an external office conversion engine; save the document in a modern OOXML or OpenDocument "
         "format first";
}

// A private folder for one conversion, removed with everything LibreOffice left in it.
class ConversionFolder {
 public:
  ConversionFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real folder name.
    std::string pattern = (base / "office-convert-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw OfficeDocumentError("Could not create a folder for the conversion");
    path_ = pattern;
  }
  // The error code form keeps a failed removal from throwing out of a destructor.
  ~ConversionFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still used it.
  ConversionFolder(const ConversionFolder&) = delete;
  ConversionFolder& operator=(const ConversionFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string package_text(const fs::path& path, std::string_view extension) {
  // The temporary package lives until the reader has returned, and the text comes back as a string
  // of its own.
  if (extension == ".docx" || extension == ".docm") return docx_text(OfficePackage(path));
  if (extension == ".pptx" || extension == ".pptm") return pptx_text(OfficePackage(path));
  if (extension == ".xlsx" || extension == ".xlsm") return xlsx_text(OfficePackage(path));
  if (extension == ".odt" || extension == ".odp" || extension == ".ods") return odf_text(OfficePackage(path));
  throw OfficeDocumentError("Unsupported office document format: " + std::string(extension));
}

std::string legacy_text(const fs::path& path, std::string_view extension) {
  const auto converter = find_office_converter();
  if (!converter) throw OfficeDocumentError(legacy_refusal(extension));
  // Only .doc, .ppt and .xls are sent here, so the last case stands for .xls.
  const std::string_view target = extension == ".doc" ? "docx" : extension == ".ppt" ? "pptx" : "xlsx";
  // Declared before the conversion so that it outlives the reading of the result, and is removed
  // on a throw as well.
  ConversionFolder folder;
  const fs::path converted = convert_legacy_office_document(*converter, path, folder.path(), target);
  try {
    return package_text(converted, "." + std::string(target));
  } catch (const OfficeDocumentError&) {
    // The inner message would name "document.docx", a file the user never sent, so it is replaced
    // by one with the original name. Errors from the conversion itself lie outside the try and
    // keep their text.
    throw OfficeDocumentError("Could not parse " + path.filename().string());
  }
}

}  // namespace

std::string extract_office_document_text(const fs::path& path) {
  const std::string extension = lower_extension_of(path.string());
  if (extension == ".csv" || extension == ".tsv") return decode_utf8_replacing(read_file(path));
  if (extension == ".rtf") return rtf_text(read_file(path), path.filename().string());
  if (extension == ".doc" || extension == ".ppt" || extension == ".xls") return legacy_text(path, extension);
  // Unknown extensions also arrive here and are refused at the end of package_text.
  return package_text(path, extension);
}

}  // namespace qv::generation
