// Kinds that show items in order along a line or a rise: timeline, roadmap, milestone
// timeline, staircase, supply chain, stair-step blocks, maturity model, diagonal circles,
// chevron process and customer journey.

import { itemsOf, itemTexts, largestItemSize, px, shade, str, itemIcon } from './canvas.js';

const texts = itemTexts;

export function timeline(c, data) {
  const items = itemsOf(data);
  if (c.fillBand) return timelineDown(c, items);
  const n = Math.max(1, items.length);
  const y = c.h / 2;
  const step = c.w / n;
  c.line(step / 2, y, c.w - step / 2, y, '#9CA3AF', 3);
  items.forEach((it, i) => {
    const x = step * (i + 0.5);
    c.circle(x, y, Math.min(14, step / 6), c.color(i), { stroke: '#FFFFFF', sw: 3 });
    const above = i % 2 === 0;
    c.text(x - step / 2 + 4, above ? 0 : y + 20, step - 8, y - 24, { ...texts(it), valign: above ? 'end' : 'start' });
  });
}

// A timeline that fills its band: the steps go down a line at the left, each step's heading and
// description in a row as wide as the band, set at the largest size (up to the band's) at which
// every step fits its row. Across the band, short steps would leave it mostly empty, their
// texts small under the dots.
function timelineDown(c, items) {
  const n = Math.max(1, items.length);
  const rowH = c.h / n;
  const r = Math.min(16, rowH / 5);
  const lx = r + 4;
  const tx = lx + r + 24;
  const tw = c.w - tx;
  const th = rowH - 8;
  c.base = largestItemSize(items.map(texts), tw, th, c.base, c.fillBand.maxTextSize);
  if (n > 1) c.line(lx, rowH / 2, lx, c.h - rowH / 2, '#9CA3AF', 3);
  items.forEach((it, i) => {
    c.circle(lx, rowH * (i + 0.5), r, c.color(i), { stroke: '#FFFFFF', sw: 3 });
    c.text(tx, rowH * i + 4, tw, th, { ...texts(it), align: 'left', valign: 'center' });
  });
}

export function milestone_timeline(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const y = c.h * 0.42;
  const step = c.w / n;
  c.rect(0, y - 3, c.w, 6, c.light(0, 0.6), { r: 3 });
  items.forEach((it, i) => {
    const x = step * (i + 0.5);
    const s = Math.min(16, step / 5);
    c.poly([[x, y - s], [x + s, y], [x, y + s], [x - s, y]], c.color(i), { stroke: '#FFFFFF', sw: 2 });
    c.text(x - step / 2 + 4, 0, step - 8, y - s - 6, { heading: str(it.label), valign: 'end', size: c.base * 0.9 });
    c.text(x - step / 2 + 4, y + s + 6, step - 8, c.h - y - s - 6, { heading: str(it.heading), description: str(it.description), valign: 'start', icon: itemIcon(it) });
  });
}

export function roadmap(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const bandH = Math.min(56, c.h * 0.24);
  const y = c.h * 0.1;
  const step = c.w / n;
  items.forEach((it, i) => {
    const x = i * step;
    const tip = Math.min(24, step * 0.2);
    const pts = [[x, y], [x + step - 4, y], [x + step - 4 + tip, y + bandH / 2], [x + step - 4, y + bandH], [x, y + bandH]];
    if (i > 0) pts.push([x + tip, y + bandH / 2]);
    c.poly(pts, c.color(i));
    c.text(x + tip + 4, y, step - tip * 2, bandH, { heading: str(it.label || it.heading), fill: c.onColor(c.color(i)) });
    c.rect(x + 8, y + bandH + 12, step - 16, c.h - y - bandH - 16, c.light(i, 0.88), { r: 8 });
    c.text(x + 14, y + bandH + 16, step - 28, c.h - y - bandH - 24, { heading: it.label ? str(it.heading) : '', description: str(it.description), valign: 'start', icon: itemIcon(it) });
  });
}

export function staircase(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const step = c.w / n;
  items.forEach((it, i) => {
    const h = (c.h * (i + 1)) / n;
    c.rect(i * step + 2, c.h - h, step - 4, h, c.color(i), { r: 4 });
    c.text(i * step + 8, c.h - h + 6, step - 16, Math.min(h - 12, c.h * 0.45), { ...texts(it), fill: c.onColor(c.color(i)), valign: 'start' });
  });
}

export function stair_step_blocks(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const bw = c.w / (n * 0.75 + 0.25);
  const bh = c.h / (n * 0.7 + 0.3);
  items.forEach((it, i) => {
    const x = i * bw * 0.75;
    const y = c.h - bh - i * bh * 0.7;
    c.rect(x, y, bw - 6, bh - 6, c.color(i), { r: 10 });
    c.text(x + 10, y + 6, bw - 26, bh - 18, { ...texts(it), fill: c.onColor(c.color(i)) });
  });
}

