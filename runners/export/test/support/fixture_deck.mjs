// A deck that uses every element kind, chart kind and infographic kind, made in code so the
// tests need no binary fixtures.

import zlib from 'node:zlib';

function crc32(buf) {
  let c;
  let crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A small RGB PNG whose pixels `pixel(x, y)` gives as [r, g, b].
export function makePng(width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      const o = y * (width * 3 + 1) + 1 + x * 3;
      raw[o] = r;
      raw[o + 1] = g;
      raw[o + 2] = b;
    }
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(td));
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

export const PHOTO = `data:image/png;base64,${makePng(64, 40, (x, y) => [40 + x * 3, 90 + y * 3, 200 - x]).toString('base64')}`;
export const ICON = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z"/></svg>').toString('base64')}`;

const run = (text, font) => (font ? { text, font } : { text });
const text = (name, x, y, w, h, runs, extra = {}) => ({ type: 'text', position: { x, y }, size: { width: w, height: h }, runs, decorative: false, name, max_length: 200, min_length: 0, ...extra });
const rect = (x, y, w, h, fill, extra = {}) => ({ type: 'vector', shape: 'polygon', closed: true, points: [{ x, y }, { x: x + w, y }, { x: x + w, y: y + h }, { x, y: y + h }], fill: { color: fill }, ...extra });
// Children that their flex or grid parent places.
const unplaced = ({ position, ...rest }) => rest;
const cell = (t, extra = {}) => ({ runs: [run(t)], ...extra });

function chart(name, kind, x, y, w, h, extra = {}) {
  const pie = kind === 'pie' || kind === 'donut' || kind === 'polar_area';
  return {
    type: 'chart', position: { x, y }, size: { width: w, height: h }, chart_type: kind, title: `${kind} chart`,
    categories: ['North', 'South', 'East', 'West'],
    series: pie ? [{ name: 'Share', values: [40, 25, 20, 15] }] : [{ name: 'Revenue', values: [12, 19, 7, 15] }, { name: 'Cost', values: [8, 11, 5, 9] }],
    legend: true, decorative: false, name, data_labels: 'top', ...extra,
  };
}

