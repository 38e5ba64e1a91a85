// Kinds with a centre, layers or a hierarchy: pillar framework, transformation hub, risk
// matrix, radial cycle, segmented wheel, the two funnels, pyramid, org chart, decision tree and
// mind map.

import { itemsOf, itemTexts, num, px, shade, str, itemIcon } from './canvas.js';

const texts = itemTexts;

function ringSegment(cx, cy, r, r0, a0, a1) {
  const p = (rad, a) => `${px(cx + rad * Math.sin(a))},${px(cy - rad * Math.cos(a))}`;
  const large = a1 - a0 > Math.PI ? 1 : 0;
  return `M${p(r, a0)} A${px(r)},${px(r)} 0 ${large} 1 ${p(r, a1)} L${p(r0, a1)} A${px(r0)},${px(r0)} 0 ${large} 0 ${p(r0, a0)} Z`;
}

export function pillar_framework(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const roofH = c.h * 0.2;
  const baseH = c.h * 0.08;
  c.poly([[0, roofH], [c.w / 2, 0], [c.w, roofH]], c.color(0));
  c.text(c.w * 0.2, roofH * 0.3, c.w * 0.6, roofH * 0.7, { heading: str(data.title), fill: c.onColor(c.color(0)) });
  const gap = Math.min(20, c.w / (n * 6));
  const pw = (c.w - gap * (n + 1)) / n;
  const top = roofH + 8;
  const ph = c.h - top - baseH - 8;
  items.forEach((it, i) => {
    const x = gap + i * (pw + gap);
    const fill = c.light(i + 1, 0.8);
    c.rect(x, top, pw, ph, fill, { r: 4 });
    c.rect(x, top, pw, 6, c.color(i + 1));
    c.text(x + 6, top + 10, pw - 12, ph - 20, { heading: str(it.heading), description: str(it.description), label: str(it.focus || it.label), valign: 'start', icon: itemIcon(it) });
  });
  c.rect(0, c.h - baseH, c.w, baseH, c.color(0), { r: 4 });
}

export function transformation_hub(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const cx = c.w / 2;
  const cy = c.h / 2;
  const R = Math.min(c.w * 0.38, c.h * 0.38);
  const cr = Math.min(c.h * 0.2, c.w * 0.12);
  const ir = Math.min(c.h * 0.13, (Math.PI * R) / n / 1.6);
  items.forEach((_, i) => {
    const a = (i / n) * Math.PI * 2;
    c.line(cx, cy, cx + R * 1.2 * Math.sin(a), cy - R * Math.cos(a), c.light(0, 0.5), 3);
  });
  c.circle(cx, cy, cr, c.color(0), { stroke: '#FFFFFF', sw: 4 });
  c.text(cx - cr, cy - cr, cr * 2, cr * 2, { heading: str(data.center_label), fill: c.onColor(c.color(0)) });
  items.forEach((it, i) => {
    const a = (i / n) * Math.PI * 2;
    const x = cx + R * 1.2 * Math.sin(a);
    const y = cy - R * Math.cos(a);
    c.circle(x, y, ir, c.color(i + 1), { stroke: '#FFFFFF', sw: 3 });
    c.text(x - ir * 0.92, y - ir * 0.75, ir * 1.84, ir * 1.5, { heading: str(it.heading), description: str(it.description), fill: c.onColor(c.color(i + 1)), size: Math.min(c.base, ir / 2.2), icon: itemIcon(it) });
  });
}

export function risk_matrix(c, data) {
  const items = itemsOf(data).slice(0, 4);
  const cx = c.w / 2;
  const cy = c.h / 2;
  const r = Math.min(c.h / 2 - 4, c.w / 4);
  const r0 = r * 0.42;
  items.forEach((it, i) => {
    const a0 = (i * Math.PI) / 2 + 0.03;
    const a1 = ((i + 1) * Math.PI) / 2 - 0.03;
    c.path(ringSegment(cx, cy, r, r0, a0, a1), c.color(i));
    const mid = (a0 + a1) / 2;
    const tx = cx + ((r + r0) / 2) * Math.sin(mid);
    const ty = cy - ((r + r0) / 2) * Math.cos(mid);
    c.text(tx - r * 0.32, ty - r * 0.22, r * 0.64, r * 0.44, { heading: str(it.heading), fill: c.onColor(c.color(i)), size: Math.min(c.base, r / 7) });
    if (it.description) {
      const right = Math.sin(mid) > 0;
      c.text(right ? cx + r + 10 : 0, ty - r * 0.3, cx - r - 14, r * 0.6, { description: str(it.description), align: right ? 'left' : 'right' });
    }
  });
  c.circle(cx, cy, r0 - 6, '#FFFFFF', { stroke: c.color(0), sw: 3 });
  c.text(cx - r0, cy - r0 / 2, r0 * 2, r0, { heading: str(data.center_label), size: Math.min(c.base * 1.2, r0 / 2.5) });
}

