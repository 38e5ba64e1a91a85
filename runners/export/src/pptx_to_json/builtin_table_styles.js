// The table styles PowerPoint ships with. A table may name one of them by its id alone: the
// package's tableStyles.xml then holds no entry for it, since every reader is expected to know
// them. Each is written here as the a:tblStyle a package would carry, in the theme colour it is
// built on (an accent, or the text colour for the plain variant), so that it goes through the
// same reading as a style the package defines.

import { parseXml, rootOf } from './xml.js';

const ln = (w, color, extra = '') => `<a:ln w="${w}" cmpd="sng"><a:solidFill><a:schemeClr val="${color}"/></a:solidFill>${extra}</a:ln>`;
const none = '<a:ln><a:noFill/></a:ln>';
const lnRef = (idx, color) => `<a:lnRef idx="${idx}"><a:schemeClr val="${color}"/></a:lnRef>`;
const edges = (sides) => `<a:tcBdr>${Object.entries(sides).map(([side, line]) => `<a:${side}>${line}</a:${side}>`).join('')}</a:tcBdr>`;
const allEdges = (line) => edges({ left: line, right: line, top: line, bottom: line, insideH: line, insideV: line });
const solid = (color, mod = '') => `<a:fill><a:solidFill><a:schemeClr val="${color}">${mod}</a:schemeClr></a:solidFill></a:fill>`;
const noFill = '<a:fill><a:noFill/></a:fill>';
const text = (color, bold = false) => `<a:tcTxStyle${bold ? ' b="on"' : ''}><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="${color}"/></a:tcTxStyle>`;
const bold = '<a:tcTxStyle b="on"/>';
const part = (name, txStyle, tcStyle) => `<a:${name}>${txStyle}<a:tcStyle>${tcStyle}</a:tcStyle></a:${name}>`;

