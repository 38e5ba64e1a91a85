// Meters (progress bar, gauge), the gantt chart and the kinds laid out as grids: comparison
// matrix, impact-effort matrix and before-and-after pairs.

import { itemsOf, num, px, str, itemIcon } from './canvas.js';

function fraction(data) {
  const lo = num(data.min_value, 0);
  const hi = num(data.max_value, 100);
  if (!(hi > lo)) return 0;
  return Math.max(0, Math.min(1, (num(data.value, lo) - lo) / (hi - lo)));
}

function valueText(data) {
  const lo = num(data.min_value, 0);
  const hi = num(data.max_value, 100);
  const v = num(data.value, lo);
  return lo === 0 && hi === 100 ? `${+v.toFixed(1)}%` : `${+v.toFixed(2)}`;
}

export function progress_bar(c, data) {
  const f = fraction(data);
  const barH = Math.min(c.h * 0.45, 36);
  const y = c.h - barH - 4;
  c.rect(0, y, c.w, barH, c.light(0, 0.82), { r: barH / 2 });
  if (f > 0) c.rect(0, y, Math.max(barH, c.w * f), barH, c.color(0), { r: barH / 2 });
  c.text(0, 0, c.w * 0.6, y - 2, { heading: valueText(data), align: 'left', valign: 'end', size: Math.min(28, c.base * 1.3) });
  c.text(c.w * 0.6, 0, c.w * 0.4, y - 2, { description: `${+num(data.min_value, 0).toFixed(2)} – ${+num(data.max_value, 100).toFixed(2)}`, align: 'right', valign: 'end' });
}

export function gauge(c, data) {
  const f = fraction(data);
  const cx = c.w / 2;
  const r = Math.min(c.w / 2, c.h * 0.85) - 8;
  const cy = 8 + r;
  const t = Math.max(10, r * 0.22);
  const at = (a, rad) => [cx - rad * Math.cos(a), cy - rad * Math.sin(a)];
  const band = (a0, a1, fill) => {
    const [x0, y0] = at(a0, r);
    const [x1, y1] = at(a1, r);
    const [x2, y2] = at(a1, r - t);
    const [x3, y3] = at(a0, r - t);
    c.path(`M${px(x0)},${px(y0)} A${px(r)},${px(r)} 0 0 1 ${px(x1)},${px(y1)} L${px(x2)},${px(y2)} A${px(r - t)},${px(r - t)} 0 0 0 ${px(x3)},${px(y3)} Z`, fill);
  };
  band(0, Math.PI, c.light(0, 0.82));
  if (f > 0) band(0, Math.PI * f, c.color(0));
  const [nx, ny] = at(Math.PI * f, r - t - 6);
  c.line(cx, cy, nx, ny, '#374151', 3);
  c.circle(cx, cy, 6, '#374151');
  c.text(cx - r, cy - r * 0.55, r * 2, r * 0.4, { heading: valueText(data), size: Math.min(32, c.base * 1.5) });
  c.text(cx - r - 4, cy + 4, t + 30, c.h - cy - 4, { description: String(num(data.min_value, 0)), valign: 'start' });
  c.text(cx + r - t - 26, cy + 4, t + 30, c.h - cy - 4, { description: String(num(data.max_value, 100)), valign: 'start' });
}

export function gantt(c, data) {
  const columns = Array.isArray(data.columns) ? data.columns : [];
  const rows = Array.isArray(data.rows) ? data.rows : [];
  const labelW = c.w * 0.2;
  const headH = Math.min(36, c.h * 0.14);
  const colW = (c.w - labelW) / Math.max(1, columns.length);
  const rowH = (c.h - headH) / Math.max(1, rows.length);
  columns.forEach((col, i) => {
    c.rect(labelW + i * colW, 0, colW - 2, headH, c.color(0));
    c.text(labelW + i * colW, 0, colW - 2, headH, { heading: str(col?.label), fill: c.onColor(c.color(0)), size: c.base * 0.85 });
    c.line(labelW + i * colW, headH, labelW + i * colW, c.h, '#E5E7EB', 1);
  });
  const at = (point) => {
    const col = Math.max(0, Math.min(columns.length, Math.floor(num(point?.column, 0))));
    const off = Math.max(0, Math.min(1, num(point?.offset, 0)));
    return labelW + (col + off) * colW;
  };
  rows.forEach((row, ri) => {
    const y = headH + ri * rowH;
    if (ri % 2 === 0) c.rect(0, y, c.w, rowH, '#F3F4F6');
    c.text(4, y, labelW - 8, rowH, { heading: str(row?.label), align: 'left', size: c.base * 0.85 });
    const bars = Array.isArray(row?.items) ? row.items : [];
    const barH = Math.min(26, (rowH - 8) / Math.max(1, bars.length));
    bars.forEach((bar, bi) => {
      const x0 = at(bar?.start);
      // An end at offset 0 of a column reaches into it only when given so; at least a sliver shows.
      const x1 = Math.max(x0 + 6, at(bar?.end));
      const by = y + 4 + bi * (barH + 2) + (rowH - 8 - bars.length * (barH + 2)) / 2;
      c.rect(x0, by, x1 - x0, barH, c.color(ri + 1), { r: 4 });
      c.text(x0 + 4, by, x1 - x0 - 8, barH, { heading: str(bar?.name), fill: c.onColor(c.color(ri + 1)), size: Math.min(c.base * 0.75, barH * 0.7), align: 'left' });
    });
  });
}

