// A small deck that uses every element kind the PPTX export knows, with the pictures the
// renderer would have drawn for the elements that go as images. Shared by the PPTX tests.

import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

// An RGB PNG of w x h filled by pixel(x, y) -> [r, g, b].
export function makePng(w, h, pixel) {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) {
      const [r, g, b] = pixel(x, y);
      const o = y * (w * 3 + 1) + 1 + x * 3;
      raw[o] = r;
      raw[o + 1] = g;
      raw[o + 2] = b;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
  return png;
}

export const pngDataUri = (w, h, pixel) => `data:image/png;base64,${makePng(w, h, pixel).toString('base64')}`;

const run = (text, font) => (font ? { text, font } : { text });
const limits = { decorative: false, max_length: 100, min_length: 1 };
const text = (name, x, y, w, h, runs, extra = {}) => ({ type: 'text', position: { x, y }, size: { width: w, height: h }, runs, ...limits, name, ...extra });
const cell = (s, extra = {}) => ({ runs: [run(s)], ...extra });

export const PHOTO = pngDataUri(80, 40, (x) => (x < 40 ? [200, 40, 40] : [40, 40, 200]));
export const ICON_SVG = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><circle cx="12" cy="12" r="10" fill="#16A34A"/></svg>').toString('base64')}`;
export const ICON_PNG = pngDataUri(48, 48, (x, y) => ((x - 24) ** 2 + (y - 24) ** 2 < 400 ? [22, 163, 74] : [255, 255, 255]));
export const PYRAMID_PNG = pngDataUri(300, 200, (x, y) => (Math.abs(x - 150) < y * 0.75 ? [234, 88, 12] : [255, 255, 255]));

const CHART_KINDS = ['bar', 'horizontal_bar', 'line', 'area', 'pie', 'donut', 'stacked_bar', 'horizontal_stacked_bar', 'scatter', 'radar', 'polar_area'];

export const TEXTS = ['Quarterly review', 'Revenue grew', 'strongly', 'First point', 'Second point', 'Region', 'Sales', 'North', 'South', 'Inside the card', 'Grouped note', 'Left cell', 'Right cell'];

