/*
 * Holds the system prompt of the semantic pass as headed sections and renders it to text once. The
 * sections cover the working steps, the shape of the answer, how to group elements into
 * components, what counts as replaceable, the icon fields and naming. Part of these rules is also
 * enforced by validate_semantic_manifest, which rejects an answer that breaks them, while that
 * validator does not look at naming style or at how sensibly regions are grouped. Callers take
 * either the structured form or the rendered text, and the text is derived from the structure, so
 * wording is edited in one place.
 */
#include "template_creation/slide_generation/slide_generation_prompts.hpp"

namespace qv::template_creation {

// Keep the wording in step with validate_semantic_manifest. It checks that each source index is
// used once, that element_indices ascend, that annotations match the candidate paths, that
// repeated_items is null, and that is_icon, color and icon_type fit the element type. With four
// source elements, components 0,2 and 1,3 follow the rules, since interleaving is allowed; 2,0 and
// 1,3 break the relative order and are refused. Relaxing a sentence here without the matching
// check would make the model give answers that the validator throws out.
const SectionedPrompt& generate_slide_layout_prompt() {
  static const SectionedPrompt prompt{
      "Analyze the reference slide and return semantic metadata for its existing source elements.",
      {
          {"Steps:",
           true,
           {
               "Analyze the reference image, the indexed source elements, the editable candidates, and the available "
               "fonts.",
               "Partition the indexed elements into reusable components without changing their source order.",
               "Classify and structurally name every editable candidate.",
               "Verify complete coverage and return one SemanticSlideManifest JSON object.",
           }},
          {"Output Rules:",
           false,
           {
               "Return a SemanticSlideManifest JSON object only.",
               "Set id to a concise lowercase snake_case description of the layout's reusable visual structure and "
               "editable content roles.",
               "Never copy source_layout.id and never use source ids, suffixes, or ordinals such as slide_4, page_4, or "
               "layout_4; prefer hanging_icons_with_summary_cards.",
               "Do not alter source elements.",
               "Give components unique ids and reference elements only by zero-based source index.",
               "Assign every source index exactly once, order components by their earliest index, and keep the "
               "relative order inside element_indices.",
               "Return exactly one annotation per editable candidate path, with none missing and none extra.",
           }},
          {"Component Rules:",
           false,
           {
               "Use the smallest useful reusable visual regions by visible spatial grouping; a repeated collection is "
               "one component, not one component per item.",
               "Use one component for a coherent region even when it has nested rows, columns, or grids.",
               "Put a title and description together only when proximity, alignment, spacing, or a shared container "
               "makes them one visible block.",
               "Keep repeated metrics, cards, or steps together and do not merge them with nearby copy.",
               "Items are one collection when they share visible structure and the same replaceable field roles, "
               "types, and hierarchy.",
               "A circular or diagrammatic collection keeps its shared connector and equivalent nodes together. "
               "Together they form reusable UI; the connector alone does not.",
               "Keep complete nodes together despite highlighted states or extra local decorative layers.",
               "A spanning connector and unmatched endpoints are shared scaffolding inside the same component, while "
               "local markers, circles, frames, and connector segments stay with their item.",
               "Do not split equivalent items for a highlight color, alternate surface, or state styling.",
               "Editable-field schema must match across repeated items, including names, types, and hierarchy.",
               "Put a card that adds or removes an editable field, such as a replaceable image beside text-only cards, "
               "into a separate component.",
               "A connected timeline, process, or step sequence is one component; the flexible pass later separates "
               "its scaffold from its repeated items.",
               "A shared footer band is one component; the flexible pass can nest its label/value pairs.",
               "Components may reference non-contiguous indices when stacking interleaves distinct regions.",
               "Never merge distinct regions merely to make indices contiguous.",
               "Set repeated_items to null; a later focused pass decides flexible regions.",
           }},
          {"Content Classification Rules:",
           false,
           {
               "decorative=false marks replaceable content; decorative=true marks fixed visual scaffolding that remains "
               "unchanged.",
               "Visible text, charts, tables, metrics, semantic images, and topic icons are replaceable, except logos "
               "and watermarks.",
               "A structured table is one atomic editable element; its headers, cells, cell text, fills, borders, and "
               "grid lines are internal.",
               "A structured chart is one atomic editable element; its title, plot, labels, legend, gridlines, axes, "
               "ticks, and source are internal.",
               "One table or chart maps to one annotation; never name, annotate, or group an internal of either "
               "separately.",
               "Supported structured infographics are replaceable; only unsupported qualitative diagrams stay fixed.",
               "Connector and branching lines, rings, arcs, circle outlines, Venn-diagram circles, backgrounds, logos, "
               "frames, borders, and dividers are decorative.",
               "Classify by whether the new slide's content generator should replace the value: a ring around a "
               "replaceable topic icon is decorative, while the icon is content.",
               "Name logos logo and mark them decorative, including split symbol and wordmark elements.",
               "Name page numbers page_number and do not mark them decorative.",
           }},
          {"Image and Icon Rules:",
           false,
           {
               "Set is_icon on every image annotation: true for a compact symbolic icon meant for icon search, false "
               "for a photo, screenshot, or illustration.",
               "Judge by visible role, not by the imported is_icon, which may default to false for imported PPTX "
               "images.",
               "Omit is_icon on non-image annotations.",
               "An icon's color is the visible glyph's six-digit hexadecimal foreground color, excluding any "
               "surrounding card, badge, circle, frame, or background.",
               "Give every icon an icon_type: the closest visible style of bold, duotone, fill, light, regular, or "
               "thin.",
               "Map stroke weight to thin through bold, a silhouette to fill, and a layered glyph to duotone.",
               "Set color and icon_type to null for non-icon images and non-image annotations.",
           }},
          {"Naming Rules:",
           false,
           {
               "Derive names and descriptions from stable visual structure and editable field roles, never from "
               "example content.",
               "Use lowercase snake_case identifiers that begin with a letter.",
               "Use generic names when the sample content is a person, organization, company, role, name, year, date, "
               "or similar metadata.",
               "Prefer top_marker, footer_left_label, and footer_right_value over year_marker, person_name, and "
               "organization_role.",
               "Prefer title_with_image_cards, card_image, card_heading, and card_description over topic names such as "
               "agenda_cards.",
               "Corresponding fields of repeated items share one unindexed name.",
               "Do not put item positions in field names; use left, center, and right only for independent fields.",
               "Do not put fixed counts or number words in layout or component ids.",
               "Descriptions should explain geometry, reusable regions, and intended content in 15 to 30 words.",
           }},
      }};
  // The prompt is a function-local static, so it is built on the first call and the returned
  // reference stays valid until static objects are destroyed at program exit. C++ makes
  // simultaneous first calls wait for that single construction, which matters because slides are
  // generated on several threads.
  return prompt;
}

// Gives the rendered form of the prompt above. Because it goes through
// generate_slide_layout_prompt, the structured prompt is constructed first whichever of the two
// functions a caller reaches first, and no initialization order between source files has to be
// arranged.
const std::string& generate_slide_layout_system_prompt() {
  // Rendering happens once per process and the string is const afterwards, so threads can read it
  // together without a lock. Nothing that varies by slide may be added to the sections: the text
  // of the first call would be reused for all later slides.
  static const std::string text = render_sectioned_prompt(generate_slide_layout_prompt());
  // Returned by reference, so repeated calls do not copy the long text; a caller that wants to
  // extend it has to make its own copy.
  return text;
}

}  // namespace qv::template_creation
