/*
 * Gives document readers the part names and parsed XML of a ZIP package, and turns failures to
 * open it or to read a part into OfficeDocumentError. The constructor either leaves an open
 * package or throws, so the other methods use package_ without a test. Each request for a part
 * parses it anew, and the caller owns the tree.
 */
#include "generation/documents/office_package.hpp"

#include "archive/zip_errors.hpp"
#include "archive/zip_package.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "core/settings/zip_limit_settings.hpp"
#include "generation/documents/office_document_error.hpp"

namespace qv::generation {

// Opening checks the declared sizes against the unpacking limits (a zip bomb is refused before
// anything is unpacked); every read is then held to them as it unpacks.
OfficePackage::OfficePackage(const std::filesystem::path& path) : file_name_(path.filename().string()) {
  try {
    package_ = std::make_unique<archive::ZipPackage>(path, core::settings::zip_limits());
  } catch (const archive::PackageRefused& e) {
    // Only a refusal passes its own reason on; other failures to open give the bare message.
    throw OfficeDocumentError("Could not parse " + file_name_ + ": " + e.what());
  } catch (const std::exception&) {
    throw OfficeDocumentError("Could not parse " + file_name_);
  }
}

// Defined here because the header only declares ZipPackage, and unique_ptr needs the full type to
// delete it.
OfficePackage::~OfficePackage() = default;

std::vector<std::string> OfficePackage::part_names() const {
  std::vector<std::string> names;
  for (const auto& entry : package_->entries()) names.push_back(entry.name);
  return names;
}

bool OfficePackage::has_part(std::string_view name) const { return package_->find(name) != nullptr; }

std::unique_ptr<pugi::xml_document> OfficePackage::xml_part(std::string_view name) const {
  std::optional<std::string> bytes;
  try {
    bytes = package_->read_if_present(name);
  } catch (const archive::PackageRefused& e) {
    throw OfficeDocumentError("Could not parse " + file_name_ + ": " + e.what());
  }
  if (!bytes) throw OfficeDocumentError("Could not read " + std::string(name));
  auto doc = assets::ooxml::parse_part(*bytes);
  if (!doc) throw OfficeDocumentError("Could not read " + std::string(name));
  return doc;
}

}  // namespace qv::generation
