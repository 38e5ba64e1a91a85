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

// A deck of `slides` slides that all use one layout of about `layout_bytes`, each slide holding
// one paragraph of the given runs. A reader that walks each slide with its layout reads the
// layout once per slide: the package is small, but reading it costs slides x layout_bytes.
inline std::vector<PackageEntry> slides_sharing_one_layout(int slides, std::size_t layout_bytes, const std::string& runs) {
  std::string ids, slide_rels_list;
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> presentation_rels;
  for (int i = 1; i <= slides; ++i) {
    ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
    presentation_rels.push_back({"rId" + std::to_string(i), {"slide", "slides/slide" + std::to_string(i) + ".xml"}});
  }
  std::vector<PackageEntry> entries{
      {"[Content_Types].xml", "<Types/>"},
      {"ppt/presentation.xml", part("p:presentation", "<p:sldIdLst>" + ids + "</p:sldIdLst>")},
      {"ppt/_rels/presentation.xml.rels", rels(presentation_rels)},
      {"ppt/slideLayouts/slideLayout1.xml", part("p:sldLayout", "<!--" + std::string(layout_bytes, 'x') + "-->" + tree(""))},
  };
  for (int i = 1; i <= slides; ++i) {
    entries.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", part("p:sld", tree(shape("<a:p>" + runs + "</a:p>")))});
    entries.push_back({"ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels",
                       rels({{"rId1", {"slideLayout", "../slideLayouts/slideLayout1.xml"}}})});
  }
  return entries;
}

inline std::size_t unpacked_size(const std::vector<PackageEntry>& entries) {
  std::size_t n = 0;
  for (const auto& e : entries) n += e.bytes.size();
  return n;
}

}  // namespace qv::assets::test
