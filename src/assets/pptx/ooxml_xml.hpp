#pragma once
// Office Open XML parts as pugixml documents, matched by namespace URI (not by prefix, which a
// producer may choose freely), and the relationships of a part.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace qv::archive {
class ZipPackage;
}

namespace qv::assets {

namespace ooxml {

inline constexpr std::string_view NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view NS_PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Deepest nesting of nodes a part may have. Real parts stay far below it (a table in a text box
// in a group shape is some 30 levels); the readers walk trees recursively, and a part of a few
// kilobytes can nest a hundred thousand levels, which would exhaust any thread's stack.
inline constexpr std::size_t MAX_PART_DEPTH = 256;

// Parses a part. Whitespace-only text is kept (a text run of one blank is text) and attribute
// values are not rewritten, so an unchanged tree serialises to the same content; DTDs are never
// read and no entity but the predefined ones is expanded. Null when the part is not well-formed
// or nests deeper than MAX_PART_DEPTH (the parser itself does not recurse).
std::unique_ptr<pugi::xml_document> parse_part(std::string_view bytes);
// Whether the bytes parse as XML that nests deeper than MAX_PART_DEPTH: for checks that refuse a
// whole package for it, where a merely malformed part may be ignored.
bool nests_too_deep(std::string_view bytes);
// Whether no node below `root` lies deeper than max_depth levels; walks without recursion.
bool depth_within(const pugi::xml_node& root, std::size_t max_depth) noexcept;
// The node after `node` in document order inside the subtree of `root`, or null past its end;
// for walks that must not recurse.
pugi::xml_node next_in_subtree(const pugi::xml_node& node, const pugi::xml_node& root) noexcept;
// The part serialised as UTF-8 with an XML declaration (the part's own when it had one).
std::string serialise_part(const pugi::xml_document& doc);

std::string_view local_name(const pugi::xml_node& node) noexcept;
std::string_view prefix_of(const pugi::xml_node& node) noexcept;
// The namespace URI of an element, by the xmlns declarations in scope.
std::string_view namespace_of(const pugi::xml_node& node) noexcept;
bool is(const pugi::xml_node& node, std::string_view ns, std::string_view local) noexcept;

pugi::xml_node child(const pugi::xml_node& node, std::string_view ns, std::string_view local) noexcept;
std::vector<pugi::xml_node> children(const pugi::xml_node& node, std::string_view ns, std::string_view local);
// Every element below `node` (not itself) with that name, in document order.
std::vector<pugi::xml_node> descendants(const pugi::xml_node& node, std::string_view ns, std::string_view local);
// The first element with that name at any depth below `node`.
pugi::xml_node first_descendant(const pugi::xml_node& node, std::string_view ns, std::string_view local);
// An attribute in a namespace ("r:id"): matched by its prefix's URI.
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view ns, std::string_view local) noexcept;

// A new child element in the namespace of `like` (same prefix), placed first or last.
pugi::xml_node prepend_like(pugi::xml_node parent, const pugi::xml_node& like, std::string_view local);

// `target` joined to `folder` with "." and ".." steps removed, "/" as separator, no leading or
// trailing slash ("ppt" + "../x.xml" -> "x.xml"; a ".." above the root is dropped).
std::string join_normalised(std::string_view folder, std::string_view target);
// The package path of a relationship target of a part in `folder`: a target that starts with
// "/" counts from the package root, any other from the folder; normalised either way.
std::string resolve_relationship_target(std::string_view folder, std::string_view target);

struct Relationship {
  std::string target;  // the part's path inside the package ("ppt/slides/slide1.xml")
  std::string type;
};
// The relationships of a part in document order, from "<folder>/_rels/<name>.rels"; empty when
// missing or unreadable. Targets starting with "/" count from the package root.
std::vector<std::pair<std::string, Relationship>> ordered_relationships(const archive::ZipPackage& package, std::string_view part);
// Id -> relationship, from "<folder>/_rels/<name>.rels"; empty when missing or unreadable.
std::map<std::string, Relationship> part_relationships(const archive::ZipPackage& package, std::string_view part);
// The target of the first relationship (in document order) whose type contains `type_part`.
std::optional<std::string> first_related_part(const archive::ZipPackage& package, std::string_view part,
                                              std::string_view type_part);

}  // namespace ooxml
}  // namespace qv::assets
