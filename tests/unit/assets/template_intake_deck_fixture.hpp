#pragma once
// Decks with many slides for the template intake tests: a presentation part with its slide
// list, one slide part per slide with its relationships part, a notes slide for the last slide,
// and a few parts that no slide list touches (stored uncompressed, to see that they stay so).
#include <optional>
#include <string>
#include <vector>

#include "pptx_fixture.hpp"

namespace qv::assets::test {

struct DeckShape {
  int slides = 1;
  std::optional<std::string> slide_size = R"(<p:sldSz cx="12192000" cy="6858000"/>)";
  bool slide_list = true;
  // The last slide's relationship names its part from the package root ("/ppt/slides/...").
  bool last_target_from_root = true;
  // The slide list names this relationship id for its last entry instead of its own.
  std::optional<std::string> last_slide_relationship = std::nullopt;
  // The last slide's relationship points at this target instead of its own part.
  std::optional<std::string> last_target = std::nullopt;
};

inline std::string slide_rel_id(int i) { return "rId" + std::to_string(100 + i); }
inline std::string slide_part(int i) { return "ppt/slides/slide" + std::to_string(i) + ".xml"; }
inline std::string slide_rels_part(int i) { return "ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels"; }
inline std::string notes_part(int i) { return "ppt/notesSlides/notesSlide" + std::to_string(i) + ".xml"; }

inline std::vector<PackageEntry> deck_entries(const DeckShape& deck) {
  const int n = deck.slides;
  std::string types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                      R"(<Default Extension="xml" ContentType="application/xml"/>)"
                      R"(<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>)";
  for (int i = 1; i <= n; ++i)
    types += "<Override PartName=\"/" + slide_part(i) +
             "\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
  types += "<Override PartName=\"/" + notes_part(n) +
           "\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml\"/>";
  types += "</Types>";

  std::string list;
  if (deck.slide_list) {
    list = "<p:sldIdLst>";
    for (int i = 1; i <= n; ++i) {
      const std::string id = (i == n && deck.last_slide_relationship) ? *deck.last_slide_relationship : slide_rel_id(i);
      list += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"" + id + "\"/>";
    }
    list += "</p:sldIdLst>";
  }
  const std::string presentation =
      part("p:presentation", "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>" +
                                 list + deck.slide_size.value_or("") + R"(<p:notesSz cx="6858000" cy="9144000"/>)");

  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> presentation_rels{
      {"rId1", {"slideMaster", "slideMasters/slideMaster1.xml"}}};
  for (int i = 1; i <= n; ++i) {
    std::string target = (i == n && deck.last_target_from_root) ? "/" + slide_part(i)
                                                                   : "slides/slide" + std::to_string(i) + ".xml";
    if (i == n && deck.last_target) target = *deck.last_target;
    presentation_rels.push_back({slide_rel_id(i), {"slide", target}});
  }

  std::vector<PackageEntry> entries{{"[Content_Types].xml", types},
                                    {"_rels/.rels", rels({{"rId1", {"officeDocument", "ppt/presentation.xml"}}})},
                                    {"docProps/app.xml", "<Properties><Slides>" + std::to_string(n) + "</Slides></Properties>", true},
                                    {"ppt/presentation.xml", presentation},
                                    {"ppt/_rels/presentation.xml.rels", rels(presentation_rels)},
                                    {"ppt/slideMasters/slideMaster1.xml", part("p:sldMaster", tree(""))}};
  for (int i = 1; i <= n; ++i) {
    entries.push_back({slide_part(i), part("p:sld", tree(shape("<a:p><a:r><a:t>Slide " + std::to_string(i) + "</a:t></a:r></a:p>")))});
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> slide_rels{
        {"rId1", {"slideLayout", "../slideLayouts/slideLayout1.xml"}}};
    if (i == n) slide_rels.push_back({"rId2", {"notesSlide", "../notesSlides/notesSlide" + std::to_string(i) + ".xml"}});
    entries.push_back({slide_rels_part(i), rels(slide_rels)});
  }
  entries.push_back({notes_part(n), part("p:notes", tree(""))});
  entries.push_back({"ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n fake image", 20), true});
  return entries;
}

}  // namespace qv::assets::test
