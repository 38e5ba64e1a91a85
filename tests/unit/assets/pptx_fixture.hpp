#pragma once
// Small PPTX packages written entry by entry for the deck tests.
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv::assets::test {

struct PackageEntry {
  std::string name;
  std::string bytes;
  bool stored = false;  // kept uncompressed
};

inline void write_package(const std::filesystem::path& path, const std::vector<PackageEntry>& entries) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) throw std::runtime_error("cannot create " + path.string());
  for (const auto& e : entries) {
    void* copy = std::malloc(e.bytes.size() + 1);
    std::memcpy(copy, e.bytes.data(), e.bytes.size());
    zip_source_t* src = zip_source_buffer(z, copy, e.bytes.size(), 1);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write " + path.string());
}

inline constexpr const char* NS_DECL =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

inline std::string rels(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& items) {
  std::string x = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& [id, rel] : items) {
    x += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         rel.first + "\" Target=\"" + rel.second + "\"/>";
  }
  return x + "</Relationships>";
}

// A text shape; `ph` is the inner text of a p:ph element's attributes ("" for none).
inline std::string shape(const std::string& body, const std::string& ph = "", bool placeholder = false,
                         bool hidden = false) {
  std::string nv = std::string("<p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"") + (hidden ? " hidden=\"1\"" : "") +
                   "/><p:cNvSpPr/><p:nvPr>" + (placeholder ? "<p:ph " + ph + "/>" : "") + "</p:nvPr></p:nvSpPr>";
  return "<p:sp>" + nv + "<p:spPr/><p:txBody><a:bodyPr/>" + body + "</p:txBody></p:sp>";
}

inline std::string part(const std::string& root, const std::string& inner) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "<" + root + " " + NS_DECL + ">" + inner + "</" +
         root + ">";
}

inline std::string tree(const std::string& shapes) {
  return "<p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
}

}  // namespace qv::assets::test