export function radial_cycle(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const cx = c.w / 2;
  const cy = c.h / 2;
  const R = Math.min(c.w, c.h) / 2 - Math.min(c.w, c.h) * 0.16;
  const ir = Math.min(Math.min(c.w, c.h) * 0.14, (Math.PI * R) / n / 1.3);
  c.circle(cx, cy, R, 'none', { stroke: c.light(0, 0.55), sw: 4 });
  const image = typeof data.center_image === 'string' && data.center_image.startsWith('data:image/') ? data.center_image : null;
  if (image) {
    const s = R * 0.9;
    c.picture(cx - s / 2, cy - s / 2, s, s, image, { round: true, alt: str(data.center_label) || 'Picture at the centre of the cycle' });
  } else c.circle(cx, cy, R * 0.45, c.light(0, 0.85));
  items.forEach((it, i) => {
    const a = (i / n) * Math.PI * 2;
    const x = cx + R * Math.sin(a);
    const y = cy - R * Math.cos(a);
    const am = ((i + 0.5) / n) * Math.PI * 2;
    const ax = cx + R * Math.sin(am);
    const ay = cy - R * Math.cos(am);
    c.poly([[ax + 7 * Math.cos(am), ay + 7 * Math.sin(am)], [ax - 7 * Math.cos(am), ay - 7 * Math.sin(am)], [ax + 10 * Math.sin(am + Math.PI / 2) * 1, ay - 10 * Math.cos(am + Math.PI / 2)]], c.light(0, 0.2));
    c.circle(x, y, ir, c.color(i), { stroke: '#FFFFFF', sw: 3 });
    c.text(x - ir, y - ir, ir * 2, ir * 2, { heading: str(it.heading), fill: c.onColor(c.color(i)), size: Math.min(c.base, ir / 2.6) });
  });
}

export function segmented_wheel(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const cx = c.w / 2;
  const cy = c.h / 2;
  const r = Math.min(c.w, c.h) / 2 - 4;
  const r0 = r * 0.35;
  items.forEach((it, i) => {
    const a0 = (i / n) * Math.PI * 2;
    const a1 = ((i + 1) / n) * Math.PI * 2;
    c.path(ringSegment(cx, cy, r, r0, a0, a1), c.color(i), { stroke: '#FFFFFF', sw: 3 });
    const mid = (a0 + a1) / 2;
    const tr = (r + r0) / 2;
    const box = Math.min(r - r0, (tr * Math.PI * 2) / n) * 0.8;
    c.text(cx + tr * Math.sin(mid) - box / 2, cy - tr * Math.cos(mid) - box / 3, box, (box * 2) / 3, { heading: str(it.heading), description: str(it.description), fill: c.onColor(c.color(i)), size: Math.min(c.base, box / 5) });
  });
  c.circle(cx, cy, r0 - 6, c.light(0, 0.9));
  if (data.center_label) c.text(cx - r0, cy - r0 / 2, r0 * 2, r0, { heading: str(data.center_label) });
}

function funnelValues(items) {
  const values = items.map((it) => Math.max(0, num(it.value, 0)));
  const max = Math.max(...values, 1);
  return values.map((v) => v / max);
}

export function vertical_funnel(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const f = funnelValues(items);
  const fw = c.w * 0.62;
  const sh = c.h / n;
  items.forEach((it, i) => {
    const top = fw * Math.max(0.12, f[i]);
    const bottom = fw * Math.max(0.12, f[i + 1] ?? f[i] * 0.8);
    const cx = fw / 2;
    const y = i * sh;
    c.poly([[cx - top / 2, y], [cx + top / 2, y], [cx + bottom / 2, y + sh - 3], [cx - bottom / 2, y + sh - 3]], c.color(i));
    c.text(cx - top / 2, y, top, sh - 3, { heading: `${+num(it.value, 0).toFixed(2)}`, fill: c.onColor(c.color(i)), size: Math.min(c.base * 1.1, sh / 2.4) });
    c.text(fw + 12, y, c.w - fw - 12, sh, { heading: str(it.heading), description: str(it.description), align: 'left', icon: itemIcon(it) });
  });
}

