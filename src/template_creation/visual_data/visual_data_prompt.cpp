/*
 * Supplies the instructions that tell a model how to find charts, infographics, tables and text
 * lists drawn on a slide and how to return them as a VisualDataReplacementPlan. The wording is
 * kept once, as structured sections, and a second function renders those sections into the single
 * string used as the system prompt. Both results are built on first use and shared by reference
 * from then on. The reply this text asks for is what the plan code checks and applies, so its
 * rules on paths, bounds and kinds have to stay in step with that code.
 */
#include "template_creation/visual_data/visual_data_prompt.hpp"

namespace qv::template_creation {

// Several rules here mirror checks in visual_data_plan.cpp, where a reply that breaks them raises
// a ValueError: the primary path must be a listed candidate, consumed paths must be top-level, and
// bounds must stay inside the union of both. An empty consumed_paths list leaves the candidate's
// own box as that union. Text lists are told to give no position or size because their element
// takes the anchor's box. The backplate rule matches the test for an SVG covered by a later
// raster. If one side changes alone, a model that follows the text can have its plan refused.
const SectionedPrompt& detect_visual_data_regions_prompt() {
  // The nested braces give an opening sentence and then the sections, each with a title, a flag
  // and its lines; the flag is true for the steps alone. Adjacent string literals are joined by
  // the compiler, so a rule that runs over several source lines needs the space at the end of each
  // piece: without it "exactly one " and "chart" would read "exactly onechart". The comma is what
  // ends a rule. Dropping one still compiles and silently fuses two rules into one entry, so check
  // both whenever a line is added or rewrapped.
  static const SectionedPrompt prompt{
      "Identify existing visual regions that should become structured data or list elements.",
      {
          {"Steps:",
           true,
           {
               "Compare the reference slide image with the supplied indexed elements and grouped-region candidates.",
               "Find candidates whose pixels, children, or nearby sibling elements collectively render exactly one "
               "chart, infographic, table, or text list.",
               "Extract the visible data and styling into one typed replacement per confident match.",
               "Return one complete VisualDataReplacementPlan JSON object.",
           }},
          {"Output and Bounds Rules:",
           false,
           {
               "Return a VisualDataReplacementPlan JSON object only.",
               "Reference only a primary path listed in visual_region_candidates; consumed_paths may reference other "
               "top-level paths of indexed_elements.",
               "Return consumed_paths for every replacement, as an empty list when the candidate already contains the "
               "whole visual.",
               "Put every replacement's typed fields directly on its replacement object.",
               "Return position and size for every chart, infographic, and table in the same coordinate space as its "
               "selected candidate.",
               "Keep bounds inside the union of the primary and consumed paths, tight around the complete visual, "
               "excluding transparent or unrelated padding.",
               "Fit an image-rendered chart inside a larger panel or frame within the panel's visible interior with "
               "clear padding on all four sides. Never reuse image-canvas bounds that cross or touch the panel edges.",
               "For an inset gauge or progress visual, trim canvas padding and use the visible mark's axis-aligned "
               "bounds.",
               "Return no position or size for text-list replacements; they reuse the candidate's bounds.",
               "Return an empty replacements list when there is no confident match.",
           }},
          {"Candidate Rules:",
           false,
           {
               "Never replace an existing structured chart, infographic, table, or text-list element; those are "
               "extracted deterministically.",
               "Target an image or group/container whose pixels, children, or geometrically enclosed siblings draw one "
               "structured region.",
               "Do not replace a qualitative multi-item composition by an infographic when every visible item or level "
               "can be partitioned into its own complete, non-overlapping set of source elements; a complete item "
               "includes the geometry that identifies or encodes it, not only labels, icons, headings, and "
               "descriptions, so the flexible pass can model each item.",
               "A separable rail, spine, or background that encodes no individual item is an independent shared "
               "scaffold and does not by itself require a replacement.",
               "Replace a composition by an infographic when item-specific meaning or geometry sits in an indivisible "
               "shared element, or when items cannot be partitioned without splitting or sharing elements.",
               "Funnel example: one image holding all funnel or maturity levels fixes their number and geometry, so the "
               "levels are not separable even with separate labels; the whole region becomes one infographic consuming "
               "the level image and all level content.",
               "Levels that each have their own shape and content stay in place for the flexible pass.",
               "Timeline example: an image holding only a continuous rail with separate markers, connectors, icons, "
               "headings, and descriptions stays in place (the rail is a shared scaffold and the items repeat).",
               "A rail image that also holds item-specific dots, markers, or branch connectors makes the whole timeline "
               "one infographic consuming the rail and all item content.",
               "The primary path anchors the replacement; put every separate element fully represented by the data in "
               "consumed_paths so those originals are removed.",
               "Target the foreground image containing a chart, never its backplate or frame.",
               "Use a panel anchor only when no single image holds the complete chart or the original raster would "
               "remain beneath.",
               "Atomicity is mandatory for every replacement you emit: one table, chart, or infographic becomes exactly "
               "one typed replacement with all internal visual content.",
               "A table includes every header and body cell, all cell text, fills, borders, and row and column lines; "
               "never emit them separately.",
               "A table owns everything visibly inside its cells (text, icons, images, badges, shapes, indicators, "
               "backgrounds, decorations); consume every separately indexed cell-local element.",
               "An image that renders a table is always replaced by one kind=table element, never left as an image or "
               "called an infographic.",
               "Before replacing a table assembled from native elements, check whether every row can be partitioned "
               "into its own complete, non-overlapping element set including its cell content and separable border or "
               "divider.",
               "If every row can be partitioned that way, return no table replacement so the flexible pass can repeat "
               "the rows.",
               "When any row cannot be separated, including a grid or cell contents flattened into an image, the whole "
               "grid with all its content becomes one table consuming every element it represents.",
               "In particular, an image-rendered grid with overlaid cell text, icons, or images becomes one table "
               "consuming the overlays.",
               "A chart includes its plot, title, marks, data labels, category and series labels, legend, gridlines, "
               "axes, ticks, axis titles, and source.",
               "Never leave or emit a chart internal separately.",
               "If none exists, return no replacement instead of replacing only part of the visual.",
           }},
          {"Classification Rules:",
           false,
           {
               "A chart communicates quantities through bars, lines, areas, slices, points, bubbles, radar, or polar "
               "marks.",
               "A progress bar shows one value on a bounded linear track; a gauge shows one value on a bounded dial, "
               "arc, ring, or meter.",
               "Use kind=infographic for a complete infographic image, the shared fixed-level image case, or a "
               "standalone progress-bar or gauge image.",
               "Choose one of the four data types metric, collection, graph, or matrix, then the most similar variant; "
               "keep that closest variant even when its fields do not map every replaced element one-to-one, and do "
               "not switch structure or use text-list just to fit all source elements.",
               "Consume every element that visibly belongs to the infographic and preserve every part the type can "
               "represent.",
               "Use collection with variant vertical_funnel for vertically stacked value-proportional bands and "
               "conversion_funnel for horizontal stages.",
               "Use collection with variant maturity_model for ordered levels in the shared fixed-level image case.",
               "A table requires a clear rectangular grid, with the first visible row as columns and all remaining rows "
               "as rows.",
               "Use kind=text-list only for a standalone sequence of text items with optional bullet or number markers, "
               "possibly unmarked.",
               "Never use text-list when each text item belongs to an infographic, chart, table, or decorated node.",
               "For a raster image, use text-list only when the whole list with its markers is inside that image.",
               "Set marker=bullet, marker=number, or marker=none as visible.",
               "A numbered list needs literal ordinal prefixes such as \"1.\" or \"1)\" directly before the item text; "
               "labels such as \"Level 1\", \"Step 1\", years, ranks, and numbered diagram stages are content.",
               "Never invent bullets or numbers; use marker=none for a visibly unmarked list.",
               "Never replace maps, decorative geometry, photos, logos, whole-dashboard screenshots, or regions with "
               "several independent structures.",
               "Never return both a parent and its descendant.",
           }},
          {"Extraction and Styling Rules:",
           false,
           {
               "Transcribe visible titles, category labels, series names, numeric values, range bounds, and source text "
               "faithfully when legible.",
               "When exact chart values are absent, use simple normalized values that keep the visible proportions "
               "without invented precision.",
               "For assembled bars with shared tracks and visible ticks, derive each value from the filled length "
               "against the displayed scale, not from label proximity.",
               "Use generic category or series labels only when the originals are illegible.",
               "Extract chart type, data, source, title, axes, gridlines, legend, label position, and every visible "
               "text or stroke color.",
               "Pie and donut charts have exactly one series with one value per category; every series of every chart "
               "has exactly one value per category.",
               "Set x_axis and y_axis to false for pie, donut, polar_area, and radar charts unless axes are visible.",
               "Take colors from fully opaque interior pixels, not antialiased edges; reuse the exact RGB across "
               "matching roles or sibling charts sharing a flat palette, otherwise use null; color arrays are ordered "
               "renderer slots.",
               "For pie and donut charts colors[i] is category or slice i; for multi-series charts colors[i] is series "
               "i.",
               "In single-series bar, stacked-bar, polar-area, scatter, or bubble charts colors[i] is category or data "
               "point i.",
               "For a single-series line or area chart colors[0] is the line or fill and later colors are the "
               "successive point fills. Cycle only underspecified palettes.",
               "title_color colors titles, legend_color legends, text_color data labels and general text, axis_color "
               "axis lines, ticks, tick labels, and axis titles, and grid_color only gridlines.",
               "Metric infographics use variant progress_bar or gauge and keep the visible minimum, maximum, and "
               "value.",
               "For metrics colors[0] is the inactive track or base arc and colors[1] the filled progress or value arc. "
               "These metric renderers draw no text, so text_color is null.",
               "Use 0 and 100 only for a clear percentage or when no other scale is visible.",
               "Qualitative infographics keep item order and hierarchy, with colors ordered as base then accents.",
               "Put each visible item icon into the item's icon as the source image element's data URL or path, never "
               "a semantic element path.",
               "colors[0] is the base and the following colors follow visible item order; for org_chart and "
               "decision_tree colors[1 + depth] is the node color at that depth.",
               "Tables transcribe every visible cell with its color, font, emphasis, and alignment; keep rows "
               "rectangular and use null for uncertain styling.",
               "Text lists transcribe items without their markers, keep shared font styling, and set the marker "
               "separately.",
               "gap is the empty vertical space in pixels between item content boxes.",
               "marker_gap is the empty horizontal space after the marker.",
               "Use representative shared spacing when it varies slightly; both gaps are non-negative.",
           }},
      }};
  // The slot order described for colors matters because the plan code copies colors and text_color
  // into the new element without reordering them. In an org chart, for example, colors[0] is the
  // base and a node at depth 1 takes colors[2]. Icons must repeat the source image's data string
  // because that string is compared whole with the images of the slide; a semantic path such as
  // "elements.4" would match neither an image nor the icon folder and would be replaced by a
  // placeholder. An empty replacements list is a valid answer and leaves every element in place.
  return prompt;
}

// Returns the rendered form of the sections above, so an edit to a rule reaches this string
// without a second change. The first call also builds the structured prompt if nothing has asked
// for it yet, which means callers need no set-up step and may use the two functions in either
// order. The reference stays valid until static objects are destroyed at program exit; a caller
// that wants to append slide-specific text has to work on its own copy, because the string is
// const and shared by all callers.
const std::string& detect_visual_data_regions_system_prompt() {
  // Rendering happens once, and concurrent first callers wait until it is done, as the language
  // guarantees for local statics. If rendering throws, the variable stays uninitialised and the
  // next call tries again. Keeping it inside the function also avoids depending on the order in
  // which globals of different source files are initialised. The structured prompt finishes
  // construction before this string does, so it is destroyed after it. Since the text is fixed at
  // the first call, nothing that varies by slide or request may be put into the sections; it would
  // keep its first value for the whole run.
  static const std::string text = render_sectioned_prompt(detect_visual_data_regions_prompt());
  return text;
}

}  // namespace qv::template_creation
