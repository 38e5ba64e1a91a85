/*
 * Shortens a deck by editing three XML parts in memory (the presentation, its relationships and
 * the content types) and writing a package copy that swaps them in and leaves out the removed
 * slides' entries. The path runs from slide list to relationship id, from there to the target, and
 * from the target to the part name that selects entries and overrides. The source package stays
 * open until the copy is written, because the copy reads the unchanged entries from it.
 */
#include "assets/template_intake/pptx_slide_trim.hpp"

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "archive/zip_package.hpp"
#include "archive/zip_package_copy.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "core/settings/zip_limit_settings.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PRESENTATION_PART = "ppt/presentation.xml";
constexpr std::string_view PRESENTATION_RELS_PART = "ppt/_rels/presentation.xml.rels";
constexpr std::string_view CONTENT_TYPES_PART = "[Content_Types].xml";
// Relationship targets of the presentation part count from its folder.
constexpr std::string_view PRESENTATION_FOLDER = "ppt";

// The entry is not owned: it comes from the package and must not outlive it. Its index later tells
// the copy which entry the edited document replaces.
struct ParsedPart {
  const archive::ZipEntry* entry = nullptr;
  std::unique_ptr<pugi::xml_document> doc;
};

// An absent or malformed part throws, which the trimming below turns into its HTTP 400.
ParsedPart parse_entry(const archive::ZipPackage& package, std::string_view name) {
  const archive::ZipEntry* entry = package.find(name);
  if (!entry) throw std::runtime_error("missing part " + std::string(name));
  auto doc = ooxml::parse_part(package.read(*entry));
  if (!doc) throw std::runtime_error("malformed XML in " + std::string(name));
  return {entry, std::move(doc)};
}

// "<folder>/_rels/<name>.rels", the relationships part of a part.
std::string relationships_part_of(std::string_view part) {
  // For example "ppt/slides/slide7.xml" gives "ppt/slides/_rels/slide7.xml.rels".
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// Looked up by namespace, because a slide list item also has a plain "id" attribute, which is a
// number of its own and names no relationship.
std::string relationship_id_of(const pugi::xml_node& slide_id) {
  return ooxml::attribute(slide_id, ooxml::NS_R, "id").value();
}

}  // namespace

fs::path _trim_pptx_to_max_slides(const fs::path& deck, int cap, const fs::path& working_dir,
                                  const _PreviewLogger& logger) {
  try {
    archive::ZipPackage package(deck, core::settings::zip_limits());
    ParsedPart presentation = parse_entry(package, PRESENTATION_PART);
    ParsedPart relationships = parse_entry(package, PRESENTATION_RELS_PART);

    pugi::xml_node slide_list = ooxml::child(presentation.doc->document_element(), ooxml::NS_P, "sldIdLst");
    if (!slide_list) throw std::runtime_error("the presentation has no slide list");
    const std::vector<pugi::xml_node> slide_ids = ooxml::children(slide_list, ooxml::NS_P, "sldId");
    // A negative cap counts as 0. Cast directly it would become a huge number, and no deck would
    // ever be trimmed.
    const std::size_t keep = cap > 0 ? static_cast<std::size_t>(cap) : 0;
    if (slide_ids.size() <= keep) return deck;

    // A relationship that a kept slide also names must stay, or the kept slide would lose its part.
    std::set<std::string> kept_ids;
    // The early return above guarantees that keep is below the number of slides, so the index
    // stays in range.
    for (std::size_t i = 0; i < keep; ++i) kept_ids.insert(relationship_id_of(slide_ids[i]));

    pugi::xml_node rels_root = relationships.doc->document_element();
    std::set<std::string> removed_slides;
    // The handles were collected beforehand, so taking nodes out of the list does not disturb this
    // loop.
    for (std::size_t i = keep; i < slide_ids.size(); ++i) {
      // Copied before the next line destroys the node that holds the text.
      const std::string id = relationship_id_of(slide_ids[i]);
      slide_list.remove_child(slide_ids[i]);
      if (kept_ids.contains(id)) continue;
      for (const pugi::xml_node& rel : ooxml::children(rels_root, ooxml::NS_PACKAGE_RELS, "Relationship")) {
        if (id != rel.attribute("Id").value()) continue;
        // Also a copy, because removing the relationship frees its attributes. The break then
        // leaves the loop before the dead handle is used again.
        const std::string target = rel.attribute("Target").value();
        rels_root.remove_child(rel);
        // With the folder "ppt", the target "slides/slide7.xml" becomes "ppt/slides/slide7.xml",
        // the form in which entries are named.
        if (!target.empty()) removed_slides.insert(ooxml::resolve_relationship_target(PRESENTATION_FOLDER, target));
        break;
      }
    }
    // Nor may a part go that a remaining relationship still points at.
    for (const pugi::xml_node& rel : ooxml::children(rels_root, ooxml::NS_PACKAGE_RELS, "Relationship")) {
      const std::string_view target = rel.attribute("Target").value();
      if (!target.empty()) removed_slides.erase(ooxml::resolve_relationship_target(PRESENTATION_FOLDER, target));
    }

    std::set<std::string> removed_entries;
    std::set<std::string> removed_part_names;
    for (const std::string& slide : removed_slides) {
      removed_entries.insert(slide);
      removed_entries.insert(relationships_part_of(slide));
      // Content-type overrides write part names with a leading slash, which entry names lack,
      // hence a second set.
      removed_part_names.insert("/" + slide);
    }

    ParsedPart content_types = parse_entry(package, CONTENT_TYPES_PART);
    pugi::xml_node types_root = content_types.doc->document_element();
    // Collected first and removed afterwards: removing the current node inside the loop would
    // leave next_sibling() working on a destroyed node.
    std::vector<pugi::xml_node> overrides_to_remove;
    for (pugi::xml_node c = types_root.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const pugi::xml_attribute part_name = c.attribute("PartName");
      if (part_name && removed_part_names.contains(part_name.value())) overrides_to_remove.push_back(c);
    }
    for (const pugi::xml_node& c : overrides_to_remove) types_root.remove_child(c);

    // Serialised only here, once all three documents have had their edits, and keyed by entry
    // index so that the copy can put each text in the old entry's place.
    std::map<std::uint64_t, std::string> replaced{
        {presentation.entry->index, ooxml::serialise_part(*presentation.doc)},
        {relationships.entry->index, ooxml::serialise_part(*relationships.doc)},
        {content_types.entry->index, ooxml::serialise_part(*content_types.doc)},
    };
    // Names are matched against what the package really holds, so a slide without a relationships
    // part needs no special case.
    std::set<std::uint64_t> omitted;
    for (const archive::ZipEntry& entry : package.entries())
      if (removed_entries.contains(entry.name)) omitted.insert(entry.index);

    const fs::path output = working_dir / (deck.stem().string() + "-first-" + std::to_string(cap) + ".pptx");
    archive::write_package_copy(package, output, replaced, omitted);
    logger.info("Trimmed PPTX from " + std::to_string(slide_ids.size()) + " to " + std::to_string(cap) +
                " slides for template preview");
    return output;
  } catch (const archive::PackageRefused&) {
    throw;  // answered by the intake with its own text
  } catch (const std::exception&) {
    throw web::HttpError(400, std::string(PPTX_TRIM_FAILED_ERROR));
  }
}

}  // namespace qv::assets
