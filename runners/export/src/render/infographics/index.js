// Infographic elements: each kind of the catalogue draws its data on a Canvas of the element's
// size. A kind that is not in the catalogue, or data that breaks the drawing, shows a visible
// placeholder naming the problem instead of failing the whole slide.

import { Canvas } from './canvas.js';
import * as meters from './meters_and_matrices.js';
import * as sequences from './sequences.js';
import * as structures from './structures.js';
import { esc, fontFamily } from '../markup.js';
import { FALLBACK_FAMILIES } from '../text.js';

export const INFOGRAPHIC_DRAWERS = {
  progress_bar: meters.progress_bar,
  gauge: meters.gauge,
  gantt: meters.gantt,
  timeline: sequences.timeline,
  roadmap: sequences.roadmap,
  milestone_timeline: sequences.milestone_timeline,
  staircase: sequences.staircase,
  supply_chain: sequences.supply_chain,
  stair_step_blocks: sequences.stair_step_blocks,
  maturity_model: sequences.maturity_model,
  pillar_framework: structures.pillar_framework,
  transformation_hub: structures.transformation_hub,
  diagonal_circles: sequences.diagonal_circles,
  risk_matrix: structures.risk_matrix,
  chevron_process: sequences.chevron_process,
  radial_cycle: structures.radial_cycle,
  conversion_funnel: structures.conversion_funnel,
  vertical_funnel: structures.vertical_funnel,
  pyramid: structures.pyramid,
  segmented_wheel: structures.segmented_wheel,
  customer_journey: sequences.customer_journey,
  before_after: meters.before_after,
  impact_effort_matrix: meters.impact_effort_matrix,
  comparison_matrix: meters.comparison_matrix,
  org_chart: structures.org_chart,
  decision_tree: structures.decision_tree,
  mind_map: structures.mind_map,
};

export function infographicHtml(el, width, height, placeholder) {
  const data = el.data && typeof el.data === 'object' ? el.data : {};
  const draw = INFOGRAPHIC_DRAWERS[data.type];
  if (!draw) return placeholder(`Unknown infographic: ${esc(String(data.type ?? 'none'))}`);
  const canvas = new Canvas(el, width, height);
  try {
    draw(canvas, data);
  } catch (err) {
    return placeholder(`Infographic ${esc(data.type)} could not be drawn: ${esc(err.message)}`);
  }
  const family = typeof el._font_family === 'string' ? fontFamily(el._font_family) : null;
  const face = family ? ` style="font-family:${family}, ${FALLBACK_FAMILIES}"` : '';
  return `<div class="infographic" data-kind="${esc(data.type)}"${face}>${canvas.html()}</div>`;
}
