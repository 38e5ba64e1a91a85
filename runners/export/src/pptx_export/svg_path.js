// SVG path data as the outline points of a custom PPTX geometry. The infographic drawers write
// absolute commands (M, L, H, V, C, Q, A, Z); a presentation outline has no elliptical arcs of
// SVG's endpoint form, so an arc becomes cubic Bezier segments of at most a quarter turn each.

const COMMAND_ARGS = { M: 2, L: 2, H: 1, V: 1, C: 6, Q: 4, A: 7, Z: 0 };

function tokens(d) {
  return String(d).match(/[MLHVCQAZmlhvcqaz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) ?? [];
}

// The arc from (x1, y1) to (x2, y2) as cubic segments [{ x1, y1, x2, y2, x, y }] (SVG's own
// conversion from endpoint to centre form, radii scaled up when too small).
function arcToCubics(x1, y1, rx, ry, phiDeg, large, sweep, x2, y2) {
  if (rx === 0 || ry === 0 || (x1 === x2 && y1 === y2)) return [{ x1, y1, x2, y2, x: x2, y: y2 }];
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  const phi = (phiDeg * Math.PI) / 180;
  const cos = Math.cos(phi);
  const sin = Math.sin(phi);
  const dx = (x1 - x2) / 2;
  const dy = (y1 - y2) / 2;
  const xp = cos * dx + sin * dy;
  const yp = -sin * dx + cos * dy;
  const grow = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (grow > 1) {
    rx *= Math.sqrt(grow);
    ry *= Math.sqrt(grow);
  }
  const num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const den = rx * rx * yp * yp + ry * ry * xp * xp;
  const k = (large === sweep ? -1 : 1) * Math.sqrt(Math.max(0, num / den));
  const cxp = (k * rx * yp) / ry;
  const cyp = (-k * ry * xp) / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
  const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  const angle = (ux, uy, vx, vy) => {
    const a = Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  const t1 = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
  let dt = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  else if (sweep && dt < 0) dt += 2 * Math.PI;
  const parts = Math.max(1, Math.ceil(Math.abs(dt) / (Math.PI / 2) - 1e-9));
  const step = dt / parts;
  const alpha = (4 / 3) * Math.tan(step / 4);
  const at = (t) => ({ x: cx + rx * Math.cos(t) * cos - ry * Math.sin(t) * sin, y: cy + rx * Math.cos(t) * sin + ry * Math.sin(t) * cos });
  const slope = (t) => ({ x: -rx * Math.sin(t) * cos - ry * Math.cos(t) * sin, y: -rx * Math.sin(t) * sin + ry * Math.cos(t) * cos });
  const out = [];
  for (let i = 0; i < parts; i++) {
    const a = t1 + i * step;
    const b = a + step;
    const p = at(a);
    const q = at(b);
    const da = slope(a);
    const db = slope(b);
    out.push({ x1: p.x + alpha * da.x, y1: p.y + alpha * da.y, x2: q.x - alpha * db.x, y2: q.y - alpha * db.y, x: q.x, y: q.y });
  }
  out[out.length - 1].x = x2;
  out[out.length - 1].y = y2;
  return out;
}

// The path as outline points in the path's own pixels: [{ x, y, moveTo? } | { x, y, curve } |
// { close: true }], or null when it holds a command this reader does not know.
export function svgPathPoints(d) {
  const list = tokens(d);
  const out = [];
  let i = 0;
  let cmd = null;
  let x = 0;
  let y = 0;
  let startX = 0;
  let startY = 0;
  const next = () => Number(list[i++]);
  while (i < list.length) {
    if (/^[A-Za-z]$/.test(list[i])) cmd = list[i++];
    if (!cmd || !(cmd in COMMAND_ARGS)) return null;
    const need = COMMAND_ARGS[cmd];
    if (need > 0 && list.slice(i, i + need).some((t) => t === undefined || /^[A-Za-z]$/.test(t))) return null;
    switch (cmd) {
      case 'M':
        x = next();
        y = next();
        [startX, startY] = [x, y];
        out.push({ x, y, moveTo: true });
        cmd = 'L'; // further pairs are lines
        break;
      case 'L':
        x = next();
        y = next();
        out.push({ x, y });
        break;
      case 'H':
        x = next();
        out.push({ x, y });
        break;
      case 'V':
        y = next();
        out.push({ x, y });
        break;
      case 'C': {
        const [x1, y1, x2, y2] = [next(), next(), next(), next()];
        x = next();
        y = next();
        out.push({ x, y, curve: { type: 'cubic', x1, y1, x2, y2 } });
        break;
      }
      case 'Q': {
        const [x1, y1] = [next(), next()];
        x = next();
        y = next();
        out.push({ x, y, curve: { type: 'quadratic', x1, y1 } });
        break;
      }
      case 'A': {
        const [rx, ry, rot, large, sweep] = [next(), next(), next(), next(), next()];
        const ex = next();
        const ey = next();
        for (const s of arcToCubics(x, y, rx, ry, rot, large !== 0, sweep !== 0, ex, ey)) out.push({ x: s.x, y: s.y, curve: { type: 'cubic', x1: s.x1, y1: s.y1, x2: s.x2, y2: s.y2 } });
        x = ex;
        y = ey;
        break;
      }
      case 'Z':
        out.push({ close: true });
        [x, y] = [startX, startY];
        cmd = null;
        break;
      default:
        return null;
    }
    if (out.some((p) => !p.close && !(Number.isFinite(p.x) && Number.isFinite(p.y)))) return null;
  }
  return out.length ? out : null;
}

// Every coordinate a set of outline points names (ends and control points): the curves stay
// inside their control points' hull, so these bound the outline.
export function pointsExtent(points) {
  const xs = [];
  const ys = [];
  for (const p of points) {
    if (p.close) continue;
    xs.push(p.x);
    ys.push(p.y);
    if (p.curve) {
      xs.push(p.curve.x1, ...(p.curve.x2 !== undefined ? [p.curve.x2] : []));
      ys.push(p.curve.y1, ...(p.curve.y2 !== undefined ? [p.curve.y2] : []));
    }
  }
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}
