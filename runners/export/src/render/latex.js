// LaTeX runs as MathML, which Chromium draws natively (and keeps as text in a PDF). The common
// part of LaTeX that slides use is understood: groups, superscripts and subscripts, \frac,
// \sqrt, Greek letters, operators, arrows, \text, \left/\right and the big operators. A formula
// using anything else is shown as its plain source, so no formula is ever lost.

import { esc } from './markup.js';

const SYMBOLS = {
  alpha: 'α', beta: 'β', gamma: 'γ', delta: 'δ', epsilon: 'ϵ', varepsilon: 'ε', zeta: 'ζ', eta: 'η',
  theta: 'θ', vartheta: 'ϑ', iota: 'ι', kappa: 'κ', lambda: 'λ', mu: 'μ', nu: 'ν', xi: 'ξ', pi: 'π',
  varpi: 'ϖ', rho: 'ρ', sigma: 'σ', tau: 'τ', upsilon: 'υ', phi: 'ϕ', varphi: 'φ', chi: 'χ', psi: 'ψ',
  omega: 'ω', Gamma: 'Γ', Delta: 'Δ', Theta: 'Θ', Lambda: 'Λ', Xi: 'Ξ', Pi: 'Π', Sigma: 'Σ',
  Upsilon: 'Υ', Phi: 'Φ', Psi: 'Ψ', Omega: 'Ω', infty: '∞', partial: '∂', nabla: '∇', hbar: 'ℏ',
  ell: 'ℓ', emptyset: '∅', forall: '∀', exists: '∃', degree: '°', prime: '′', ldots: '…', cdots: '⋯',
  dots: '…',
};
const OPERATORS = {
  times: '×', cdot: '⋅', div: '÷', pm: '±', mp: '∓', leq: '≤', le: '≤', geq: '≥', ge: '≥', neq: '≠',
  ne: '≠', approx: '≈', equiv: '≡', sim: '∼', propto: '∝', in: '∈', notin: '∉', subset: '⊂',
  subseteq: '⊆', supset: '⊃', cup: '∪', cap: '∩', to: '→', rightarrow: '→', leftarrow: '←',
  Rightarrow: '⇒', Leftarrow: '⇐', leftrightarrow: '↔', Leftrightarrow: '⇔', mapsto: '↦', ast: '∗',
  star: '⋆', circ: '∘', land: '∧', lor: '∨', neg: '¬', mid: '∣', ll: '≪', gg: '≫',
};
const BIG = { sum: '∑', prod: '∏', int: '∫', iint: '∬', oint: '∮', bigcup: '⋃', bigcap: '⋂', lim: 'lim' };
const FUNCTIONS = new Set(['sin', 'cos', 'tan', 'log', 'ln', 'exp', 'max', 'min', 'det', 'sec', 'csc', 'cot', 'arcsin', 'arccos', 'arctan', 'sinh', 'cosh', 'tanh', 'lim']);
const SPACES = { ',': '0.17em', ':': '0.22em', ';': '0.28em', quad: '1em', qquad: '2em', ' ': '0.25em', '!': '0em' };

class Unsupported extends Error {}

function tokenize(src) {
  const tokens = [];
  let i = 0;
  while (i < src.length) {
    const ch = src[i];
    if (ch === '\\') {
      const m = /^\\([a-zA-Z]+|.)/.exec(src.slice(i));
      if (!m) throw new Unsupported('dangling backslash');
      tokens.push({ t: 'cmd', v: m[1] });
      i += m[0].length;
    } else if (/\s/.test(ch)) {
      i += 1;
    } else if (/[0-9.]/.test(ch)) {
      const m = /^[0-9]+(\.[0-9]+)?|^\./.exec(src.slice(i));
      tokens.push({ t: 'num', v: m[0] });
      i += m[0].length;
    } else {
      tokens.push({ t: 'chr', v: ch });
      i += 1;
    }
  }
  return tokens;
}

class Parser {
  constructor(tokens) {
    this.tokens = tokens;
    this.pos = 0;
  }

  peek() {
    return this.tokens[this.pos];
  }

  next() {
    return this.tokens[this.pos++];
  }

  // A sequence up to a closing brace, \right or the end.
  row(stop) {
    const items = [];
    for (;;) {
      const tok = this.peek();
      if (!tok) break;
      if (tok.t === 'chr' && tok.v === '}' && stop === '}') break;
      if (tok.t === 'cmd' && tok.v === 'right' && stop === 'right') break;
      if (tok.t === 'chr' && tok.v === '}') throw new Unsupported('unbalanced brace');
      items.push(this.scripted());
    }
    return items.length === 1 ? items[0] : `<mrow>${items.join('')}</mrow>`;
  }

  group() {
    const tok = this.peek();
    if (tok && tok.t === 'chr' && tok.v === '{') {
      this.next();
      const inner = this.row('}');
      const close = this.next();
      if (!close) throw new Unsupported('missing brace');
      return inner;
    }
    if (!tok) throw new Unsupported('missing argument');
    return this.atom();
  }

  rawGroup() {
    const tok = this.next();
    if (!tok || tok.t !== 'chr' || tok.v !== '{') throw new Unsupported('expected a group');
    let depth = 1;
    let text = '';
    for (;;) {
      const t = this.next();
      if (!t) throw new Unsupported('missing brace');
      if (t.t === 'chr' && t.v === '{') depth += 1;
      if (t.t === 'chr' && t.v === '}' && --depth === 0) break;
      text += t.t === 'cmd' ? (t.v.length === 1 ? t.v : `\\${t.v} `) : t.v;
    }
    return text;
  }