export function conversion_funnel(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const f = funnelValues(items);
  const sw = c.w / n;
  const fh = c.h * 0.62;
  items.forEach((it, i) => {
    const left = fh * Math.max(0.15, f[i]);
    const right = fh * Math.max(0.15, f[i + 1] ?? f[i] * 0.85);
    const cy = fh / 2;
    const x = i * sw;
    c.poly([[x, cy - left / 2], [x + sw - 3, cy - right / 2], [x + sw - 3, cy + right / 2], [x, cy + left / 2]], c.color(i));
    c.text(x, cy - left / 2, sw - 3, left, { heading: `${+num(it.value, 0).toFixed(2)}`, fill: c.onColor(c.color(i)), size: Math.min(c.base * 1.2, left / 2.6) });
    const pct = i > 0 && num(items[i - 1].value, 0) > 0 ? `${Math.round((num(it.value, 0) / num(items[i - 1].value, 0)) * 100)}% of previous` : '';
    c.text(x + 4, fh + 8, sw - 8, c.h - fh - 8, { heading: str(it.heading), description: str(it.description) || pct, valign: 'start', icon: itemIcon(it) });
  });
}

export function pyramid(c, data) {
  const items = itemsOf(data);
  const n = Math.max(1, items.length);
  const pw = c.w * 0.6;
  const lh = c.h / n;
  const half = (y) => (pw / 2) * (y / c.h);
  const cx = pw / 2;
  // The first item is the foundation, drawn at the bottom; the apex is the last. A heading sits
  // inside its layer where the layer is wide enough, else beside it with the description.
  items.forEach((it, i) => {
    const level = n - 1 - i;
    const y0 = level * lh;
    const y1 = y0 + lh - 3;
    const fill = c.color(i);
    c.poly([[cx - half(y0), y0], [cx + half(y0), y0], [cx + half(y1), y1], [cx - half(y1), y1]], fill);
    const inside = half((y0 + y1) / 2) * 2 >= 130;
    if (inside) c.text(cx - half(y1) + 4, y0, half(y1) * 2 - 8, lh - 3, { heading: str(it.heading), fill: c.onColor(fill), size: Math.min(c.base, lh / 2.6) });
    if (!inside || it.description) {
      c.line(cx + half((y0 + y1) / 2) + 4, (y0 + y1) / 2, pw + 10, (y0 + y1) / 2, '#D1D5DB', 1);
      c.text(pw + 14, y0, c.w - pw - 14, lh, { heading: inside ? '' : str(it.heading), description: str(it.description), align: 'left', icon: itemIcon(it) });
    }
  });
}

// Parent links as a forest: items whose parent is missing, unknown, themselves or part of a
// cycle become roots, so every item is drawn once.
export function forest(items) {
  const byId = new Map();
  items.forEach((it, i) => byId.set(str(it.id) || `#${i}`, { it, id: str(it.id) || `#${i}`, children: [] }));
  const roots = [];
  for (const node of byId.values()) {
    const pid = str(node.it.parent_id);
    let reachesSelf = false;
    const seen = new Set([node.id]);
    for (let p = pid; p && byId.has(p); p = str(byId.get(p).it.parent_id)) {
      if (seen.has(p)) {
        reachesSelf = true;
        break;
      }
      seen.add(p);
    }
    if (pid && byId.has(pid) && pid !== node.id && !reachesSelf) byId.get(pid).children.push(node);
    else roots.push(node);
  }
  return roots;
}

// Tidy-ish tree placement: leaves get consecutive slots, parents sit over their children.
function placeTree(roots) {
  let slot = 0;
  let depth = 0;
  const place = (node, d) => {
    depth = Math.max(depth, d);
    node.depth = d;
    if (!node.children.length) node.slot = slot++;
    else {
      node.children.forEach((ch) => place(ch, d + 1));
      node.slot = (node.children[0].slot + node.children[node.children.length - 1].slot) / 2;
    }
  };
  roots.forEach((r) => place(r, 0));
  return { slots: Math.max(1, slot), depth: depth + 1 };
}

