/*
 * Holds the fixed wording that asks a vision model how far text boxes may grow and how their text
 * aligns, and offers it both as data and as finished text. generate_text_capacity_prompt() owns
 * the sections, and generate_text_capacity_system_prompt() renders them through
 * render_sectioned_prompt(). Both are built on first use and shared by reference from then on. The
 * wording has to agree with the capacity code, which works on the same settings: extra characters
 * to the left and right, and extra lines above and below.
 */
#include "template_creation/slide_generation/slide_generation_prompts.hpp"

namespace qv::template_creation {

const SectionedPrompt& generate_text_capacity_prompt() {
  // Each section is written in the member order of PromptSection: title, numbered, rules. Only
  // "Steps:" sets numbered, so its four entries come out as "1. " to "4. " and the rest as "- "
  // lines. A long rule is split over adjacent string literals, which C++ joins with nothing
  // between them: each part but the last must keep its trailing space, and a comma is what ends a
  // rule. A forgotten comma would still compile and would quietly merge two rules into one.
  static const SectionedPrompt prompt{
      "Decide safe capacity growth for editable text boxes without changing the design.",
      {
          {"Steps:",
           true,
           {
               "Compare the editable text boxes with their parent bounds, nearby content, flow role, and the reference "
               "image.",
               "Evaluate horizontal and vertical space independently and choose precise amounts.",
               "Decide horizontal and vertical alignment from the image and the visible structural role.",
               "Express growth as extra characters or lines and return one TextCapacityPlan JSON object.",
           }},
          {"Output and Alignment Rules:",
           false,
           {
               "Return a TextCapacityPlan JSON object only.",
               "Reference only non-decorative text candidate paths of the semantic manifest.",
               "Return an empty adjustments list when every text box already uses its intended region.",
               "left_characters and right_characters add horizontal capacity; top_lines and bottom_lines add vertical "
               "capacity.",
               "Horizontal alignment is preserve, left, center, right, or justify; vertical alignment is preserve, top, "
               "middle, or bottom.",
               "Use justify only when the text visibly aligns to both edges across several lines, never for short "
               "labels, titles, metrics, or single lines.",
               "Use preserve for a correct source alignment; omit a full no-op, but zero growth is allowed for an "
               "alignment-only adjustment.",
               "Every adjustment returns all four amounts and both alignments; never return coordinates, pixel sizes, "
               "or font values.",
               "Infer alignment from the image and geometry, never from names such as badge, pill, chip, or tag.",
               "Text visibly centered inside a compact surface gets center and middle even when the imported bounds or "
               "alignment metadata disagree.",
               "Preserve visibly intentional asymmetric padding; the surrounding surface serves only to recognize "
               "genuinely centered overlay text.",
           }},
          {"Horizontal Growth Rules:",
           false,
           {
               "Short labels, page markers, footers, and metric values stay single-line and compact; do not confuse "
               "compactness with tight source bounds.",
               "Test capacity with the widest plausible replacement, such as 100% instead of 96%.",
               "Claim usable unobstructed space in the same row.",
               "Left-aligned text grows right, right-aligned text grows left, and centered text grows both ways unless "
               "an obstacle or boundary requires otherwise.",
               "A left-aligned slide or section title grows right only through a clear full-height corridor, keeping "
               "its margin; items entirely below its span do not block it.",
               "A headline split over boxes sharing one left edge is one block whose lines all get the same right "
               "growth.",
               "A single-line title whose glyphs begin at its left edge counts as left-aligned even when its metadata "
               "says justify.",
               "Keep the visible gap to a progress bar or neighboring text; a primary value never grows across an "
               "adjacent change indicator or sibling.",
               "A left-aligned header and metric value above a chart each grow right within the shared header "
               "corridor, keeping the chart clear.",
               "A percentage after a progress bar with room on its right gets positive right growth and no vertical "
               "growth.",
               "Dates and metadata grow horizontally only, with aligned metadata fields growing compatibly.",
               "Titles, subtitles, body text, and card descriptions may grow into unused aligned space.",
           }},
          {"Vertical Growth Rules:",
           false,
           {
               "Count the lines the current text needs at its font size and width.",
               "A title or subtitle that needs more lines than its height holds requests the missing capacity; a later "
               "flex wrapper will not contain overflow.",
               "Keep the width when widening would change intentional wrapping, gutters, columns, or alignment.",
               "A final body or description in a vertical region grows downward through clear aligned space; "
               "substantial free space directly below a final description is capacity unless an obstacle or component "
               "boundary marks deliberate separation, so request positive bottom_lines up to 12.",
               "In a title-description block above later content, the final description grows toward the next "
               "region.",
               "A final heading-description callout normally gets positive bottom lines, zero only when content or a "
               "hard edge blocks it at once.",
               "Decorative backgrounds, corner accents, and surfaces behind text are not obstacles.",
               "Downward growth stops at the nearest parent, slide edge, or obstacle.",
               "Horizontal growth stays zero unless side space is independently safe.",
           }},
          {"Repeatable Field Rules:",
           false,
           {
               "Match the fields of repeated rows, columns, and grids by annotation name and structural role before "
               "any decision.",
               "Copy the most constrained item's safe adjustment (the intersection of safe directions) as an identical "
               "six-setting tuple to every occurrence.",
               "Repeated metric cards with a label above a value grow every label downward and every left-aligned "
               "value rightward.",
               "Every left-aligned single-line field of a repeated card (headings, values, detail, status, growth "
               "labels) gets positive right growth when clear, never only the fields with tight sample text.",
               "In rows of repeated image cards each final description is a vertical corridor ending at the card's "
               "bottom edge.",
               "When all those corridors are clear, all descriptions get identical positive bottom lines and zero top "
               "lines before any heading growth; headings never grow while descriptions are left out.",
               "Keep anchors and card padding.",
               "Corresponding repeated fields share one safe capacity range so the compiled schema exposes one array "
               "item shape.",
           }},
          {"Safety Rules:",
           false,
           {
               "Keep deliberate whitespace and never grow across another content element, card boundary, divider, "
               "image, or visual column.",
               "In a vertical flow, grow body and description fields in preference to compact titles and labels.",
           }},
      }};
  // The local static lives until the program ends, so callers may keep this reference. Its first
  // initialization is thread-safe, and being const it can be read from several threads afterwards
  // without a lock.
  return prompt;
}

// Rendering runs on the first call only, and later calls return the same string. The text
// therefore stays identical for the whole run, and anything that differs between slides has to
// travel in the payload instead, as text_capacity_generation_payload() does with the manifest, the
// plan and the text boxes.
const std::string& generate_text_capacity_system_prompt() {
  // This initializer calls the function above, so the section data is complete before it is
  // rendered, whichever of the two functions a caller reaches first.
  static const std::string text = render_sectioned_prompt(generate_text_capacity_prompt());
  return text;
}

}  // namespace qv::template_creation
