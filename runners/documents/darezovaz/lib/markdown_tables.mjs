// Page text laid out by `pdftotext -layout` to Markdown: runs of lines whose words stand in
// the same columns become Markdown tables; every other line keeps its words, single-spaced.

const CELL_GAP = /\s{2,}/g;
const TOLERANCE = 2; // columns of characters a cell's start may drift from its column

// Cells of one line with the column each starts at; one cell for ordinary prose.
function cellsOf(line) {
  const cells = [];
  const text = line.replace(/\s+$/, '');
  let index = text.search(/\S/);
  if (index < 0) return cells;
  while (index < text.length) {
    CELL_GAP.lastIndex = index;
    const gap = CELL_GAP.exec(text);
    const end = gap ? gap.index : text.length;
    cells.push({ start: index, text: text.slice(index, end).trim() });
    if (!gap) break;
    index = gap.index + gap[0].length;
  }
  return cells;
}

function columnOf(anchors, start) {
  for (let i = 0; i < anchors.length; i++) if (Math.abs(anchors[i] - start) <= TOLERANCE) return i;
  return -1;
}

// The column starts of a candidate block, from its widest row; null when some row does not fit
// them (then the block is prose with wide spacing, not a table).
function anchorsOf(rows) {
  const widest = rows.reduce((a, b) => (b.length > a.length ? b : a));
  const anchors = widest.map((c) => c.start);
  for (const row of rows) for (const cell of row) if (columnOf(anchors, cell.start) < 0) return null;
  return anchors;
}

function escapeCell(text) {
  return text.replace(/\\/g, '\\\\').replace(/\|/g, '\\|');
}

function renderTable(rows, anchors) {
  const grid = [];
  for (const row of rows) {
    // A row of one cell continues a wrapped cell of the row above.
    const cells = row.length === 1 && grid.length ? grid[grid.length - 1] : new Array(anchors.length).fill('');
    for (const cell of row) {
      const col = columnOf(anchors, cell.start);
      cells[col] = cells[col] ? `${cells[col]} ${cell.text}` : cell.text;
    }
    if (cells !== grid[grid.length - 1]) grid.push(cells);
  }
  const line = (cells) => `| ${cells.map(escapeCell).join(' | ')} |`;
  return [line(grid[0]), `|${anchors.map(() => ' --- ').join('|')}|`, ...grid.slice(1).map(line)];
}

// A table needs two rows of at least two cells; rows of one cell inside it are continuation
// lines of a wrapped cell, so they may stand between those rows but not at either end.
function tableEnd(lines, from) {
  let end = from;
  let multi = 0;
  let lastMulti = -1;
  for (let i = from; i < lines.length; i++) {
    const cells = lines[i];
    if (cells.length === 0) {
      // A blank line between rows of the same width; a change of width after a blank line is a
      // new block (a spaced-out title above a table).
      const before = lines[i - 1] || [];
      if (i + 1 < lines.length && lines[i + 1].length >= 2 && lines[i + 1].length === before.length) continue;
      break;
    }
    if (cells.length >= 2) {
      multi++;
      lastMulti = i;
    } else if (multi === 0) {
      break;
    }
    end = i;
  }
  return multi >= 2 ? lastMulti + 1 : from;
}

export function layoutPageToMarkdown(pageText) {
  const rawLines = pageText.split('\n');
  const lines = rawLines.map(cellsOf);
  const out = [];
  let i = 0;
  while (i < lines.length) {
    if (lines[i].length >= 2) {
      const end = tableEnd(lines, i);
      if (end > i) {
        const rows = lines.slice(i, end).filter((r) => r.length > 0);
        const anchors = anchorsOf(rows);
        if (anchors && anchors.length >= 2) {
          if (out.length && out[out.length - 1] !== '') out.push('');
          out.push(...renderTable(rows, anchors), '');
          i = end;
          continue;
        }
      }
    }
    out.push(lines[i].map((c) => c.text).join(' '));
    i++;
  }
  return out
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
