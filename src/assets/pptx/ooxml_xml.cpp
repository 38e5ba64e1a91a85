/*
 * Loads package parts into pugixml trees, finds nodes in them by namespace URI and turns
 * relationship targets into package paths. A caller parses bytes with parse_part, searches through
 * child, descendants and their kin, which rest on is() and the prefix lookup behind it, and may
 * write the tree back with serialise_part. The relationship functions build on the same parsing
 * and searching. Nodes and the string views taken from them point into the document, so it must
 * outlive them.
 */
#include "assets/pptx/ooxml_xml.hpp"

#include <sstream>

#include "archive/zip_package.hpp"

namespace qv::assets::ooxml {

namespace {

// parse_wconv_attribute, part of pugixml's default set, is left out so that tabs and line breaks
// in attribute values survive. Without the declaration, comment and instruction flags those nodes
// would be lost on saving.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata |
                                   pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;

// pugixml hands its output over in pieces, so each write appends.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Text and other nameless nodes give "", so the name tests simply fail on them.
std::string_view name_of(const pugi::xml_node& node) noexcept { return node.name(); }

}  // namespace

// Folder and target feed one stack of steps, so a ".." in the target removes a step of the folder:
// "ppt/slides" + "../media/a.png" gives "ppt/media/a.png".
std::string join_normalised(std::string_view folder, std::string_view target) {
  std::vector<std::string> parts;
  auto push_all = [&](std::string_view path) {
    std::size_t start = 0;
    // With no slash left, end is the size and start moves one past it, which ends the loop. A
    // trailing slash gives one last empty step, which is skipped.
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view step = path.substr(start, end - start);
      if (step == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!step.empty() && step != ".") {
        parts.emplace_back(step);
      }
      start = end + 1;
    }
  };
  push_all(folder);
  push_all(target);
  std::string joined;
  for (const auto& p : parts) {
    if (!joined.empty()) joined.push_back('/');
    joined += p;
  }
  return joined;
}

std::string resolve_relationship_target(std::string_view folder, std::string_view target) {
  if (!target.empty() && target.front() == '/') return join_normalised("", target.substr(1));
  return join_normalised(folder, target);
}

// Goes to the first child, else climbs until a node has a next sibling. The root test comes before
// the sibling test, so the walk cannot slip into the siblings of root.
pugi::xml_node next_in_subtree(const pugi::xml_node& node, const pugi::xml_node& root) noexcept {
  if (pugi::xml_node c = node.first_child()) return c;
  for (pugi::xml_node n = node; n && n != root; n = n.parent())
    if (pugi::xml_node s = n.next_sibling()) return s;
  return {};
}

// Counts levels while walking: up by one on entering a child, down on climbing, unchanged between
// siblings. From a document, <a><b><c/></b></a> reaches 3, so a max_depth of 2 fails at c. It
// stops at the first node that is too deep.
bool depth_within(const pugi::xml_node& root, std::size_t max_depth) noexcept {
  std::size_t depth = 0;  // of `node` below root
  pugi::xml_node node = root;
  while (true) {
    if (pugi::xml_node c = node.first_child()) {
      if (++depth > max_depth) return false;
      node = c;
      continue;
    }
    // Climbs out of finished branches; arriving back at root means that every node was visited.
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) return true;
    node = node.next_sibling();
  }
}

namespace {

// load_buffer works on its own copy, so the bytes may go away afterwards. Empty input gives null
// as well, since pugixml treats a document without an element as an error.
std::unique_ptr<pugi::xml_document> load(std::string_view bytes) {
  auto doc = std::make_unique<pugi::xml_document>();
  auto result = doc->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!result) return nullptr;
  return doc;
}

}  // namespace

std::unique_ptr<pugi::xml_document> parse_part(std::string_view bytes) {
  auto doc = load(bytes);
  if (!doc || !depth_within(*doc, MAX_PART_DEPTH)) return nullptr;
  return doc;
}

// Malformed bytes give false here, while parse_part answers null both for them and for excess
// depth.
bool nests_too_deep(std::string_view bytes) {
  auto doc = load(bytes);
  return doc && !depth_within(*doc, MAX_PART_DEPTH);
}

// format_raw adds no indentation or line breaks, which would otherwise become extra text in the
// part.
std::string serialise_part(const pugi::xml_document& doc) {
  StringWriter w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return std::move(w.out);
}

std::string_view local_name(const pugi::xml_node& node) noexcept {
  std::string_view n = name_of(node);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view prefix_of(const pugi::xml_node& node) noexcept {
  std::string_view n = name_of(node);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon);
}

