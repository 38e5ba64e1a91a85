// A formula's LaTeX source as the PPTX carries it. The source stays the text (editable and
// searchable), but a matrix, cases or align block written on one line would read as a long
// string of "&" and "\\": here every row of an environment goes on a line of its own, indented
// by how deep it sits, as one would write it by hand:
//
//   \begin{pmatrix}
//     a & b \\
//     c & d
//   \end{pmatrix}
//
// Only whitespace at the points where lines break changes, so the result is the same formula,
// and laying out a source twice gives the same text.

const INDENT = '  ';

// After \begin{name} come the environment's own arguments: a column list {c|c}, a position
// [t]; they stay on the \begin line.
function environmentArguments(src, i) {
  let j = i;
  for (;;) {
    const open = src[j];
    const close = open === '{' ? '}' : open === '[' ? ']' : null;
    if (!close) return j;
    let depth = 0;
    let k = j;
    for (; k < src.length; k++) {
      if (src[k] === '\\') k += 1;
      else if (src[k] === open) depth += 1;
      else if (src[k] === close && --depth === 0) break;
    }
    if (k >= src.length) return j;
    j = k + 1;
  }
}

export function latexSourceLines(source) {
  const src = String(source ?? '');
  if (!/\\begin\s*\{|\\\\/.test(src)) return src;
  const lines = [];
  let line = '';
  let envs = 0;
  // Brace depth at which each open environment's rows are separated; a "\\" deeper than that
  // (inside \substack{...}, say) belongs to something else and is left alone.
  const rowDepth = [0];
  let braces = 0;
  const breakLine = (nextIndent) => {
    lines.push(line);
    line = INDENT.repeat(Math.max(0, nextIndent));
  };
  const skipSpace = (i) => {
    while (i < src.length && /\s/.test(src[i])) i++;
    return i;
  };
  let i = 0;
  while (i < src.length) {
    const rest = src.slice(i, i + 80);
    const begin = /^\\begin\s*\{[^{}]*\}/.exec(rest);
    const end = /^\\end\s*\{[^{}]*\}/.exec(rest);
    if (begin) {
      const stop = environmentArguments(src, i + begin[0].length);
      line += src.slice(i, stop);
      envs += 1;
      rowDepth.push(braces);
      breakLine(envs);
      i = skipSpace(stop);
    } else if (end) {
      // The newline put here also ends any % comment on the last row.
      line = line.replace(/\s+$/, '');
      if (line.trim()) breakLine(envs - 1);
      else line = INDENT.repeat(Math.max(0, envs - 1));
      line += end[0];
      envs = Math.max(0, envs - 1);
      if (rowDepth.length > 1) rowDepth.pop();
      i += end[0].length;
    } else if (rest.startsWith('\\\\') && braces === rowDepth[rowDepth.length - 1]) {
      // A row's end, with its optional extra space "\\[4pt]". Spaces before it go, a newline
      // before it stays: it may end a % comment.
      line = line.replace(/[ \t]+$/, '');
      const stop = rest[2] === '[' && rest.indexOf(']') > 0 ? i + rest.indexOf(']') + 1 : i + 2;
      line += `${line.trim() ? ' ' : ''}${src.slice(i, stop)}`;
      breakLine(envs);
      i = skipSpace(stop);
    } else {
      const ch = src[i];
      if (ch === '\\') {
        line += src.slice(i, i + 2);
        i += 2;
        continue;
      }
      if (ch === '%') {
        // A comment runs to the end of its line, whatever it holds, and is copied as it is.
        const eol = src.indexOf('\n', i);
        const stop = eol < 0 ? src.length : eol;
        line += src.slice(i, stop);
        i = stop;
        continue;
      }
      if (ch === '{') braces += 1;
      else if (ch === '}') braces -= 1;
      line += ch;
      i += 1;
    }
  }
  lines.push(line);
  return lines.filter((l, n) => l.trim() || n === 0).join('\n');
}