export function comparison_matrix(c, data) {
  const criteria = Array.isArray(data.criteria) ? data.criteria.map(str) : [];
  const items = itemsOf(data);
  const cols = criteria.length + 1;
  const colW = c.w / cols;
  const rowH = c.h / (items.length + 1);
  c.rect(0, 0, c.w, rowH, c.color(0), { r: 6 });
  criteria.forEach((cr, i) => c.text((i + 1) * colW, 0, colW, rowH, { heading: cr, fill: c.onColor(c.color(0)) }));
  items.forEach((it, ri) => {
    const y = (ri + 1) * rowH;
    c.rect(0, y + 2, c.w, rowH - 4, ri % 2 ? '#FFFFFF' : c.light(0, 0.9), { r: 4 });
    c.text(8, y, colW - 8, rowH, { heading: str(it.heading), align: 'left' });
    const values = Array.isArray(it.values) ? it.values : [];
    values.slice(0, criteria.length).forEach((v, ci) => c.text((ci + 1) * colW, y, colW, rowH, { description: str(v), weight: 400 }));
  });
}

export function impact_effort_matrix(c, data) {
  const items = itemsOf(data).slice(0, 4);
  const axis = 28;
  const gx = axis + 6;
  const gw = c.w - gx;
  const gh = c.h - axis - 6;
  const qw = gw / 2;
  const qh = gh / 2;
  items.forEach((it, i) => {
    const x = gx + (i % 2) * qw;
    const y = Math.floor(i / 2) * qh;
    c.rect(x + 3, y + 3, qw - 6, qh - 6, c.light(i, 0.75), { r: 8 });
    c.text(x + 10, y + 6, qw - 20, qh - 12, { heading: str(it.heading), description: str(it.description), label: str(it.label), icon: itemIcon(it) });
  });
  c.line(gx, gh, c.w, gh, '#6B7280', 2, { arrow: true });
  c.line(gx, gh, gx, 0, '#6B7280', 2, { arrow: true });
  c.text(gx, gh + 4, gw, axis, { heading: str(data.x_axis_label), size: c.base * 0.85 });
  c.text(gx, gh + 4, 60, axis, { description: str(data.low_label), align: 'left' });
  c.text(c.w - 60, gh + 4, 60, axis, { description: str(data.high_label), align: 'right' });
  c.turnedText(-gh / 2 + axis / 2, gh / 2 - axis / 2, gh, axis, str(data.y_axis_label), c.base * 0.85);
}

export function before_after(c, data) {
  const items = itemsOf(data);
  const pairs = Math.max(1, Math.floor(items.length / 2));
  const headH = Math.min(44, c.h * 0.14);
  const colW = c.w * 0.44;
  const gap = c.w - colW * 2;
  c.rect(0, 0, colW, headH, c.color(1), { r: 8 });
  c.rect(colW + gap, 0, colW, headH, c.color(0), { r: 8 });
  c.text(0, 0, colW, headH, { heading: str(data.before_label), fill: c.onColor(c.color(1)) });
  c.text(colW + gap, 0, colW, headH, { heading: str(data.after_label), fill: c.onColor(c.color(0)) });
  const rowH = (c.h - headH - 8) / pairs;
  for (let p = 0; p < pairs; p++) {
    const y = headH + 8 + p * rowH;
    const before = items[p * 2] ?? {};
    const after = items[p * 2 + 1] ?? {};
    c.rect(0, y + 3, colW, rowH - 6, c.light(1, 0.85), { r: 8 });
    c.rect(colW + gap, y + 3, colW, rowH - 6, c.light(0, 0.85), { r: 8 });
    c.text(10, y + 3, colW - 20, rowH - 6, { heading: str(before.heading), description: str(before.description) });
    c.text(colW + gap + 10, y + 3, colW - 20, rowH - 6, { heading: str(after.heading), description: str(after.description) });
    c.line(colW + 8, y + rowH / 2, colW + gap - 8, y + rowH / 2, '#6B7280', 3, { arrow: true });
  }
}