namespace {

// Climbs from the node itself towards the document, so the nearest declaration wins, as XML
// scoping demands. An empty prefix looks for plain xmlns; "r" looks for "xmlns:r", 6 + 1
// characters long. An undeclared prefix gives "".
std::string_view uri_of_prefix(pugi::xml_node node, std::string_view prefix) noexcept {
  for (; node; node = node.parent()) {
    if (node.type() != pugi::node_element) continue;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      std::string_view an = a.name();
      if (prefix.empty() ? an == "xmlns" : (an.size() == prefix.size() + 6 && an.starts_with("xmlns:") && an.substr(6) == prefix))
        return a.value();
    }
  }
  return {};
}

}  // namespace

std::string_view namespace_of(const pugi::xml_node& node) noexcept { return uri_of_prefix(node, prefix_of(node)); }

// The local name is compared first because the namespace test may climb through all ancestors.
bool is(const pugi::xml_node& node, std::string_view ns, std::string_view local) noexcept {
  return node.type() == pugi::node_element && local_name(node) == local && namespace_of(node) == ns;
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view ns, std::string_view local) noexcept {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (is(c, ns, local)) return c;
  return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node& node, std::string_view ns, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (is(c, ns, local)) out.push_back(c);
  return out;
}

// The walk starts at the node after `node`, which keeps `node` itself out of the result.
std::vector<pugi::xml_node> descendants(const pugi::xml_node& node, std::string_view ns, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = next_in_subtree(node, node); c; c = next_in_subtree(c, node))
    if (is(c, ns, local)) out.push_back(c);
  return out;
}

pugi::xml_node first_descendant(const pugi::xml_node& node, std::string_view ns, std::string_view local) {
  for (pugi::xml_node c = next_in_subtree(node, node); c; c = next_in_subtree(c, node))
    if (is(c, ns, local)) return c;
  return {};
}

// An attribute without a prefix has no namespace in XML, even under a default xmlns, so it cannot
// match. The xmlns:… declarations are passed over too.
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view ns, std::string_view local) noexcept {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view an = a.name();
    auto colon = an.find(':');
    if (colon == std::string_view::npos || an.substr(colon + 1) != local) continue;
    std::string_view prefix = an.substr(0, colon);
    if (prefix != "xmlns" && uri_of_prefix(node, prefix) == ns) return a;
  }
  return {};
}

// Copies the prefix but adds no declaration, so at `parent` that prefix must stand for the same
// URI as at `like`.
pugi::xml_node prepend_like(pugi::xml_node parent, const pugi::xml_node& like, std::string_view local) {
  std::string name(prefix_of(like));
  if (!name.empty()) name.push_back(':');
  name += local;
  return parent.prepend_child(name.c_str());
}

// "ppt/slides/slide1.xml" reads "ppt/slides/_rels/slide1.xml.rels", and an empty part name reads
// "_rels/.rels", the relationships of the package itself. Entries without an Id, Type or Target
// are left out.
std::vector<std::pair<std::string, Relationship>> ordered_relationships(const archive::ZipPackage& package, std::string_view part) {
  std::vector<std::pair<std::string, Relationship>> rels;
  const auto slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  std::string rels_name = folder.empty() ? std::string() : std::string(folder) + "/";
  rels_name += "_rels/" + std::string(name) + ".rels";
  auto bytes = package.read_if_present(rels_name);
  if (!bytes) return rels;
  auto doc = parse_part(*bytes);
  if (!doc) return rels;
  for (const auto& r : descendants(*doc, NS_PACKAGE_RELS, "Relationship")) {
    std::string id = r.attribute("Id").value();
    std::string type = r.attribute("Type").value();
    std::string_view target = r.attribute("Target").value();
    if (id.empty() || type.empty() || target.empty()) continue;
    std::string path = resolve_relationship_target(folder, target);
    rels.emplace_back(std::move(id), Relationship{std::move(path), std::move(type)});
  }
  return rels;
}

// emplace keeps the first entry when an Id occurs twice. The map sorts by Id, so callers that need
// document order must use ordered_relationships.
std::map<std::string, Relationship> part_relationships(const archive::ZipPackage& package, std::string_view part) {
  std::map<std::string, Relationship> rels;
  for (auto& [id, rel] : ordered_relationships(package, part)) rels.emplace(std::move(id), std::move(rel));
  return rels;
}

// This is a substring test: "slide" would also match a slideLayout type, so `type_part` must be
// specific enough. The target can be moved out because the list is a temporary owned by this loop.
std::optional<std::string> first_related_part(const archive::ZipPackage& package, std::string_view part, std::string_view type_part) {
  for (auto& [id, rel] : ordered_relationships(package, part))
    if (rel.type.find(type_part) != std::string::npos) return std::move(rel.target);
  return std::nullopt;
}

}  // namespace qv::assets::ooxml