// The parts of each family for its colour `c`.
const FAMILIES = {
  // Lines all round in the colour; header filled with it.
  themed1: (c) => [
    part('wholeTbl', text('dk1'), allEdges(lnRef(1, c)) + noFill),
    part('band1H', '', `<a:tcBdr/>${solid(c, '<a:alpha val="40000"/>')}`),
    part('band1V', '', `<a:tcBdr/>${solid(c, '<a:alpha val="40000"/>')}`),
    part('lastCol', bold, '<a:tcBdr/>'),
    part('firstCol', bold, '<a:tcBdr/>'),
    part('lastRow', bold, edges({ top: ln(50800, c) }) + noFill),
    part('firstRow', text('lt1', true), `<a:tcBdr/><a:fillRef idx="3"><a:schemeClr val="${c}"/></a:fillRef>`),
  ],
  // A rule above and below the table and under the header; light bands.
  light1: (c) => [
    part('wholeTbl', text('tx1'), edges({ top: ln(12700, c), bottom: ln(12700, c) }) + noFill),
    part('band1H', '', `<a:tcBdr/>${solid(c, '<a:alpha val="20000"/>')}`),
    part('band1V', '', `<a:tcBdr/>${solid(c, '<a:alpha val="20000"/>')}`),
    part('lastCol', bold, '<a:tcBdr/>'),
    part('firstCol', bold, '<a:tcBdr/>'),
    part('lastRow', bold, edges({ top: ln(12700, c) }) + noFill),
    part('firstRow', bold, edges({ bottom: ln(12700, c) }) + noFill),
  ],
  // An outline in the colour, lines between the bands, a filled header with light text.
  light2: (c) => [
    part('wholeTbl', text('tx1'), edges({ left: ln(12700, c), right: ln(12700, c), top: ln(12700, c), bottom: ln(12700, c) }) + noFill),
    part('band1H', '', edges({ top: ln(12700, c), bottom: ln(12700, c) })),
    part('band1V', '', edges({ left: ln(12700, c), right: ln(12700, c) })),
    part('band2V', '', edges({ left: ln(12700, c), right: ln(12700, c) })),
    part('lastCol', bold, '<a:tcBdr/>'),
    part('firstCol', bold, '<a:tcBdr/>'),
    part('lastRow', bold, edges({ top: ln(50800, c) })),
    part('firstRow', text('bg1', true), `<a:tcBdr/>${solid(c)}`),
  ],
  // Light ground with lines in the colour between rows; a filled header.
  medium1: (c) => [
    part('wholeTbl', text('dk1'), edges({ left: ln(12700, c), right: ln(12700, c), top: ln(12700, c), bottom: ln(12700, c), insideH: ln(12700, c), insideV: none }) + solid('lt1')),
    part('band1H', '', `<a:tcBdr/>${solid(c, '<a:tint val="20000"/>')}`),
    part('band1V', '', `<a:tcBdr/>${solid(c, '<a:tint val="20000"/>')}`),
    part('lastCol', bold, '<a:tcBdr/>'),
    part('firstCol', bold, '<a:tcBdr/>'),
    part('lastRow', bold, edges({ top: ln(50800, c) }) + solid('lt1')),
    part('firstRow', text('lt1', true), `<a:tcBdr/>${solid(c)}`),
  ],
  // Tinted cells parted by light lines; header, footer and edge columns filled with the colour.
  medium2: (c) => [
    part('wholeTbl', text('dk1'), allEdges(ln(12700, 'lt1')) + solid(c, '<a:tint val="20000"/>')),
    part('band1H', '', `<a:tcBdr/>${solid(c, '<a:tint val="40000"/>')}`),
    part('band2H', '', '<a:tcBdr/>'),
    part('band1V', '', `<a:tcBdr/>${solid(c, '<a:tint val="40000"/>')}`),
    part('band2V', '', '<a:tcBdr/>'),
    part('lastCol', text('lt1', true), `<a:tcBdr/>${solid(c)}`),
    part('firstCol', text('lt1', true), `<a:tcBdr/>${solid(c)}`),
    part('lastRow', text('lt1', true), edges({ top: ln(38100, 'lt1') }) + solid(c)),
    part('firstRow', text('lt1', true), edges({ bottom: ln(38100, 'lt1') }) + solid(c)),
  ],
  // Text only: no fill, and no lines or a grid of lines in the text colour.
  plain: () => [
    part('wholeTbl', text('tx1'), allEdges(none) + noFill),
    part('lastCol', bold, '<a:tcBdr/>'),
    part('firstCol', bold, '<a:tcBdr/>'),
    part('lastRow', bold, '<a:tcBdr/>'),
    part('firstRow', bold, '<a:tcBdr/>'),
  ],
  grid: () => [
    part('wholeTbl', text('tx1'), allEdges(ln(12700, 'tx1')) + noFill),
    part('lastCol', bold, '<a:tcBdr/>'),
    part('firstCol', bold, '<a:tcBdr/>'),
    part('lastRow', bold, '<a:tcBdr/>'),
    part('firstRow', bold, '<a:tcBdr/>'),
  ],
};

