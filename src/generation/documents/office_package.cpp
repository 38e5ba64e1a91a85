#include "generation/documents/office_package.hpp"

#include <zip.h>

#include <algorithm>

#include "assets/pptx/ooxml_xml.hpp"
#include "assets/pptx/zip_package.hpp"
#include "generation/documents/office_document_error.hpp"

namespace qv::generation {

namespace {

// A part larger than this is no text a document needs; a package claiming more is refused
// before anything is unpacked (a few kilobytes of deflate can claim gigabytes).
constexpr std::uint64_t kMaxPartBytes = 256ull << 20;
constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
// Text compresses well, but not a hundredfold once a part is past a megabyte.
constexpr std::uint64_t kMaxCompressionRatio = 100;
constexpr std::uint64_t kRatioCheckMinBytes = 1ull << 20;

std::uint64_t compressed_size(zip* archive, std::uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE)) return 0;
  return st.comp_size;
}

}  // namespace

OfficePackage::OfficePackage(const std::filesystem::path& path) : file_name_(path.filename().string()) {
  try {
    package_ = std::make_unique<assets::ZipPackage>(path);
  } catch (const std::exception&) {
    throw OfficeDocumentError("Could not parse " + file_name_);
  }
  std::uint64_t total = 0;
  for (const auto& entry : package_->entries()) {
    total += entry.size;
    const bool too_compressed = entry.size > kRatioCheckMinBytes &&
                                entry.size / std::max<std::uint64_t>(1, compressed_size(package_->handle(), entry.index)) >
                                    kMaxCompressionRatio;
    if (entry.size > kMaxPartBytes || total > kMaxPackageBytes || too_compressed)
      throw OfficeDocumentError("Could not parse " + file_name_ + ": its parts unpack to more than a document may hold");
  }
}

OfficePackage::~OfficePackage() = default;

std::vector<std::string> OfficePackage::part_names() const {
  std::vector<std::string> names;
  for (const auto& entry : package_->entries()) names.push_back(entry.name);
  return names;
}

bool OfficePackage::has_part(std::string_view name) const { return package_->find(name) != nullptr; }

std::unique_ptr<pugi::xml_document> OfficePackage::xml_part(std::string_view name) const {
  const auto bytes = package_->read_if_present(name);
  if (!bytes) throw OfficeDocumentError("Could not read " + std::string(name));
  auto doc = assets::ooxml::parse_part(*bytes);
  if (!doc) throw OfficeDocumentError("Could not read " + std::string(name));
  return doc;
}

}  // namespace qv::generation
