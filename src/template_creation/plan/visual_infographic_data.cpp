/*
 * Declares how each infographic record is read and checked: every describe() registers its fields
 * with their limits and defaults, and adds an after hook where a rule spans several fields. The
 * literal "type" of the four data records is the tag by which VisualInfographicData picks its
 * shape. Item, node, position, span and row records are nested inside those four, so their own
 * rules apply to each entry of a list. A broken cross-field rule is reported by throwing
 * rec::ValueError.
 */
#include "template_creation/plan/visual_infographic_data.hpp"

namespace qv::template_creation {

namespace {

// Missing text has one form, null: min_length(1) turns away an empty string, so a reader of these
// fields has to test only for null and not for "" as well.
template <class T>
void describe_optional_text(rec::Describe<T>& d, const char* name, std::optional<std::string> T::*member) {
  d.field(name, member).min_length(1).default_null();
}

}  // namespace

void VisualInfographicItem::describe(rec::Describe<VisualInfographicItem>& d) {
  d.name("VisualInfographicItem").extra(rec::Extra::forbid);
  d.description("One visible item of a collection infographic.");
  d.field("icon", &VisualInfographicItem::icon).default_null();
  describe_optional_text(d, "heading", &VisualInfographicItem::heading);
  describe_optional_text(d, "description", &VisualInfographicItem::description);
  describe_optional_text(d, "focus", &VisualInfographicItem::focus);
  // Both ends of the range are allowed, so 0 and 100 are valid values.
  d.field("value", &VisualInfographicItem::value).ge(0).le(100).default_null();
  d.after([](VisualInfographicItem& item) {
    // The test asks whether each optional is set, not what it holds. An item with only value 0
    // therefore passes, while an item whose five fields are all null throws.
    if (!item.icon && !item.heading && !item.description && !item.focus && !item.value)
      throw rec::ValueError("infographic item must contain visible content");
  });
}

void VisualMetricInfographicData::describe(rec::Describe<VisualMetricInfographicData>& d) {
  d.name("VisualMetricInfographicData").extra(rec::Extra::forbid);
  d.description("A single measured value shown as a progress bar or a gauge.");
  d.field("type", &VisualMetricInfographicData::type).literal("metric");
  d.field("variant", &VisualMetricInfographicData::variant);
  d.field("min_value", &VisualMetricInfographicData::min_value);
  d.field("max_value", &VisualMetricInfographicData::max_value);
  d.field("value", &VisualMetricInfographicData::value);
  d.after([](VisualMetricInfographicData& m) {
    // The bounds are checked before the value, so a reversed range is reported as such: with min
    // 10, max 5 and value 7, the next check would also fail, but with a message that blames the
    // value. Equal bounds are refused too.
    if (!(m.max_value.value() > m.min_value.value()))
      throw rec::ValueError("max_value must be greater than min_value");
    // Both bounds belong to the range. With min 0 and max 50, a value of 50 passes and 51 throws.
    if (m.value.value() < m.min_value.value() || m.value.value() > m.max_value.value())
      throw rec::ValueError("metric value must fit its declared range");
  });
}

void VisualCollectionInfographicData::describe(rec::Describe<VisualCollectionInfographicData>& d) {
  d.name("VisualCollectionInfographicData").extra(rec::Extra::forbid);
  d.description("An ordered collection of items such as a timeline, process, funnel or framework.");
  d.field("type", &VisualCollectionInfographicData::type).literal("collection");
  d.field("variant", &VisualCollectionInfographicData::variant);
  // At least one item is needed, and the cap of 18 is the same for all variants.
  d.field("items", &VisualCollectionInfographicData::items).min_length(1).max_length(18);
  // The title, the labels and the center image may each be null whatever the variant is; no hook
  // here ties one of them to a certain variant.
  describe_optional_text(d, "title", &VisualCollectionInfographicData::title);
  describe_optional_text(d, "center_label", &VisualCollectionInfographicData::center_label);
  describe_optional_text(d, "center_image", &VisualCollectionInfographicData::center_image);
  describe_optional_text(d, "before_label", &VisualCollectionInfographicData::before_label);
  describe_optional_text(d, "after_label", &VisualCollectionInfographicData::after_label);
}

void VisualGraphInfographicNode::describe(rec::Describe<VisualGraphInfographicNode>& d) {
  d.name("VisualGraphInfographicNode").extra(rec::Extra::forbid);
  d.description("One node of a hierarchy, linked to its parent by id.");
  d.field("id", &VisualGraphInfographicNode::id).min_length(1).max_length(80);
  // The length limits equal those of id, so that any valid id can also be named as a parent.
  d.field("parent_id", &VisualGraphInfographicNode::parent_id).min_length(1).max_length(80).default_null();
  d.field("icon", &VisualGraphInfographicNode::icon).default_null();
  describe_optional_text(d, "heading", &VisualGraphInfographicNode::heading);
  describe_optional_text(d, "description", &VisualGraphInfographicNode::description);
}

void VisualGraphInfographicData::describe(rec::Describe<VisualGraphInfographicData>& d) {
  d.name("VisualGraphInfographicData").extra(rec::Extra::forbid);
  d.description("A hierarchy of nodes such as an org chart, decision tree or mind map.");
  d.field("type", &VisualGraphInfographicData::type).literal("graph");
  d.field("variant", &VisualGraphInfographicData::variant);
  // The nodes form one flat list, so the cap of 24 counts the nodes of all levels together, not
  // the children of one parent.
  d.field("items", &VisualGraphInfographicData::items).min_length(1).max_length(24);
}

void VisualMatrixPosition::describe(rec::Describe<VisualMatrixPosition>& d) {
  d.name("VisualMatrixPosition").extra(rec::Extra::forbid);
  d.description("A point on the column axis of a matrix: a column and an offset within it.");
  d.field("column", &VisualMatrixPosition::column).ge(0);
  // Offset is a share of the column, with both ends allowed. Column 2 with offset 0.5 lies halfway
  // through that column, and leaving the offset out means its beginning.
  d.field("offset", &VisualMatrixPosition::offset).ge(0).le(1).default_value(0);
}

void VisualMatrixSpan::describe(rec::Describe<VisualMatrixSpan>& d) {
  d.name("VisualMatrixSpan").extra(rec::Extra::forbid);
  d.description("A named bar of a gantt row from a start to an end position.");
  d.field("name", &VisualMatrixSpan::name).min_length(1);
  // Each end is a full VisualMatrixPosition, so the column and offset limits are applied to start
  // and end separately.
  d.field("start", &VisualMatrixSpan::start);
  d.field("end", &VisualMatrixSpan::end);
}

void VisualMatrixRow::describe(rec::Describe<VisualMatrixRow>& d) {
  d.name("VisualMatrixRow").extra(rec::Extra::forbid);
  d.description("One labelled row of a gantt matrix with its spans.");
  d.field("label", &VisualMatrixRow::label).min_length(1);
  // A row without spans is valid: a missing list becomes an empty one, so the row can consist of
  // its label alone.
  d.field("items", &VisualMatrixRow::items).default_value(Json::array());
}

void VisualMatrixItem::describe(rec::Describe<VisualMatrixItem>& d) {
  d.name("VisualMatrixItem").extra(rec::Extra::forbid);
  d.description("One cell group or option of a matrix infographic.");
  d.field("icon", &VisualMatrixItem::icon).default_null();
  describe_optional_text(d, "heading", &VisualMatrixItem::heading);
  describe_optional_text(d, "description", &VisualMatrixItem::description);
  describe_optional_text(d, "focus", &VisualMatrixItem::focus);
  // Null means that no values were given, whereas a list that is present must hold 1 to 8 entries.
  // The upper limit matches that of criteria in VisualMatrixInfographicData; change the two
  // together.
  d.field("values", &VisualMatrixItem::values).min_length(1).max_length(8).default_null();
}

void VisualMatrixInfographicData::describe(rec::Describe<VisualMatrixInfographicData>& d) {
  d.name("VisualMatrixInfographicData").extra(rec::Extra::forbid);
  d.description("A matrix infographic: a gantt chart, a risk or impact-effort matrix, or a comparison.");
  d.field("type", &VisualMatrixInfographicData::type).literal("matrix");
  d.field("variant", &VisualMatrixInfographicData::variant);
  // One record serves all four variants, so no content list is mandatory. Items falls back to an
  // empty list, while criteria, columns and rows fall back to null and must have at least one
  // entry once they are given. A gantt chart, for example, can carry columns and rows and leave
  // items out.
  d.field("items", &VisualMatrixInfographicData::items).max_length(18).default_value(Json::array());
  d.field("criteria", &VisualMatrixInfographicData::criteria).min_length(1).max_length(8).default_null();
  d.field("columns", &VisualMatrixInfographicData::columns).min_length(1).max_length(24).default_null();
  d.field("rows", &VisualMatrixInfographicData::rows).min_length(1).max_length(40).default_null();
  describe_optional_text(d, "center_label", &VisualMatrixInfographicData::center_label);
  describe_optional_text(d, "x_axis_label", &VisualMatrixInfographicData::x_axis_label);
  describe_optional_text(d, "y_axis_label", &VisualMatrixInfographicData::y_axis_label);
  describe_optional_text(d, "low_label", &VisualMatrixInfographicData::low_label);
  describe_optional_text(d, "high_label", &VisualMatrixInfographicData::high_label);
}

}  // namespace qv::template_creation