  scripted() {
    let base = this.atom();
    let sub = null;
    let sup = null;
    for (;;) {
      const tok = this.peek();
      if (tok && tok.t === 'chr' && tok.v === '_' && sub === null) {
        this.next();
        sub = this.group();
      } else if (tok && tok.t === 'chr' && tok.v === '^' && sup === null) {
        this.next();
        sup = this.group();
      } else if (tok && tok.t === 'chr' && tok.v === "'") {
        this.next();
        sup = (sup || '') + '<mo>′</mo>';
      } else break;
    }
    const big = base.startsWith('<mo largeop') || base.startsWith('<mo movablelimits');
    if (sub !== null && sup !== null) return big ? `<munderover>${base}${sub}${sup}</munderover>` : `<msubsup>${base}${sub}${sup}</msubsup>`;
    if (sub !== null) return big ? `<munder>${base}${sub}</munder>` : `<msub>${base}${sub}</msub>`;
    if (sup !== null) return big ? `<mover>${base}${sup}</mover>` : `<msup>${base}${sup}</msup>`;
    return base;
  }

  atom() {
    const tok = this.next();
    if (tok.t === 'num') return `<mn>${esc(tok.v)}</mn>`;
    if (tok.t === 'chr') {
      if (tok.v === '{') {
        const inner = this.row('}');
        this.next();
        return inner;
      }
      if (/[a-zA-Z]/.test(tok.v)) return `<mi>${esc(tok.v)}</mi>`;
      if (tok.v === '&' || tok.v === '#' || tok.v === '%' || tok.v === '$') throw new Unsupported(tok.v);
      return `<mo>${esc(tok.v)}</mo>`;
    }
    const name = tok.v;
    if (SYMBOLS[name]) return `<mi>${SYMBOLS[name]}</mi>`;
    if (OPERATORS[name]) return `<mo>${OPERATORS[name]}</mo>`;
    if (name in SPACES) return `<mspace width="${SPACES[name]}"/>`;
    if (BIG[name]) {
      if (name === 'lim') return '<mo movablelimits="true">lim</mo>';
      return `<mo largeop="true" movablelimits="true">${BIG[name]}</mo>`;
    }
    if (FUNCTIONS.has(name)) return `<mi>${name}</mi>`;
    switch (name) {
      case 'frac':
      case 'dfrac':
      case 'tfrac': {
        const a = this.group();
        const b = this.group();
        return `<mfrac>${a}${b}</mfrac>`;
      }
      case 'sqrt': {
        const tok2 = this.peek();
        if (tok2 && tok2.t === 'chr' && tok2.v === '[') {
          this.next();
          const idx = [];
          while (this.peek() && !(this.peek().t === 'chr' && this.peek().v === ']')) idx.push(this.scripted());
          this.next();
          return `<mroot>${this.group()}<mrow>${idx.join('')}</mrow></mroot>`;
        }
        return `<msqrt>${this.group()}</msqrt>`;
      }
      case 'text':
      case 'mathrm':
      case 'textrm':
      case 'operatorname':
        return `<mtext>${esc(this.rawGroup())}</mtext>`;
      case 'mathbf':
      case 'textbf':
      case 'boldsymbol':
        return `<mrow mathvariant="bold" style="font-weight:bold">${this.group()}</mrow>`;
      case 'mathit':
        return `<mrow>${this.group()}</mrow>`;
      case 'overline':
      case 'bar':
        return `<mover accent="true">${this.group()}<mo>¯</mo></mover>`;
      case 'hat':
        return `<mover accent="true">${this.group()}<mo>^</mo></mover>`;
      case 'vec':
        return `<mover accent="true">${this.group()}<mo>→</mo></mover>`;
      case 'dot':
        return `<mover accent="true">${this.group()}<mo>˙</mo></mover>`;
      case 'left': {
        const open = this.delimiter();
        const inner = this.row('right');
        if (!this.next()) throw new Unsupported('missing \\right');
        const close = this.delimiter();
        return `<mrow>${open}${inner}${close}</mrow>`;
      }
      case '{':
        return '<mo>{</mo>';
      case '}':
        return '<mo>}</mo>';
      case '\\':
        return '<mspace linebreak="newline"/>';
      case '%':
      case '&':
      case '#':
      case '$':
      case '_':
        return `<mo>${esc(name)}</mo>`;
      default:
        throw new Unsupported(name);
    }
  }

  delimiter() {
    const tok = this.next();
    if (!tok) throw new Unsupported('missing delimiter');
    if (tok.t === 'chr' && tok.v === '.') return '';
    if (tok.t === 'chr') return `<mo stretchy="true">${esc(tok.v)}</mo>`;
    const map = { '{': '{', '}': '}', langle: '⟨', rangle: '⟩', vert: '|', '|': '‖', lfloor: '⌊', rfloor: '⌋', lceil: '⌈', rceil: '⌉' };
    if (map[tok.v]) return `<mo stretchy="true">${map[tok.v]}</mo>`;
    throw new Unsupported(tok.v);
  }
}

// The MathML of a formula, or null when it uses something not understood.
export function latexToMathml(source, displayMode = false) {
  try {
    const parser = new Parser(tokenize(String(source)));
    const body = parser.row(null);
    return `<math display="${displayMode ? 'block' : 'inline'}">${body}</math>`;
  } catch (err) {
    if (err instanceof Unsupported) return null;
    throw err;
  }
}

// A LaTeX run as markup: MathML when possible, else the source as plain text.
export function latexMarkup(source, displayMode = false) {
  return latexToMathml(source, displayMode) ?? `<span class="latex-source">${esc(source)}</span>`;
}