export const INFOGRAPHIC_EXAMPLES = {
  progress_bar: { min_value: 0, max_value: 100, value: 68 },
  gauge: { min_value: 0, max_value: 100, value: 76 },
  gantt: { columns: [{ label: 'Q1' }, { label: 'Q2' }, { label: 'Q3' }], rows: [{ label: 'Product', items: [{ name: 'Build', start: { column: 0, offset: 0 }, end: { column: 1, offset: 1 } }] }, { label: 'Sales', items: [{ name: 'Launch', start: { column: 1, offset: 0.5 }, end: { column: 2, offset: 1 } }] }] },
  timeline: { items: [{ heading: 'Discover', description: 'Research the opportunity.' }, { heading: 'Build', description: 'Make the product.' }, { heading: 'Launch', description: 'Release to customers.' }] },
  roadmap: { items: [{ heading: 'Now', description: 'Validate demand.' }, { heading: 'Next', description: 'Scale delivery.' }, { heading: 'Later', description: 'Expand abroad.' }] },
  milestone_timeline: { items: [{ label: 'Jan', heading: 'Kickoff' }, { label: 'Apr', heading: 'Beta' }, { label: 'Sep', heading: 'Launch' }] },
  staircase: { items: [{ heading: 'Start', description: 'Build the foundation.' }, { heading: 'Grow', description: 'Add customers.' }, { heading: 'Scale', description: 'Expand repeatably.' }] },
  supply_chain: { items: [{ heading: 'Source', description: 'Secure inputs.' }, { heading: 'Make', description: 'Assemble.' }, { heading: 'Deliver', description: 'Reach customers.' }] },
  stair_step_blocks: { items: [{ heading: 'Foundation', description: 'Standardize.' }, { heading: 'Integrate', description: 'Connect.' }, { heading: 'Optimize', description: 'Automate.' }] },
  maturity_model: { items: [{ heading: 'Reactive', description: 'Ad hoc practices.' }, { heading: 'Managed', description: 'Repeatable.' }, { heading: 'Leading', description: 'Continuously optimized.' }] },
  pillar_framework: { title: 'Growth Framework', items: [{ heading: 'Customer', description: 'Earn loyalty.', focus: 'Experience' }, { heading: 'Product', description: 'Create value.', focus: 'Innovation' }, { heading: 'People', description: 'Grow talent.', focus: 'Culture' }] },
  transformation_hub: { center_label: 'Transformation', items: [{ heading: 'People' }, { heading: 'Process' }, { heading: 'Technology' }, { heading: 'Data' }] },
  diagonal_circles: { items: [{ heading: 'Signal', description: 'See the change.' }, { heading: 'Action', description: 'Respond quickly.' }, { heading: 'Impact', description: 'Measure results.' }] },
  risk_matrix: { center_label: 'RISK', items: [{ heading: 'Identify' }, { heading: 'Prioritize' }, { heading: 'Assess' }, { heading: 'Respond' }] },
  chevron_process: { items: [{ heading: 'Plan', description: 'Set direction.' }, { heading: 'Build', description: 'Make it.' }, { heading: 'Deliver', description: 'Execute the work.' }] },
  radial_cycle: { center_image: null, items: [{ heading: 'Learn' }, { heading: 'Build' }, { heading: 'Measure' }] },
  conversion_funnel: { items: [{ value: 100, heading: 'Visitors' }, { value: 38, heading: 'Qualified' }, { value: 12, heading: 'Customers' }] },
  vertical_funnel: { items: [{ value: 100, heading: 'Awareness' }, { value: 60, heading: 'Interest' }, { value: 20, heading: 'Conversion' }] },
  pyramid: { items: [{ heading: 'Foundation' }, { heading: 'Efficiency' }, { heading: 'Innovation' }] },
  segmented_wheel: { items: [{ heading: 'Strategy' }, { heading: 'People' }, { heading: 'Systems' }, { heading: 'Culture' }] },
  customer_journey: { items: [{ heading: 'Discover', description: 'Find the offer.' }, { heading: 'Try', description: 'Start a trial.' }, { heading: 'Adopt', description: 'Realize value.' }] },
  before_after: { before_label: 'Before', after_label: 'After', items: [{ heading: 'Manual', description: 'Slow handoffs.' }, { heading: 'Automated', description: 'Fast workflows.' }] },
  impact_effort_matrix: { x_axis_label: 'Impact', y_axis_label: 'Effort', low_label: 'Low', high_label: 'High', items: [{ heading: 'Quick wins' }, { heading: 'Strategic' }, { heading: 'Deprioritize' }, { heading: 'Fill-ins' }] },
  comparison_matrix: { criteria: ['Cost', 'Speed'], items: [{ heading: 'Option A', values: ['Low', 'Fast'] }, { heading: 'Option B', values: ['High', 'Moderate'] }] },
  org_chart: { items: [{ id: 'ceo', parent_id: null, heading: 'CEO' }, { id: 'product', parent_id: 'ceo', heading: 'Product' }, { id: 'sales', parent_id: 'ceo', heading: 'Sales' }] },
  decision_tree: { items: [{ id: 'start', parent_id: null, heading: 'Proceed?' }, { id: 'yes', parent_id: 'start', heading: 'Launch' }, { id: 'no', parent_id: 'start', heading: 'Wait' }] },
  mind_map: { items: [{ heading: 'Growth', items: [{ heading: 'Product', items: [] }, { heading: 'Market', items: [] }, { heading: 'Team', items: [] }] }] },
};

function infographicSlides() {
  const kinds = Object.keys(INFOGRAPHIC_EXAMPLES);
  const slides = [];
  for (let s = 0; s < kinds.length; s += 4) {
    const elements = kinds.slice(s, s + 4).map((kind, i) => ({
      type: 'infographic', position: { x: 20 + (i % 2) * 630, y: 20 + Math.floor(i / 2) * 350 }, size: { width: 610, height: 330 },
      data: { type: kind, ...INFOGRAPHIC_EXAMPLES[kind] }, colors: [], decorative: false, name: kind,
    }));
    slides.push({ id: `infographics-${s / 4 + 1}`, description: 'Infographics', components: [{ id: 'c', description: 'grid', position: { x: 0, y: 0 }, elements }] });
  }
  return slides;
}