export function maturity_model(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const step = c.w / n;
  c.line(0, c.h - 2, c.w, c.h * 0.02, c.light(0, 0.5), 2, { dash: '6 4', arrow: true });
  items.forEach((it, i) => {
    const h = c.h * (0.35 + (0.65 * (i + 1)) / n);
    const fill = shade(c.color(0), 0.65 - (0.65 * i) / Math.max(1, n - 1));
    c.rect(i * step + 4, c.h - h, step - 8, h, fill, { r: 8 });
    c.text(i * step + 10, c.h - h + 6, step - 20, 30, { heading: `Level ${i + 1}`, fill: c.onColor(fill), size: c.base * 0.8, valign: 'start' });
    c.text(i * step + 10, c.h - h + 36, step - 20, h - 44, { ...texts(it), fill: c.onColor(fill), valign: 'start' });
  });
}

export function supply_chain(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const gap = Math.min(40, c.w / (n * 4));
  const bw = (c.w - gap * (n - 1)) / n;
  const bh = c.h * 0.6;
  const y = (c.h - bh) / 2;
  items.forEach((it, i) => {
    const x = i * (bw + gap);
    c.rect(x, y, bw, bh, c.color(i), { r: 12 });
    c.text(x + 8, y + 8, bw - 16, bh - 16, { ...texts(it), fill: c.onColor(c.color(i)) });
    if (i < n - 1) c.line(x + bw + 2, c.h / 2, x + bw + gap - 2, c.h / 2, '#6B7280', 3, { arrow: true });
  });
}

export function chevron_process(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const tip = Math.min(30, c.w / n / 4);
  const step = (c.w - tip) / n;
  const bh = Math.min(c.h * 0.4, 90);
  items.forEach((it, i) => {
    const x = i * step;
    const pts = [[x, 0], [x + step, 0], [x + step + tip, bh / 2], [x + step, bh], [x, bh]];
    if (i > 0) pts.push([x + tip, bh / 2]);
    c.poly(pts, c.color(i), { stroke: '#FFFFFF', sw: 3 });
    c.text(x + tip + 4, 0, step - tip - 4, bh, { heading: str(it.heading), fill: c.onColor(c.color(i)) });
    c.text(x + 6, bh + 10, step - 12, c.h - bh - 10, { description: str(it.description), label: str(it.label), valign: 'start', icon: itemIcon(it) });
  });
}

export function diagonal_circles(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const r = Math.min(c.w / (n * 2.2), c.h / (n + 1.4));
  const pos = (i) => ({ x: r + ((c.w - 2 * r) * i) / Math.max(1, n - 1 || 1), y: c.h - r - ((c.h - 2 * r) * i) / Math.max(1, n - 1 || 1) });
  for (let i = 0; i < n - 1; i++) {
    const a = pos(i);
    const b = pos(i + 1);
    c.line(a.x, a.y, b.x, b.y, c.light(0, 0.5), 3);
  }
  items.forEach((it, i) => {
    const p = n === 1 ? { x: c.w / 2, y: c.h / 2 } : pos(i);
    c.circle(p.x, p.y, r, c.color(i), { stroke: '#FFFFFF', sw: 4 });
    c.text(p.x - r * 0.85, p.y - r * 0.85, r * 1.7, r * 1.7, { heading: str(it.heading), fill: c.onColor(c.color(i)), size: Math.min(c.base, r / 3) });
    const tx = p.x + r + 8;
    const room = c.w - tx;
    if (it.description && room > 60) c.text(tx, p.y - r, room, r * 2, { description: str(it.description), align: 'left' });
  });
}

export function customer_journey(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const step = c.w / n;
  const mid = c.h * 0.45;
  const amp = c.h * 0.12;
  const start = typeof data.start_color === 'string' && data.start_color ? data.start_color : null;
  const pts = items.map((_, i) => ({ x: step * (i + 0.5), y: mid + (i % 2 ? amp : -amp) }));
  if (pts.length > 1) {
    let d = `M${px(pts[0].x)},${px(pts[0].y)}`;
    for (let i = 1; i < pts.length; i++) {
      const a = pts[i - 1];
      const b = pts[i];
      d += ` C${px((a.x + b.x) / 2)},${px(a.y)} ${px((a.x + b.x) / 2)},${px(b.y)} ${px(b.x)},${px(b.y)}`;
    }
    c.path(d, 'none', { stroke: c.light(0, 0.45), sw: 5, dash: '10 6' });
  }
  items.forEach((it, i) => {
    const fill = i === 0 && start ? shade(start, 0) : c.color(i);
    const p = pts[i];
    const r = Math.min(30, step / 4);
    c.circle(p.x, p.y, r, fill, { stroke: '#FFFFFF', sw: 4 });
    c.text(p.x - r, p.y - r, r * 2, r * 2, { heading: String(i + 1), fill: c.onColor(fill) });
    const below = i % 2 === 0;
    c.text(p.x - step / 2 + 4, below ? p.y + r + 6 : 0, step - 8, below ? c.h - p.y - r - 6 : p.y - r - 6, { ...texts(it), valign: below ? 'start' : 'end' });
  });
}
