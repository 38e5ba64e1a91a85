#pragma once
// Small PPTX packages written entry by entry for the deck tests.
#include <string>
#include <utility>
#include <vector>

#include "zip_writer.hpp"

namespace qv::assets::test {

using qv::test::PackageEntry;
using qv::test::write_package;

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
