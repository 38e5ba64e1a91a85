import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';
import JSZip from 'jszip';
import PptxGenJS from 'pptxgenjs';

import { writePptx } from '../src/pptx_export/index.js';
import { walkLayout } from '../src/pptx_export/layout_walk.js';
import { convertPptxToJson, limitsFromEnv, LIMITS, PackageError } from '../src/pptx_to_json/index.js';
import { runTaskFile, tempTree } from './support/run_task.mjs';
import { fixtureDeck } from './pptx_fixture.mjs';
import { flattenConverted, plainText, tmpDir } from './pptx_tools.mjs';

// What each source element should come back as; layout-only kinds (groups, flexes, grids)
// are flattened by the export, and infographics, drawn as native shapes even where the page
// gave a picture of them, become plain shapes.
function expectedKind(el, hasPicture) {
  if (hasPicture && el.type !== 'infographic') return 'image';
  switch (el.type) {
    case 'container': return el.fill || el.stroke ? 'vector' : null;
    case 'group': case 'flex': case 'grid': case 'infographic': return null;
    default: return el.type;
  }
}

function sourceBox(item) {
  if (item.element.type !== 'vector') return item.box;
  const xs = item.element.points.map((p) => p.x + item.origin.x);
  const ys = item.element.points.map((p) => p.y + item.origin.y);
  return { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
}

test('export then conversion keeps the elements, their kinds, places, data and notes', async () => {
  const dir = tmpDir('qv-roundtrip-');
  const deck = fixtureDeck();
  const file = path.join(dir, 'deck.pptx');
  await writePptx(deck, file);
  const out = path.join(dir, 'conv');
  const { layouts } = await convertPptxToJson({ pptxPath: file, outputDir: out });
  assert.equal(layouts.length, deck.slides.length);
  let kept = 0;
  let total = 0;
  const misses = [];
  deck.slides.forEach((slideEntry, i) => {
    if (!slideEntry.layout) return;
    const converted = flattenConverted(layouts[i].elements);
    for (const item of walkLayout(slideEntry.layout)) {
      const key = item.path.join('.');
      const kind = expectedKind(item.element, !!slideEntry.elementImages?.[key]);
      if (!kind) continue;
      total += 1;
      const b = sourceBox(item);
      const hit = converted.find((c) => c.element.type === kind && Math.abs(c.box.x - b.x) <= 2 && Math.abs(c.box.y - b.y) <= 2 && Math.abs(c.box.w - b.w) <= 2 && Math.abs(c.box.h - b.h) <= 2);
      if (hit) kept += 1;
      else misses.push(`${key} ${kind} ${JSON.stringify(b)}`);
    }
  });
  assert.ok(total >= 25, `compared ${total} elements`);
  assert.ok(kept / total >= 0.95, `kept ${kept} of ${total}; missed: ${misses.join('; ')}`);

  const all = flattenConverted(layouts[0].elements).map((c) => c.element);
  const chart = all.find((e) => e.type === 'chart' && e.name === 'revenue');
  assert.deepEqual(chart.categories, ['Q1', 'Q2', 'Q3']);
  assert.deepEqual(chart.series, [{ name: 'Revenue', values: [12.5, 17.25, 31] }, { name: 'Cost', values: [9, 11, 13.5] }]);
  assert.equal(chart.chart_type, 'bar');
  const kinds = flattenConverted(layouts[1].elements).filter((c) => c.element.type === 'chart').map((c) => c.element.chart_type);
  // Polar-area charts have no native form and come back as pies.
  assert.deepEqual(kinds, ['bar', 'horizontal_bar', 'line', 'area', 'pie', 'donut', 'stacked_bar', 'horizontal_stacked_bar', 'scatter', 'radar', 'pie']);
  const table = all.find((e) => e.type === 'table');
  assert.deepEqual(table.columns.map((c) => plainText(c.runs)), ['Region', 'Sales']);
  assert.deepEqual(table.rows.map((r) => r.map((c) => plainText(c.runs))), [['North', '42'], ['South', '17']]);
  assert.equal(table.columns[0].color.color, '#1F2937');
  // The table's look: the header's fill and text, alignment, a cell's own line and the grey
  // lines of the rest, and no fill where the deck gave none.
  const cellLook = (c) => ({ fill: c.color?.color ?? null, text: c.runs[0].font?.color ?? null, bold: c.runs[0].font?.bold === true, align: c.alignment ?? 'left', bottom: c.borders?.bottom ? [c.borders.bottom.color, c.borders.bottom.width] : null });
  assert.deepEqual(table.columns.map(cellLook), [
    { fill: '#1F2937', text: '#FFFFFF', bold: true, align: 'left', bottom: ['#D1D5DB', 1] },
    { fill: '#1F2937', text: '#FFFFFF', bold: true, align: 'right', bottom: ['#D1D5DB', 1] },
  ]);
  assert.deepEqual(table.rows.map((r) => r.map((c) => [cellLook(c).fill, cellLook(c).bold, cellLook(c).align, cellLook(c).bottom])), [
    [[null, false, 'left', ['#D1D5DB', 1]], [null, false, 'right', ['#D1D5DB', 1]]],
    [[null, false, 'left', ['#DC2626', 2]], [null, false, 'right', ['#D1D5DB', 1]]],
  ]);
  const lead = all.find((e) => e.type === 'text' && e.name === 'lead');
  assert.equal(plainText(lead.runs), 'Revenue grew strongly');
  const strong = lead.runs.find((r) => r.text === 'strongly').font;
  assert.deepEqual([strong.italic, strong.underline, strong.color, strong.family, strong.size], [true, true, '#DC2626', 'DejaVu Serif', 22]);
  assert.equal(lead.alignment.horizontal, 'center');
  const list = all.find((e) => e.type === 'text-list');
  assert.deepEqual(list.items.map(plainText), ['First point', 'Second point']);
  const photo = all.find((e) => e.type === 'image' && e.name === 'photo');
  assert.match(photo.data, /^images\/[\w.-]+\.png$/);
  assert.ok(fs.statSync(path.join(out, photo.data)).size > 0);
  assert.equal(layouts[0].notes, 'Open with the revenue story.');
  assert.equal(layouts[2].notes, undefined);
});

// --- hostile and broken packages -------------------------------------------------------

async function zipOf(files, compression = 'DEFLATE') {
  const z = new JSZip();
  for (const [name, data] of Object.entries(files)) z.file(name, data);
  return z.generateAsync({ type: 'nodebuffer', compression });
}

// Rewrites the unpacked size of an entry in the central directory (and its local header).
function claimSize(buf, entryName, size) {
  const out = Buffer.from(buf);
  for (let i = 0; i + 46 < out.length; i++) {
    const sig = out.readUInt32LE(i);
    if (sig === 0x02014b50 && out.toString('utf8', i + 46, i + 46 + out.readUInt16LE(i + 28)) === entryName) out.writeUInt32LE(size, i + 24);
    if (sig === 0x04034b50 && out.toString('utf8', i + 30, i + 30 + out.readUInt16LE(i + 26)) === entryName) out.writeUInt32LE(size, i + 22);
  }
  return out;
}

const PRES = '<?xml version="1.0"?><p:presentation xmlns:p="p" xmlns:r="r"><p:sldSz cx="12192000" cy="6858000"/></p:presentation>';
const ROOT_RELS = '<?xml version="1.0"?><Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>';

test('hostile or broken packages fail with a clear error, before or while inflating', async () => {
  const zeros = Buffer.alloc(4 * 1024 * 1024);
  const base = { '_rels/.rels': ROOT_RELS, 'ppt/presentation.xml': PRES };
  const bomb = await zipOf({ ...base, 'ppt/media/zeros.bin': zeros });
  const honest = await zipOf({ ...base, 'ppt/media/small.bin': 'x'.repeat(100) });
  const lyingSmall = claimSize(await zipOf({ ...base, 'ppt/presentation.xml': PRES + ' '.repeat(3 * 1024 * 1024) }), 'ppt/presentation.xml', 4096);
  const cases = [
    ['not a zip', Buffer.from('plain text, not a package'), /not a PPTX package/],
    ['truncated', honest.subarray(0, honest.length - 30), /not a PPTX package|corrupt/],
    ['high ratio', bomb, /compression ratio above 100/],
    ['claims too much in total', claimSize(honest, 'ppt/media/small.bin', 600 * 1024 * 1024), /too large when unpacked|unpacks to more than/],
    ['understates its size', lyingSmall, /unpacks to more than its stated size/],
    ['DTD with entities', await zipOf({ ...base, 'ppt/presentation.xml': '<?xml version="1.0"?><!DOCTYPE p [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]><p:presentation xmlns:p="p">&b;</p:presentation>' }), /DTD or entities/],
    ['no presentation part', await zipOf({ 'a.txt': 'a' }), /no presentation part/],
    ['malformed XML', await zipOf({ ...base, 'ppt/presentation.xml': '<p:presentation><p:sldSz></p:presentation>' }), /not well-formed XML/],
  ];
  const dir = tmpDir('qv-hostile-');
  for (const [label, bytes, message] of cases) {
    const file = path.join(dir, `${label.replace(/\W+/g, '_')}.pptx`);
    fs.writeFileSync(file, bytes);
    await assert.rejects(convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out') }), (err) => {
      if (process.env.QV_DEBUG) console.log(label, err.message);
      assert.ok(err instanceof PackageError, `${label}: ${err}`);
      assert.match(err.message, message, label);
      return true;
    });
  }
  await assert.rejects(convertPptxToJson({ pptxPath: path.join(dir, 'absent.pptx'), outputDir: dir }), /PPTX not found/);
  assert.ok(zlib.deflateRawSync(zeros).length * 100 < zeros.length, 'the bomb fixture really has a ratio above 100');
});

