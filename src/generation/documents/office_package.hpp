#pragma once
// An office document's ZIP package as the text readers see it: its part names and each part as
// an XML tree, with the reader's messages for a package or part that cannot be read.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv::archive {
class ZipPackage;
}

namespace qv::generation {

class OfficePackage {
 public:
  // OfficeDocumentError "Could not parse <file name>" when the file is no readable ZIP archive,
  // or a clear refusal when its parts would unpack to more than a document can hold.
  explicit OfficePackage(const std::filesystem::path& path);
  ~OfficePackage();
  OfficePackage(const OfficePackage&) = delete;
  OfficePackage& operator=(const OfficePackage&) = delete;

  std::vector<std::string> part_names() const;
  bool has_part(std::string_view name) const;
  // The part as XML; OfficeDocumentError "Could not read <part name>" when it is missing,
  // unreadable or not well-formed.
  std::unique_ptr<pugi::xml_document> xml_part(std::string_view name) const;

 private:
  std::string file_name_;
  std::unique_ptr<archive::ZipPackage> package_;
};

}  // namespace qv::generation