// [family, colour, name, ids]; a style known under two ids (both are met in files) lists both.
const ACCENTS = [1, 2, 3, 4, 5, 6].map((n) => `accent${n}`);
const STYLES = [
  ['plain', 'tx1', 'No Style, No Grid', ['{2D5ABB26-0587-4C30-8999-92F81FD0307C}']],
  ['grid', 'tx1', 'No Style, Table Grid', ['{5940675A-B579-460E-94D1-54222C63F5DA}']],
  ...[
    '{3C2FFA5D-87B4-456A-9821-1D502468CF0F}', '{284E427A-3D55-4303-BF80-6455036E1DE7}', '{69C7853C-536D-4A76-A0AE-DD22124D55A5}',
    '{775DCB02-9BB8-47FD-8907-85C794F793BA}', '{35758FB7-9AC5-4552-8A53-C91805E547FA}', '{08FB837D-C827-4EFA-A057-4D05807E0F7C}',
  ].map((id, i) => ['themed1', ACCENTS[i], `Themed Style 1 - Accent ${i + 1}`, [id]]),
  ['light1', 'tx1', 'Light Style 1', ['{9D7B26C5-4107-4FEC-AEDC-1716B250EE53}', '{9D7B26C5-4107-4FEC-AEDC-1716B250A1EF}']],
  ...[
    ['{3B4B98B0-60AC-42C2-AFA5-B58CD77FA1E5}'], ['{0E3FDE45-AF77-4B5C-9715-49D594BDF05E}'], ['{C083E6E3-FA7D-4D7B-A595-EF9225AFEA82}'],
    ['{D27102A9-8310-4765-A935-A1911B00CA55}'], ['{5FD0F851-EC5A-4D38-B0AD-8093EC10F338}'], ['{68D230F3-CF80-4859-8CE7-A43EE81993B5}'],
  ].map((ids, i) => ['light1', ACCENTS[i], `Light Style 1 - Accent ${i + 1}`, ids]),
  ['light2', 'tx1', 'Light Style 2', ['{7E9639D4-E3E2-4D34-9284-5A2195B3D0D7}']],
  ...[
    ['{69012ECD-51FC-41F1-AA8D-1B2483CD663E}'], ['{72833802-FEF1-4C79-8D5D-14CF1EAF98D9}'], ['{F2DE63D5-997A-4646-A377-4702673A728D}'],
    ['{17292A2E-F333-43FB-9621-5CBBE7FDCDCB}'], ['{5A111915-BE36-4E01-A7E5-04B1672EAD1C}', '{5A111915-BE36-4E01-A7E5-04B1672EAD32}'], ['{912C8C85-51F0-491E-9774-3900AFEF0FD7}'],
  ].map((ids, i) => ['light2', ACCENTS[i], `Light Style 2 - Accent ${i + 1}`, ids]),
  ['medium1', 'dk1', 'Medium Style 1', ['{793D81CF-94F2-401A-BA57-92F5A7B2D0C5}']],
  ...[
    '{B301B821-A1FF-4177-AEE7-76D212191A09}', '{9DCAF9ED-07DC-4A11-8D7F-57B35C25682E}', '{1FECB4D8-DB02-4DC6-A0A2-4F2EBAE1DC90}',
    '{1E171933-4619-4E11-9A3F-F7608DF75F80}', '{FABFCF23-3B69-468F-B69F-88F6DE6A72F2}', '{10A1B5D5-9B99-4C35-A422-299274C87663}',
  ].map((id, i) => ['medium1', ACCENTS[i], `Medium Style 1 - Accent ${i + 1}`, [id]]),
  ['medium2', 'dk1', 'Medium Style 2', ['{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}']],
  ...[
    ['{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}'], ['{21E4AEA4-8DFA-4A89-87EB-49C32662AFE8}', '{21E4AEA4-8DFA-4A89-87EB-49C32662AFE0}'], ['{F5AB1C69-6EDB-4FF4-983F-18BD219EF322}'],
    ['{00A15C55-8517-42AA-B614-E9B94910E393}'], ['{7DF18680-E054-41AD-8BC1-D1AEF772440D}'], ['{93296810-A885-4BE3-A3E7-6D5BEEA58F35}'],
  ].map((ids, i) => ['medium2', ACCENTS[i], `Medium Style 2 - Accent ${i + 1}`, ids]),
];

const BY_ID = new Map();
for (const [family, color, name, ids] of STYLES) for (const id of ids) BY_ID.set(id.toUpperCase(), { family, color, name, id });

const parsed = new Map();

// The a:tblStyle node of the built-in style `id`, or null for an id PowerPoint does not ship.
export function builtinTableStyle(id) {
  const key = String(id ?? '').trim().toUpperCase();
  const known = BY_ID.get(key);
  if (!known) return null;
  if (!parsed.has(key)) {
    const xml = `<a:tblStyle xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" styleId="${known.id}" styleName="${known.name}">${FAMILIES[known.family](known.color).join('')}</a:tblStyle>`;
    parsed.set(key, rootOf(parseXml(xml, 'built-in table style')));
  }
  return parsed.get(key);
}

// Names of the built-in styles by id, for callers that list them.
export function builtinTableStyleNames() {
  return new Map([...BY_ID.values()].map((s) => [s.id, s.name]));
}