test('package limits come from the settings the server hands over, read as the server reads them', () => {
  const cases = [
    [{}, [LIMITS.maxEntryUnpacked, LIMITS.maxTotalUnpacked, 100]],
    [{ ZIP_MAX_ENTRY_BYTES: '1000', ZIP_MAX_PACKAGE_BYTES: ' 5000 ', ZIP_MAX_COMPRESSION_RATIO: '0' }, [1000, 5000, 0]],
    [{ ZIP_MAX_ENTRY_BYTES: '0', ZIP_MAX_PACKAGE_BYTES: '-1', ZIP_MAX_COMPRESSION_RATIO: '2.5' }, [LIMITS.maxEntryUnpacked, LIMITS.maxTotalUnpacked, 100]],
    [{ ZIP_MAX_ENTRY_BYTES: '12kb', ZIP_MAX_PACKAGE_BYTES: '', ZIP_MAX_COMPRESSION_RATIO: '7' }, [LIMITS.maxEntryUnpacked, LIMITS.maxTotalUnpacked, 7]],
  ];
  for (const [env, expected] of cases) {
    const l = limitsFromEnv(env);
    assert.deepEqual([l.maxEntryUnpacked, l.maxTotalUnpacked, l.maxRatio], expected, JSON.stringify(env));
  }
});

