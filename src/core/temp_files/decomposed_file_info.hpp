#pragma once
// One uploaded document as the document routes return it.
#include <string>

#include "records/record.hpp"

namespace qv::core {

struct DecomposedFileInfo {
  std::string name;       // display name
  std::string file_path;  // the file, or its extracted text, in the temporary tree
  static void describe(records::Describe<DecomposedFileInfo>& d) {
    d.name("DecomposedFileInfo");
    d.field("name", &DecomposedFileInfo::name);
    d.field("file_path", &DecomposedFileInfo::file_path);
  }
};

}  // namespace qv::core
