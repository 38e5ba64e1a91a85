/*
 * Lists the JSON fields of the layout records and attaches the rules their lists must keep, such
 * as minimum lengths and unique ids. The two `_from_json` functions wrap a bare list in its owning
 * object before parsing, so both input shapes meet the same rules. The schema function starts from
 * the same field lists and adds length hints for a model.
 */
#include "slides/slide_layout.hpp"

#include <set>

namespace qv::slides {

namespace {

// Ids tie generated content and variants to their owners, so a repeat is refused outright.
template <class Item>
auto unique_ids(const char* message) {
  // The lambda keeps only the message pointer, so pass a literal or other text that outlives the
  // description. Ids are compared exactly, case included; an empty list passes.
  return [message](std::vector<Item>& items) {
    std::set<std::string, std::less<>> seen;
    for (const auto& item : items)
      if (!seen.insert(item.id).second) throw rec::ValueError(message);
  };
}

}  // namespace

void RawSlideLayout::describe(rec::Describe<RawSlideLayout>& d) {
  d.name("RawSlideLayout");
  d.field("id", &RawSlideLayout::id);
  d.field("description", &RawSlideLayout::description);
  // No minimum length here, unlike Component: a source slide without elements is accepted.
  d.field("elements", &RawSlideLayout::elements);
}

void RawSlideLayouts::describe(rec::Describe<RawSlideLayouts>& d) {
  d.name("RawSlideLayouts");
  d.field("layouts", &RawSlideLayouts::layouts);
}

void Component::describe(rec::Describe<Component>& d) {
  d.name("Component");
  d.field("id", &Component::id);
  d.field("description", &Component::description);
  d.field("position", &Component::position);
  d.field("elements", &Component::elements).min_length(1);
}

void SlideLayout::describe(rec::Describe<SlideLayout>& d) {
  d.name("SlideLayout");
  d.field("id", &SlideLayout::id);
  d.field("description", &SlideLayout::description);
  d.field("components", &SlideLayout::components)
      .check(unique_ids<Component>("component ids must be unique within a slide layout"));
  d.field("size_to_content", &SlideLayout::size_to_content).default_null().omit_when_null();
}

void SlideLayouts::describe(rec::Describe<SlideLayouts>& d) {
  d.name("SlideLayouts");
  // Component ids are checked per layout, so two layouts may use the same component id.
  d.field("layouts", &SlideLayouts::layouts).min_length(1).check(unique_ids<SlideLayout>("slide layout ids must be unique"));
}

void SimilarComponents::describe(rec::Describe<SimilarComponents>& d) {
  d.name("SimilarComponents").extra(rec::Extra::forbid);
  // A repeat makes the set smaller than the list: {3, 5, 3} gives 2 against 3 and is refused. No
  // upper bound is checked, since the record does not know how many components there are.
  d.field("indices", &SimilarComponents::indices).min_length(1).check([](std::vector<long long>& indices) {
    for (long long i : indices)
      if (i < 0) throw rec::ValueError("similar component indices must be non-negative");
    if (std::set<long long>(indices.begin(), indices.end()).size() != indices.size())
      throw rec::ValueError("similar component indices must be unique");
  });
}

void SimilarComponentsList::describe(rec::Describe<SimilarComponentsList>& d) {
  d.name("SimilarComponentsList").extra(rec::Extra::forbid);
  d.field("similar_components", &SimilarComponentsList::similar_components);
}

void MergedComponent::describe(rec::Describe<MergedComponent>& d) {
  d.name("MergedComponent");
  d.field("id", &MergedComponent::id);
  d.field("description", &MergedComponent::description);
  d.field("variants", &MergedComponent::variants).min_length(1);
}

void MergedComponents::describe(rec::Describe<MergedComponents>& d) {
  d.name("MergedComponents");
  d.field("components", &MergedComponents::components)
      .check(unique_ids<MergedComponent>("merged component ids must be unique"));
}

SlideLayouts slide_layouts_from_json(const Json& value) {
  // The inner pair starts with a string, so nlohmann builds an object with one key rather than a
  // nested list.
  if (value.is_array()) return rec::parse<SlideLayouts>(Json{{"layouts", value}});
  return rec::parse<SlideLayouts>(value);
}

MergedComponents merged_components_from_json(const Json& value) {
  if (value.is_array()) return rec::parse<MergedComponents>(Json{{"components", value}});
  return rec::parse<MergedComponents>(value);
}

Json slide_layout_llm_json_schema() {
  Json schema = rec::json_schema<SlideLayout>();
  auto hint = [](Json& record_schema) {
    Json& props = record_schema["properties"];
    props["id"]["minLength"] = 1;
    props["id"]["maxLength"] = 80;
    props["description"]["minLength"] = 10;
    props["description"]["maxLength"] = 300;
  };
  hint(schema);
  // The key must equal the name Component::describe gives. With another name, operator[] would
  // create a new entry and the hints would miss the real record.
  hint(schema["$defs"]["Component"]);
  return schema;
}

}  // namespace qv::slides