test('the runner reads packages under the limits of its environment', async () => {
  const dirs = tempTree();
  try {
    const zeros = Buffer.alloc(4 * 1024 * 1024);
    const base = { '_rels/.rels': ROOT_RELS, 'ppt/presentation.xml': PRES };
    const bomb = path.join(dirs.root, 'bomb.pptx');
    fs.writeFileSync(bomb, await zipOf({ ...base, 'ppt/media/zeros.bin': zeros }));
    const honest = path.join(dirs.root, 'honest.pptx');
    fs.writeFileSync(honest, await zipOf({ ...base, 'ppt/media/text.bin': 'x'.repeat(5000) }));
    const cases = [
      ['ratio check on by default', bomb, {}, /compression ratio above 100/],
      ['ratio check turned off', bomb, { ZIP_MAX_COMPRESSION_RATIO: '0' }, null],
      ['a small entry limit', honest, { ZIP_MAX_ENTRY_BYTES: '4096' }, /too large when unpacked/],
      ['a small package limit', honest, { ZIP_MAX_PACKAGE_BYTES: '4096' }, /unpacks to more than 4096 bytes/],
      ['defaults', honest, {}, null],
    ];
    for (const [label, file, env, failure] of cases) {
      const res = await runTaskFile({ type: 'pptx-to-json', pptx_path: file }, dirs, env);
      if (failure) {
        assert.equal(res.status, 3, label);  // refused input, not a failure of the runner
        assert.match(res.stderr, failure, label);
      } else {
        assert.equal(res.status, 0, `${label}: ${res.stderr}`);
        assert.deepEqual(JSON.parse(fs.readFileSync(res.response.path, 'utf8')), { layouts: [] }, label);
      }
    }
  } finally {
    fs.rmSync(dirs.root, { recursive: true, force: true });
  }
});

