/*
 * Tells the record layer which fields each request and answer of template creation has and which
 * rules they must meet. Each describe() registers fields with their defaults and bounds, and the
 * requests that allow two shapes add an after() step for rules that span several fields.
 * requested() and items() then turn either shape into one list, so handlers need not care which
 * was sent. These two do no checking of their own and rely on the record having passed the rules
 * first.
 */
#include "template_creation/creation/creation_records.hpp"

#include <set>

#include <nlohmann/json.hpp>

namespace qv::template_creation {

namespace {

// Shared by the two records with the same fields, so that their rules cannot drift apart. T must
// have a member of each name used here, or the code does not compile.
template <class T>
void describe_init_fields(records::Describe<T>& d) {
  d.field("pptx_url", &T::pptx_url)
      .min_length(1)
      .description(
          "Quorvalen-hosted PPTX URL returned as pptx_url by upload_template_assets. External client attachment IDs are "
          "not valid.");
  d.field("slide_image_urls", &T::slide_image_urls)
      .min_length(1)
      .description("Non-empty slide_image_urls returned by upload_template_assets; pass the array unchanged.");
  d.field("fonts", &T::fonts).default_value(Json::object()).check([](Json& fonts) {
    if (!fonts.is_object()) throw records::CustomError("dict_type", "Input should be a valid dictionary");
  });
  d.field("name", &T::name).default_null();
  d.field("description", &T::description).default_null();
  d.field("icon_type", &T::icon_type).default_value("bold");
}

}  // namespace

void InitTemplateRequest::describe(records::Describe<InitTemplateRequest>& d) {
  d.name("InitTemplateRequest");
  describe_init_fields(d);
}

void CreateTemplateRequest::describe(records::Describe<CreateTemplateRequest>& d) {
  d.name("CreateTemplateRequest");
  describe_init_fields(d);
}

std::vector<long long> CreateTemplateLayoutsRequest::requested() const {
  if (indices) return *indices;
  // The fallback to 0 is reached only when neither field is set, which the after() rules below
  // refuse.
  return {index.value_or(0)};
}

void CreateTemplateLayoutsRequest::describe(records::Describe<CreateTemplateLayoutsRequest>& d) {
  using R = CreateTemplateLayoutsRequest;
  d.name("CreateTemplateLayoutsRequest");
  d.field("template_id", &R::template_id);
  d.field("index", &R::index).default_null().ge(0);
  d.field("indices", &R::indices).default_null();
  d.also_accepted_as("template_id", "id");
  // Presence is tested, not value, so an index of 0 counts as given. Once the first two checks
  // pass, exactly one of the fields is set, and the remaining rules concern the list alone.
  d.after([](R& r) {
    if (!r.index && !r.indices) throw records::ValueError("Either index or indices is required");
    if (r.index && r.indices) throw records::ValueError("Use either index or indices, not both");
    if (!r.indices) return;
    if (r.indices->empty()) throw records::ValueError("At least one slide index is required");
    if (r.indices->size() > 10) throw records::ValueError("At most 10 slide layouts can be created at once");
    // The ge(0) bound above covers only the single index, so the list entries are checked here.
    for (long long i : *r.indices)
      if (i < 0) throw records::ValueError("Slide indices must be non-negative");
    // A set drops repeats: {2, 5, 2} leaves two entries against three and is refused.
    if (std::set<long long>(r.indices->begin(), r.indices->end()).size() != r.indices->size())
      throw records::ValueError("Slide indices must be unique");
  });
}

void CreatedTemplateSlideLayout::describe(records::Describe<CreatedTemplateSlideLayout>& d) {
  d.name("CreatedTemplateSlideLayout");
  d.field("index", &CreatedTemplateSlideLayout::index).ge(0);
  d.field("layout", &CreatedTemplateSlideLayout::layout);
}

void CreateTemplateLayoutsResponse::describe(records::Describe<CreateTemplateLayoutsResponse>& d) {
  d.name("CreateTemplateLayoutsResponse");
  d.field("layouts", &CreateTemplateLayoutsResponse::layouts);
}

void PatchTemplateSlideLayoutItem::describe(records::Describe<PatchTemplateSlideLayoutItem>& d) {
  d.name("PatchTemplateSlideLayoutItem");
  d.field("index", &PatchTemplateSlideLayoutItem::index).ge(0);
  d.field("layout", &PatchTemplateSlideLayoutItem::layout);
}

std::vector<PatchTemplateSlideLayoutItem> PatchTemplateSlideLayoutRequest::items() const {
  if (layouts) return *layouts;
  PatchTemplateSlideLayoutItem item;
  item.index = index.value_or(0);
  if (layout) item.layout = *layout;
  return {item};
}

void PatchTemplateSlideLayoutRequest::describe(records::Describe<PatchTemplateSlideLayoutRequest>& d) {
  using R = PatchTemplateSlideLayoutRequest;
  d.name("PatchTemplateSlideLayoutRequest");
  d.field("index", &R::index).default_null().ge(0);
  d.field("layout", &R::layout).default_null();
  d.field("layouts", &R::layouts).default_null();
  d.after([](R& r) {
    const bool single = r.index || r.layout;
    // The order of the checks decides the message: index 3 together with layouts is told to choose
    // one form, while index 3 alone is told that both fields are needed.
    if (single && r.layouts) throw records::ValueError("Use either a single layout or layouts, not both");
    if (single && (!r.index || !r.layout)) throw records::ValueError("Both index and layout are required");
    if (!single && !r.layouts) throw records::ValueError("Either a single layout or layouts is required");
    if (r.layouts) {
      if (r.layouts->empty()) throw records::ValueError("At least one layout is required");
      std::set<long long> seen;
      // Without this rule the later of two items for one slide would silently replace the earlier
      // one when they are merged by index.
      for (const auto& item : *r.layouts)
        if (!seen.insert(item.index).second) throw records::ValueError("Layout indices must be unique");
    }
  });
}

void GenerateTemplateBlocksRequest::describe(records::Describe<GenerateTemplateBlocksRequest>& d) {
  d.name("GenerateTemplateBlocksRequest");
  d.field("template_id", &GenerateTemplateBlocksRequest::template_id);
  d.also_accepted_as("template_id", "id");
}

}  // namespace qv::template_creation