function drawTree(c, data, horizontal) {
  const roots = forest(itemsOf(data));
  const { slots, depth } = placeTree(roots);
  const along = horizontal ? c.w : c.h;
  const across = horizontal ? c.h : c.w;
  const levelSize = along / depth;
  const slotSize = across / slots;
  const bw = horizontal ? levelSize * 0.7 : Math.min(slotSize * 0.88, 220);
  const bh = horizontal ? Math.min(slotSize * 0.8, 70) : Math.min(levelSize * 0.55, 70);
  const centre = (node) => {
    const a = levelSize * (node.depth + 0.5);
    const b = slotSize * (node.slot + 0.5);
    return horizontal ? { x: a, y: b } : { x: b, y: a };
  };
  const walk = (node, fn) => {
    fn(node);
    node.children.forEach((ch) => walk(ch, fn));
  };
  roots.forEach((r) =>
    walk(r, (node) => {
      const p = centre(node);
      node.children.forEach((ch) => {
        const q = centre(ch);
        if (horizontal) c.path(`M${px(p.x + bw / 2)},${px(p.y)} C${px((p.x + q.x) / 2)},${px(p.y)} ${px((p.x + q.x) / 2)},${px(q.y)} ${px(q.x - bw / 2)},${px(q.y)}`, 'none', { stroke: '#9CA3AF', sw: 2 });
        else {
          const my = (p.y + bh / 2 + q.y - bh / 2) / 2;
          c.path(`M${px(p.x)},${px(p.y + bh / 2)} V${px(my)} H${px(q.x)} V${px(q.y - bh / 2)}`, 'none', { stroke: '#9CA3AF', sw: 2 });
        }
      });
    }),
  );
  roots.forEach((r) =>
    walk(r, (node) => {
      const p = centre(node);
      const fill = node.depth === 0 ? c.color(0) : c.light(node.depth, node.children.length ? 0.55 : 0.8);
      c.rect(p.x - bw / 2, p.y - bh / 2, bw, bh, fill, { r: horizontal && node.children.length ? bh / 2 : 8 });
      c.text(p.x - bw / 2 + 4, p.y - bh / 2 + 2, bw - 8, bh - 4, { heading: str(node.it.heading), description: str(node.it.description), fill: c.onColor(fill), size: Math.min(c.base, bh / 3.2) });
    }),
  );
}

export function org_chart(c, data) {
  drawTree(c, data, false);
}

export function decision_tree(c, data) {
  drawTree(c, data, true);
}

export function mind_map(c, data) {
  const cx = c.w / 2;
  const cy = c.h / 2;
  const rootItems = itemsOf(data);
  // One item with children is the central theme; otherwise the items branch from an unnamed centre.
  const centre = rootItems.length === 1 ? rootItems[0] : { heading: str(data.title || data.center_label), items: rootItems };
  const branches = itemsOf(centre);
  const n = Math.max(1, branches.length);
  const R = Math.min(c.w * 0.3, c.h * 0.36);
  branches.forEach((b, i) => {
    const a = (i / n) * Math.PI * 2 + Math.PI / n;
    const bx = cx + R * 1.25 * Math.sin(a);
    const by = cy - R * Math.cos(a);
    c.path(`M${px(cx)},${px(cy)} Q${px((cx + bx) / 2)},${px(cy)} ${px(bx)},${px(by)}`, 'none', { stroke: c.color(i), sw: 4 });
    const kids = itemsOf(b).slice(0, 6);
    kids.forEach((k, j) => {
      const spread = 0.5;
      const ka = a + (kids.length > 1 ? (j / (kids.length - 1) - 0.5) * spread : 0);
      const kx = Math.max(50, Math.min(c.w - 50, bx + R * 0.55 * Math.sin(ka)));
      const ky = Math.max(14, Math.min(c.h - 14, by - R * 0.55 * Math.cos(ka)));
      c.line(bx, by, kx, ky, c.color(i), 2);
      c.rect(kx - 48, ky - 13, 96, 26, '#FFFFFF', { r: 13, stroke: c.color(i), sw: 2 });
      c.text(kx - 46, ky - 12, 92, 24, { heading: str(k.heading), size: Math.min(c.base * 0.75, 12), weight: 600 });
    });
    c.rect(bx - 65, by - 20, 130, 40, c.color(i), { r: 20 });
    c.text(bx - 62, by - 19, 124, 38, { heading: str(b.heading), fill: c.onColor(c.color(i)), size: Math.min(c.base, 15) });
  });
  const cr = Math.min(c.w, c.h) * 0.16;
  c.circle(cx, cy, cr, shade(c.color(0), -0.15), { stroke: '#FFFFFF', sw: 4 });
  c.text(cx - cr, cy - cr, cr * 2, cr * 2, { ...texts(centre), fill: '#FFFFFF' });
}
