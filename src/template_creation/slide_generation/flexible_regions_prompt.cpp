/*
 * Holds the instructions with which the model is asked for a FlexibleSlidePlan, once as structured
 * sections and once rendered to the text that is sent. generate_slide_layout sends that text as
 * the system message of the flexible-region pass, together with the slide image and the payload
 * from flexible_generation_payload. The answer is then checked by validate_flexible_plan, so the
 * wording here and the rules there have to change together. Both functions build their value on
 * the first call and return the same object afterwards.
 */
#include "template_creation/slide_generation/slide_generation_prompts.hpp"

namespace qv::template_creation {

// The tree rules mirror what validate_flexible_plan enforces: a known component_id, sorted leaves,
// no cycles, no shared or orphan flows, and every component index used exactly once. Loosening one
// of them here alone leads to answers that the validator rejects. The geometry rules weigh less,
// because a row, column or grid that the measurements do not confirm is turned into a group and
// the plan still stands. That validator does not look at the naming rules or at the choice between
// a fixed and a repeated item, so for those the wording carries the weight.
const SectionedPrompt& generate_flexible_regions_prompt() {
  // Neighbouring string literals are joined by the language, and many rules are split that way
  // over two or three source lines. A comma ends a rule, so a dropped comma silently merges two
  // rules into one. The space before a break belongs to the text: without it, "within each " and
  // "component." would read "eachcomponent.". The key names in the rules must match the JSON on
  // both sides: semantic_manifest is written by flexible_generation_payload, while component_id,
  // root_flow_id, indices and flow_id belong to the plan that the model returns.
  static const SectionedPrompt prompt{
      "Identify fixed flow groups and repeatable regions in the semantic slide manifest.",
      {
          {"Steps:",
           true,
           {
               "Compare geometry, visual structure, semantic relationships, and editable-field hierarchy within each "
               "component.",
               "Skip components that cannot be confidently partitioned into two visual units.",
               "Build each remaining component bottom-up from ordered source-index leaves into the smallest valid "
               "rooted flow tree.",
               "Mechanically verify every tree against the validation rules.",
               "Return one complete FlexibleSlidePlan JSON object.",
           }},
          {"Output and Tree Rules:",
           false,
           {
               "Return a FlexibleSlidePlan JSON object only.",
               "Return an empty regions list when the slide has no meaningful fixed flow group or repeatable region.",
               "Copy component_id verbatim from semantic_manifest.components[].id and use only input source indices.",
               "root_flow_id names one declared flow, and every other flow is reachable from it exactly once.",
               "Every item returns both keys and exactly one reference: indices with flow_id=null, or flow_id with "
               "indices=null.",
               "Every flow needs at least two items; one item is invalid even when it holds several indices.",
               "Never wrap all component indices in one leaf merely to create a region; omit the component instead.",
               "Collapse one-child helper flows, and omit the region if its root still has one item.",
               "The root uses every component index once, with no cycles, shared flows, omissions, additions, or "
               "orphan flows.",
               "Sort each leaf's indices by source order without duplicates; flow nodes may arrange leaves by "
               "geometry.",
           }},
          {"Composition Rules:",
           false,
           {
               "Use fixed flows for semantically bound but different items whose spacing or alignment must survive "
               "content changes.",
               "An aligned title, subtitle, or badge and its description form one fixed column.",
               "Fixed-column height is reserved for text capacity; flex cannot fix an undersized title or subtitle.",
               "Nest a badge or label background that overlaps its text with that text in a group used as one item.",
               "A shared footer is one outer row of nested rows for its label/value pairs.",
               "Use one source index per leaf unless the indices form one inseparable unit.",
               "A group needs at least two children.",
               "Overlapping elements stay in separate leaves unless they are inseparable, in which case they form a "
               "fixed leaf rather than a one-child group.",
               "Items of one visible collection with identical editable-field names, types, and hierarchy are "
               "repeated; differing decorative layers, highlight surfaces, rings, or local frames do not make them "
               "different.",
               "Detect schema outliers with extra editable fields and keep them fixed.",
               "The matching items stay repeated inside a wrapper of mode group even when aligned; this overrides row, "
               "column, and grid.",
               "Example: of four cards in a row, card two has a different schema and stays its own fixed component; "
               "cards one, three, and four form one repeated group wrapper. Reflowing that subset could collide with "
               "the fixed card.",
               "Each repeatable item includes its card surface, local connector, icon frame, marker or node, and "
               "editable content.",
               "Rows of a native table-like layout kept by the visual pass become repeated items only when every row "
               "has a complete, non-overlapping element set with the same editable-field hierarchy.",
               "Each such row owns its cell content, backgrounds, and separable border.",
               "An inter-row divider goes consistently to one adjacent row, preferably the upcoming one.",
               "An existing or replaced table is one atomic item whose internals and cell-contained elements are never "
               "split out.",
               "Rows that share an inseparable grid, border, or image stay fixed and are never faked by shared or "
               "duplicated indices.",
               "Use one multi-index leaf per card only for a homogeneous regular row or grid without internal flow.",
               "Use per-card flows when card parts must reflow or overlap.",
               "Circular items with a central headline or icon and lower title/subtitle copy become item groups whose "
               "lower pair is a column, while the headline and icon may be leaves or another column.",
               "A connector is shared only when one line spans or branches across several items; otherwise it belongs "
               "to the item whose frame, marker, or node it ends at.",
               "In a sequence \"A | B | C\" each divider belongs to the upcoming item: B owns the first divider and C "
               "owns the second.",
               "The first item of such a sequence has no leading divider.",
               "Never collect one-to-one dividers into a separate scaffold.",
               "Icons hanging from separate lines become one child group per node (connector, circular frame, content "
               "icon) inside one parent group.",
               "Differences of connector direction or length, frame rotation, or wrapper do not prevent that "
               "grouping.",
               "Equivalent diagram nodes form one repeated flow of groups, each owning its badge or circle and icon.",
               "Never model equivalent diagram nodes as separately named siblings.",
               "Keep shared scaffolding elsewhere in the component's fixed tree.",
               "In a timeline or step list each marker goes with its heading and description.",
               "A spanning connector stays in the same component as its items, which form one repeated flow.",
               "Never put item markers into a standalone scaffold.",
               "Repeated-looking items stay fixed only when their scaffolding has no one-to-one mapping.",
               "Connector direction, length, or offset alone never splits local nodes.",
               "Unrelated logos, charts, decorative backgrounds, or distant metadata never share a region.",
           }},
          {"Geometry Rules:",
           false,
           {
               "Use row for one horizontal sequence and column for one vertical sequence.",
               "Use grid for several rows and columns.",
               "Use grid only for equivalent repeated items.",
               "Choose the most specific mode independently at every flow node; use group only after row, column, and "
               "grid fail, never merely because items are related.",
               "Homogeneous direct items sharing one row or column rule use it even inside a parent group.",
               "Choose a repeated-item wrapper's mode collectively across its siblings.",
               "Use column for vertically aligned equivalent items; substantial horizontal offsets require group.",
               "When child subflows swap order, mirror sides, or use different offsets across items, every item "
               "wrapper is a group.",
               "Do not reduce a copy column beside a card to a row merely because the outer bounds sit side by side.",
               "Side lists flanking central content use a column root of complete item groups with each "
               "heading-description copy as a column beside its marker.",
               "That side-list rule overrides the generic row rule because the marker is anchored to the central "
               "content.",
               "Put aligned copy into a nested column and overlapping card parts into a nested group, the item group "
               "keeping their relation.",
               "An aligned subsection inside an irregular group becomes a nested row, column, or grid.",
               "In particular, a vertically aligned title and description become a column.",
               "Use group for intentionally irregular or overlapping items whose relative positions must not change.",
               "Use row only for non-overlapping horizontal sequences with shared vertical alignment.",
               "Use column only for non-overlapping vertical sequences with shared horizontal alignment.",
               "Otherwise use group, or no region when grouping is not meaningful.",
           }},
          {"Naming Rules:",
           false,
           {
               "Index only the item wrappers of a repeatable group, such as metric_item_1 and metric_item_2.",
               "Corresponding child field names are identical and unindexed, such as metric_icon, metric_value, and "
               "metric_label.",
               "Give each repeated-item flow a singular numbered wrapper name such as text_card_1.",
               "Do not concatenate child field names into wrapper names, and do not use left, center, or right in "
               "repeated names.",
               "Give every flow a unique structural id and name; prefer image_cards over agenda_cards.",
               "Prefer no region over a low-confidence or visually irregular grouping.",
           }},
          {"Validation Rules:",
           false,
           {
               "Every flow has at least two items, and every item has exactly one non-null reference.",
               "Every component_id matches a semantic manifest component id.",
               "The sorted leaves cover the component's indices exactly once, and every flow is reachable once from "
               "root_flow_id.",
               "Row, column, and grid match the geometry; use group only when none fits, or omit the region.",
           }},
      }};
  // A worked tree for a component with indices 0 to 3: the root holds the leaf 0, 1 and a
  // reference to a second flow, whose leaves are 2 and 3. Both flows have two items, the walk in
  // visit returns 0, 1, 2, 3, and the region is accepted. Without the leaf 3 the second flow would
  // have a single item, against the rules above, and the walk would return 0, 1, 2, which is
  // refused because the region no longer partitions its component.
  return prompt;
}

// Gives the sections as one string, in the form that SlidePasses::request puts into the system
// message. The reference stays valid until the program's statics are destroyed, so callers need no
// copy of their own. The text holds nothing about a particular slide: slide number, image,
// manifest and elements travel in the request, which is why one string can serve every slide.
const std::string& generate_flexible_regions_system_prompt() {
  // Rendering happens on the first call, and C++ guarantees that concurrent first calls run the
  // initializer once. The initializer calls generate_flexible_regions_prompt, so the sections are
  // built before they are rendered, whichever of the two functions is called first. Turning either
  // local static into a global in another source file would lose that order.
  static const std::string text = render_sectioned_prompt(generate_flexible_regions_prompt());
  return text;
}

}  // namespace qv::template_creation