export function fixtureDeck() {
  const intro = {
    id: 'intro', description: 'Title slide', background: '#F8FAFC',
    elements: [rect(0, 0, 1280, 120, '#1E3A8A', { decorative: true })],
    components: [{
      id: 'hero', description: 'Title and picture', position: { x: 40, y: 20 },
      elements: [
        text('title', 0, 10, 900, 80, [run('Quarterly '), run('Review', { bold: true, color: '#FDE68A' })], { font: { size: 48, color: '#FFFFFF' }, alignment: { vertical: 'middle' } }),
        text('body', 0, 140, 620, 200, [run('Plain, '), run('italic', { italic: true }), run(', '), run('underlined', { underline: true }), run(' and a formula '), { type: 'latex', latex: '\\frac{a^2+b^2}{\\sqrt{c}}' }, run(' inline.')], { font: { size: 24, line_height: 1.4 } }),
        { type: 'math', position: { x: 0, y: 360 }, size: { width: 400, height: 80 }, latex: 'E = mc^2 + \\sum_{i=1}^{n} x_i', display_mode: true, font: { size: 28 } },
        { type: 'image', position: { x: 700, y: 140 }, size: { width: 480, height: 300 }, data: PHOTO, fit: 'cover', border_radius: { tl: 24, tr: 24, bl: 24, br: 24 }, decorative: false, name: 'photo', is_icon: false },
        { type: 'image', position: { x: 0, y: 470 }, size: { width: 64, height: 64 }, data: ICON, color: '#F59E0B', decorative: false, name: 'star', is_icon: true, icon_type: 'fill' },
        { type: 'container', position: { x: 100, y: 460 }, size: { width: 520, height: 120 }, fill: { color: '#DBEAFE' }, stroke: { color: '#3B82F6', width: 2 }, border_radius: { tl: 12, tr: 12, bl: 12, br: 12 }, shadow: { color: '#000000', blur: 12, opacity: 0.2, offset_y: 4 }, padding: { top: 16, right: 16, bottom: 16, left: 16 }, child: text('callout', 0, 0, 488, 88, [run('A container holds one child with padding.')], { font: { size: 22, color: '#1E3A8A' }, alignment: { horizontal: 'center', vertical: 'middle' } }) },
        { type: 'vector', shape: 'ellipse', closed: true, points: [{ x: 700, y: 470 }, { x: 820, y: 590 }], fill: { color: '#10B981' }, stroke: { color: '#065F46', width: 3 } },
        { type: 'vector', closed: false, points: [{ x: 850, y: 530 }, { x: 1000, y: 530 }, { x: 1100, y: 480 }], stroke: { color: '#DC2626', width: 4, dash: [3, 2] }, end_marker: 'arrow' },
        { type: 'vector', closed: true, shape: 'polygon', points: [{ x: 1130, y: 600 }, { x: 1190, y: 480 }, { x: 1190, y: 600 }], fill: { color: '#F59E0B', opacity: 0.8 }, curve: { type: 'smooth', tension: 0.3, segments: 16 } },
        { type: 'svg', position: { x: 1100, y: 0 }, size: { width: 80, height: 80 }, svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#EF4444"/></svg>' },
      ],
    }],
  };
  const tables = {
    id: 'data', description: 'Table, list and chart',
    components: [{
      id: 'body', description: 'Data', position: { x: 0, y: 0 },
      elements: [
        text('heading', 40, 20, 1200, 60, [run('Results by region')], { font: { size: 36, bold: true, color: '#111827' } }),
        { type: 'table', position: { x: 40, y: 100 }, size: { width: 560, height: 240 }, columns: [cell('Region'), cell('Revenue'), cell('Growth')], rows: [[cell('North'), cell('12.4'), cell('8%')], [cell('South', { color: { color: '#FEF3C7' } }), cell('9.1'), cell('3%', { font: { color: '#DC2626', bold: true } })], [cell('East'), cell('7.7', { alignment: 'right' }), cell('5%')]], decorative: false, name: 'results', max_columns: 5, min_columns: 1, max_rows: 10, min_rows: 1 },
        { type: 'text-list', position: { x: 40, y: 370 }, size: { width: 560, height: 300 }, font: { size: 22 }, marker: 'bullet', gap: 10, items: [[run('Revenue grew in every region')], [run('Costs fell by '), run('four', { bold: true }), run(' percent')], [run('Hiring continues')]], decorative: false, name: 'points', max_items: 6, min_items: 1, max_item_length: 80, min_item_length: 1 },
        { type: 'text-list', position: { x: 320, y: 560 }, size: { width: 280, height: 120 }, font: { size: 18 }, marker: 'number', items: [[run('First step')], [run('Second step')]], decorative: false, name: 'steps', max_items: 6, min_items: 1, max_item_length: 80, min_item_length: 1 },
        chart('revenue', 'bar', 640, 100, 600, 560, { x_axis_title: 'Region', y_axis_title: 'Millions' }),
      ],
    }],
  };
  const kinds = ['horizontal_bar', 'line', 'area', 'pie', 'donut', 'stacked_bar', 'horizontal_stacked_bar', 'scatter', 'radar', 'polar_area'];
  const charts = {
    id: 'charts', description: 'Every chart kind',
    elements: kinds.map((k, i) => chart(k, k, 10 + (i % 4) * 318, 10 + Math.floor(i / 4) * 236, 306, 226, { data_labels: i % 2 ? 'mid' : null, legend_position: i % 3 === 0 ? 'right' : 'bottom' })),
  };
  const layouts = {
    id: 'layouts', description: 'Flex, grid and group',
    elements: [
      { type: 'flex', position: { x: 40, y: 40 }, size: { width: 1200, height: 140 }, direction: 'row', gap: 20, align_items: 'center', justify_content: 'center', name: 'cards', max_children: 5, min_children: 1,
        children: ['One', 'Two', 'Three'].map((t, i) => ({ type: 'container', size: { width: 300, height: 120 }, fill: { color: ['#FDE68A', '#BFDBFE', '#BBF7D0'][i] }, border_radius: { tl: 8, tr: 8, bl: 8, br: 8 }, padding: { top: 10, right: 10, bottom: 10, left: 10 }, child: text(`card_${i}`, 0, 0, 280, 100, [run(`Flex card ${t}`)], { font: { size: 24 }, alignment: { horizontal: 'center', vertical: 'middle' } }) })) },
      { type: 'grid', position: { x: 40, y: 220 }, size: { width: 700, height: 300 }, columns: 3, rows: 2, gap: 12, name: 'tiles', max_children: 6, min_children: 1,
        children: Array.from({ length: 6 }, (_, i) => unplaced(text(`tile_${i}`, 0, 0, 220, 140, [run(`Grid tile ${i + 1}`)], { fill: { color: '#E0E7FF' }, font: { size: 20 }, alignment: { horizontal: 'center', vertical: 'middle' } }))) },
      { type: 'group', position: { x: 800, y: 220 }, size: { width: 420, height: 300 }, name: 'badge',
        children: [rect(0, 0, 420, 300, '#FCE7F3', { rotation: -3 }), text('badge_text', 20, 100, 380, 100, [run('Grouped text over a shape')], { font: { size: 26, color: '#9D174D' }, alignment: { horizontal: 'center', vertical: 'middle' } })] },
      text('closing', 40, 560, 1200, 100, [run('Thank you')], { font: { size: 40, italic: true }, alignment: { horizontal: 'right' }, stroke: { color: '#9CA3AF', width: 1 } }),
    ],
  };
  return [intro, tables, charts, layouts, ...infographicSlides()];
}

// Every plain text the deck shows, for checks that look for them in an output.
export function fixtureTexts() {
  return ['Quarterly', 'Review', 'italic', 'underlined', 'A container holds one child with padding.', 'Results by region', 'Region', 'North', 'Revenue grew in every region', 'Hiring continues', 'Flex card One', 'Grid tile 6', 'Grouped text over a shape', 'Thank you', 'Discover', 'Growth Framework', 'Transformation', 'Visitors', 'Quick wins', 'Option B', 'CEO', 'Proceed?', 'Growth'];
}