test('merged table cells keep their extent through the PPTX and back', async () => {
  const cell = (text, spans = {}) => ({ runs: [{ text }], ...spans });
  const table = {
    type: 'table', position: { x: 40, y: 40 }, size: { width: 600, height: 240 }, decorative: false, name: 'merged',
    max_columns: 3, min_columns: 1, max_rows: 3, min_rows: 1,
    columns: [cell('Region'), cell('Sales', { col_span: 2 })],
    rows: [[cell('North', { row_span: 2 }), cell('Q1'), cell('Q2')], [cell('Q3'), cell('Q4')], [cell('South'), cell('Q5'), cell('Q6')]],
  };
  const dir = tmpDir('qv-merged-');
  const file = path.join(dir, 'merged.pptx');
  await writePptx({ width: 1280, height: 720, slides: [{ layout: { elements: [table] } }] }, file);
  const xml = await (await JSZip.loadAsync(fs.readFileSync(file))).file('ppt/slides/slide1.xml').async('string');
  assert.equal((xml.match(/<a:gridCol /g) || []).length, 3, 'three grid columns');
  assert.match(xml, /gridSpan="2"/);
  assert.match(xml, /rowSpan="2"/);
  const { layouts } = await convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out') });
  const back = layouts[0].elements.find((e) => e.type === 'table');
  const shape = (row) => row.map((c) => [plainText(c.runs), c.col_span ?? 1, c.row_span ?? 1]);
  assert.deepEqual(shape(back.columns), [['Region', 1, 1], ['Sales', 2, 1]]);
  assert.deepEqual(back.rows.map(shape), [[['North', 1, 2], ['Q1', 1, 1], ['Q2', 1, 1]], [['Q3', 1, 1], ['Q4', 1, 1]], [['South', 1, 1], ['Q5', 1, 1], ['Q6', 1, 1]]]);
  fs.rmSync(dir, { recursive: true, force: true });
});