function firstSlide() {
  return {
    id: 'overview',
    description: 'Every element kind',
    background: '#FFFFFF',
    components: [
      {
        id: 'main',
        description: 'main',
        position: { x: 40, y: 20 },
        elements: [
          text('title', 0, 0, 700, 60, [run('Quarterly review')], { font: { size: 40, family: 'DejaVu Sans', color: '#111827', bold: true }, alignment: { horizontal: 'left', vertical: 'top' } }),
          text('lead', 0, 70, 560, 40, [run('Revenue grew '), run('strongly', { italic: true, underline: true, color: '#DC2626', size: 22, family: 'DejaVu Serif' })], { font: { size: 20, line_height: 1.4 }, alignment: { horizontal: 'center' } }),
          { type: 'text-list', position: { x: 0, y: 120 }, size: { width: 360, height: 80 }, font: { size: 18 }, marker: 'bullet', items: [[run('First point')], [run('Second point')]], decorative: false, name: 'points', max_items: 4, min_items: 1, max_item_length: 40, min_item_length: 1 },
          {
            type: 'table', position: { x: 0, y: 220 }, size: { width: 400, height: 120 },
            columns: [cell('Region', { color: { color: '#1F2937' }, font: { color: '#FFFFFF', bold: true } }), cell('Sales', { color: { color: '#1F2937' }, font: { color: '#FFFFFF' }, alignment: 'right' })],
            rows: [[cell('North'), cell('42', { alignment: 'right' })], [cell('South', { borders: { bottom: { color: '#DC2626', width: 2 } } }), cell('17', { alignment: 'right' })]],
            decorative: false, name: 'sales', max_columns: 2, min_columns: 2, max_rows: 4, min_rows: 1,
          },
          { type: 'chart', chart_type: 'bar', position: { x: 440, y: 120 }, size: { width: 420, height: 260 }, title: 'Revenue', categories: ['Q1', 'Q2', 'Q3'], series: [{ name: 'Revenue', values: [12.5, 17.25, 31] }, { name: 'Cost', values: [9, 11, 13.5] }], data_labels: 'top', legend: true, legend_position: 'bottom', decorative: false, name: 'revenue' },
          { type: 'vector', name: 'band', points: [{ x: 0, y: 360 }, { x: 400, y: 360 }, { x: 400, y: 420 }, { x: 0, y: 420 }], closed: true, fill: { color: '#2563EB', opacity: 0.9 }, corner_radii: [12, 12, 12, 12], shadow: { color: '#000000', blur: 6, offset_x: 3, offset_y: 3, opacity: 0.3 } },
          { type: 'vector', name: 'dot', shape: 'ellipse', points: [{ x: 420, y: 400 }, { x: 480, y: 400 }, { x: 480, y: 460 }, { x: 420, y: 460 }], closed: true, fill: { color: '#16A34A' }, stroke: { color: '#064E3B', width: 2 } },
          { type: 'vector', name: 'arrow', points: [{ x: 500, y: 430 }, { x: 640, y: 400 }], closed: false, stroke: { color: '#111827', width: 3, dash: [6, 3] }, end_marker: 'arrow' },
          { type: 'vector', name: 'wave', points: [{ x: 660, y: 440 }, { x: 700, y: 400 }, { x: 740, y: 440 }, { x: 780, y: 400 }], closed: false, curve: { type: 'smooth', tension: 0.5 }, stroke: { color: '#9333EA', width: 2 } },
          { type: 'vector', name: 'tri', points: [{ x: 800, y: 460 }, { x: 840, y: 400 }, { x: 880, y: 460 }], closed: true, fill: { color: '#F59E0B' } },
          { type: 'image', position: { x: 900, y: 120 }, size: { width: 200, height: 150 }, data: PHOTO, fit: 'cover', border_radius: { tl: 8, tr: 8, bl: 8, br: 8 }, decorative: false, name: 'photo', is_icon: false },
          { type: 'image', position: { x: 900, y: 300 }, size: { width: 64, height: 64 }, data: ICON_SVG, color: '#16A34A', decorative: false, name: 'icon', is_icon: true, icon_type: 'bold' },
          {
            type: 'container', position: { x: 0, y: 480 }, size: { width: 360, height: 80 }, fill: { color: '#F3F4F6' }, stroke: { color: '#9CA3AF', width: 1 }, border_radius: { tl: 10, tr: 10, bl: 10, br: 10 }, padding: { top: 10, right: 10, bottom: 10, left: 10 },
            child: text('card', 0, 0, 0, 0, [run('Inside the card')], { position: undefined, size: undefined, font: { size: 18 } }),
          },
          { type: 'group', name: 'note', position: { x: 400, y: 480 }, size: { width: 300, height: 80 }, children: [text('grouped', 20, 20, 260, 40, [run('Grouped note')], { font: { size: 18 } })] },
          {
            type: 'flex', direction: 'row', gap: 20, position: { x: 720, y: 480 }, size: { width: 480, height: 60 }, name: 'cells', max_children: 2, min_children: 2,
            children: [text('left', 0, 0, 200, 40, [run('Left cell')], { position: undefined }), text('right', 0, 0, 200, 40, [run('Right cell')], { position: undefined })],
          },
          { type: 'infographic', position: { x: 0, y: 580 }, size: { width: 420, height: 74 }, data: { type: 'progress_bar', min_value: 0, max_value: 100, value: 68 }, colors: ['#2563EB'], decorative: false, name: 'progress' },
          { type: 'infographic', position: { x: 900, y: 560 }, size: { width: 300, height: 140 }, data: { type: 'pyramid', items: [{ heading: 'Base' }, { heading: 'Apex' }] }, colors: [], decorative: false, name: 'pyramid' },
        ],
      },
    ],
  };
}

function chartSlide() {
  const w = 300;
  const h = 200;
  return {
    id: 'charts',
    description: 'Every chart kind',
    elements: CHART_KINDS.map((kind, i) => ({
      type: 'chart', chart_type: kind, position: { x: 10 + (i % 4) * (w + 15), y: 10 + Math.floor(i / 4) * (h + 30) }, size: { width: w, height: h },
      categories: ['1', '2', '3'], series: [{ name: `${kind} A`, values: [3 + i, 5, 7.5] }, ...(['pie', 'donut', 'polar_area'].includes(kind) ? [] : [{ name: `${kind} B`, values: [2, 4, 1] }])],
      decorative: false, name: `chart_${kind}`,
    })),
  };
}

export function fixtureDeck() {
  const slide1 = firstSlide();
  return {
    width: 1280,
    height: 720,
    title: 'Fixture deck',
    slides: [
      { layout: slide1, notes: 'Open with the revenue story.', html: null, image: null, elementImages: { 'components.0.elements.11': ICON_PNG, 'components.0.elements.16': PYRAMID_PNG } },
      { layout: chartSlide(), notes: 'Every chart kind.', html: null, image: null },
      { layout: null, notes: null, html: '<div>smart</div>', image: pngDataUri(128, 72, (x, y) => [x * 2, y * 3, 128]) },
    ],
  };
}