// A 4x2 table written by pptxgenjs, its table properties set to `tblPr` and the package's
// table styles part to `styles` (when not given, the writer's own, which defines no style),
// converted back. The writer gives every run a
// black and every cell side a "none" of its own; both are taken out (except in the cell marked
// "own"), so that what the cells show comes from the style.
async function convertStyledTable(tblPr, styles) {
  const p = new PptxGenJS();
  const s = p.addSlide();
  const own = { text: 'own', options: { fill: { color: '00FF00' }, color: '0000FF' } };
  s.addTable([[{ text: 'Head' }, { text: 'Head 2' }], [{ text: 'Row 1' }, { text: 'x' }], [{ text: 'Row 2' }, own], [{ text: 'Row 3' }, { text: 'z' }]], { x: 1, y: 1, w: 6 });
  const zip = await JSZip.loadAsync(await p.write({ outputType: 'nodebuffer' }));
  const slide = (await zip.file('ppt/slides/slide1.xml').async('string'))
    .replace('<a:tblPr/>', tblPr)
    .replaceAll('<a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:rPr>', '</a:rPr>')
    .replace(/<a:ln[LRTB] [^>]*><a:noFill\/><\/a:ln[LRTB]>/g, '');
  zip.file('ppt/slides/slide1.xml', slide);
  if (styles) zip.file('ppt/tableStyles.xml', styles);
  const dir = tmpDir('qv-tblstyle-');
  try {
    const file = path.join(dir, 'styled.pptx');
    fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer' }));
    const { layouts } = await convertPptxToJson({ pptxPath: file, outputDir: path.join(dir, 'out') });
    return layouts[0].elements.find((e) => e.type === 'table');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("a table's style gives its cells the fills and text of their places: header, bands, first column", async () => {
  const part = (name, fill, text = '') => `<a:${name}>${text}<a:tcStyle><a:fill><a:solidFill>${fill}</a:solidFill></a:fill></a:tcStyle></a:${name}>`;
  const t = await convertStyledTable('<a:tblPr firstRow="1" bandRow="1" firstCol="1"><a:tableStyleId>{TEST-STYLE}</a:tableStyleId></a:tblPr>', `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{TEST-STYLE}"><a:tblStyle styleId="{TEST-STYLE}" styleName="Test">
    <a:wholeTbl><a:tcStyle><a:tcBdr><a:bottom><a:ln w="25400"><a:solidFill><a:srgbClr val="111111"/></a:solidFill></a:ln></a:bottom><a:insideH><a:ln w="12700"><a:solidFill><a:srgbClr val="999999"/></a:solidFill></a:ln></a:insideH></a:tcBdr><a:fill><a:solidFill><a:srgbClr val="EEEEEE"/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl>${part('band1H', '<a:srgbClr val="CCCCCC"/>')}
    <a:firstCol><a:tcTxStyle b="on"/></a:firstCol>
    ${part('firstRow', '<a:schemeClr val="accent1"/>', '<a:tcTxStyle b="on"><a:schemeClr val="lt1"/></a:tcTxStyle>')}
  </a:tblStyle></a:tblStyleLst>`);
  const look = (cell) => [cell.color?.color ?? null, cell.runs[0].font?.color ?? null, cell.runs[0].font?.bold === true];
  // pptxgenjs's default theme: accent1 4472C4, lt1 FFFFFF.
  assert.deepEqual(look(t.columns[0]), ['#4472C4', '#FFFFFF', true], 'header');
  assert.deepEqual(look(t.rows[0][1]), ['#CCCCCC', look(t.rows[0][1])[1], false], 'first band');
  assert.deepEqual(look(t.rows[1][1]).slice(0, 2), ['#00FF00', '#0000FF'], "the cell's own fill and colour win");
  assert.equal(t.rows[2][1].color?.color, '#CCCCCC', 'third body row: first band again');
  assert.equal(t.rows[0][0].runs[0].font?.bold, true, 'first column bold');
  assert.equal(t.rows[0][1].runs[0].font?.color === '#FFFFFF', false, 'body text keeps its own colour');
  // Lines between rows inside the table, a heavier one under the last row, none on the sides.
  const edges = (cell) => ['top', 'bottom', 'left'].map((k) => cell.borders?.[k]?.color ?? null);
  assert.deepEqual(edges(t.columns[0]), [null, '#999999', null], 'header: an inside line below');
  assert.deepEqual(edges(t.rows[0][0]), ['#999999', '#999999', null], 'a middle row');
  assert.deepEqual(edges(t.rows[2][0]), ['#999999', '#111111', null], 'the last row');
});

test('a table that names a built-in style by its id alone is drawn in that style, in the colours of the theme', async () => {
  // What a cell shows: fill (and its opacity), text colour, bold, and the colour and width of its
  // top, bottom and left lines.
  const look = (cell) => {
    const line = (k) => (cell.borders?.[k] ? [cell.borders[k].color, cell.borders[k].width] : null);
    return { fill: cell.color ? [cell.color.color, cell.color.opacity ?? 1] : null, text: cell.runs[0].font?.color ?? null, bold: cell.runs[0].font?.bold === true, top: line('top'), bottom: line('bottom'), left: line('left') };
  };
  // pptxgenjs's theme: accent1 4472C4, accent2 ED7D31, accent4 FFC000, dk1 000000, lt1 FFFFFF,
  // theme lines from 6350 EMU. Its slide is 10 in wide, so 1 pt (12700 EMU) is 1.78 px.
  const white = ['#FFFFFF', 1.78];
  const black = ['#000000', 1.78];
  const cases = [
    {
      style: 'Medium Style 2 - Accent 1', id: '{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}',
      // Tints of the accent mixed in linear light, as PowerPoint shows them.
      header: { fill: ['#4472C4', 1], text: '#FFFFFF', bold: true, top: white, bottom: ['#FFFFFF', 5.33], left: white },
      band1: { fill: ['#CFD5EA', 1], text: '#000000', bold: false, top: white, bottom: white, left: white },
      band2: { fill: ['#E9EBF5', 1], text: '#000000', bold: false, top: white, bottom: white, left: white },
    },
    { style: 'Medium Style 2 - Accent 4', id: '{00A15C55-8517-42AA-B614-E9B94910E393}', header: { fill: ['#FFC000', 1], text: '#FFFFFF', bold: true } },
    {
      style: 'Light Style 1', id: '{9D7B26C5-4107-4FEC-AEDC-1716B250EE53}',
      header: { fill: null, text: '#000000', bold: true, top: black, bottom: black, left: null },
      // The rule under the header is the header's own bottom line.
      band1: { fill: ['#000000', 0.2], bold: false, top: null, bottom: null, left: null },
      band2: { fill: null, top: null, bottom: null, left: null },
    },
    {
      style: 'Light Style 2 - Accent 2', id: '{72833802-FEF1-4C79-8D5D-14CF1EAF98D9}',
      header: { fill: ['#ED7D31', 1], text: '#FFFFFF', bold: true, top: ['#ED7D31', 1.78], left: null },
      band1: { fill: null, text: '#000000', top: ['#ED7D31', 1.78], bottom: ['#ED7D31', 1.78], left: ['#ED7D31', 1.78] },
    },
    {
      style: 'Themed Style 1 - Accent 1', id: '{3C2FFA5D-87B4-456A-9821-1D502468CF0F}',
      header: { fill: ['#4472C4', 1], text: '#FFFFFF', bold: true, left: ['#4472C4', 0.89] },
      band1: { fill: ['#4472C4', 0.4], text: '#000000', bold: false, top: ['#4472C4', 0.89], left: ['#4472C4', 0.89] },
      band2: { fill: null },
    },
    {
      style: 'No Style, Table Grid', id: '{5940675A-B579-460E-94D1-54222C63F5DA}',
      header: { fill: null, text: '#000000', bold: true, top: black, bottom: black, left: black },
      band1: { fill: null, bold: false, top: black, bottom: black, left: black },
    },
    { style: 'No Style, No Grid', id: '{2D5ABB26-0587-4C30-8999-92F81FD0307C}', header: { fill: null, bold: true, top: null, left: null }, band1: { fill: null, bottom: null } },
    // An id no one defines: the cells keep only what they say themselves.
    { style: 'unknown', id: '{00000000-0000-4000-8000-000000000000}', header: { fill: null, bold: false, top: null, bottom: null }, band1: { fill: null, left: null } },
  ];
  for (const c of cases) {
    const t = await convertStyledTable(`<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>${c.id}</a:tableStyleId></a:tblPr>`);
    const seen = { header: look(t.columns[1]), band1: look(t.rows[0][0]), band2: look(t.rows[1][0]) };
    for (const place of ['header', 'band1', 'band2']) {
      for (const [key, want] of Object.entries(c[place] ?? {})) assert.deepEqual(seen[place][key], want, `${c.style}, ${place}: ${key}`);
    }
    // The cell that sets its own fill and colour keeps them under every style.
    assert.deepEqual([t.rows[1][1].color?.color, t.rows[1][1].runs[0].font?.color], ['#00FF00', '#0000FF'], `${c.style}: the cell's own look`);
  }
});
