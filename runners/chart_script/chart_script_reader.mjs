// Chart-script reader of the Quorvalen server: a long-lived process that parses the inline chart
// scripts of Smart slides with acorn and answers what they create, as plain data. It never runs
// any of them: the server writes a new script from the answer, so whatever is not in the answer
// cannot reach a page.
//
// Protocol: one JSON object per line on stdin, one answer per line on stdout, in order.
//   {"id": 1, "source": "<script text>"}
//     -> {"id": 1, "ok": true, "registers": ["ChartDataLabels"],
//         "defaults": [{"path": ["color"], "value": "#fff"}],
//         "charts": [{"canvas": "chart-1", "config": {...}, "code": [CODE, ...]}],
//         "notes": ["what was left out, and why", ...]}
//   any failure -> {"id": N, "ok": false, "error": TEXT}
// CODE is {"path": [key or index, ...], "fn": {"params": [...], "body": EXPR}} for a formatter
// kept at that place of the configuration, or {"path": [...], "plugin": NAME} for a plugin
// object the page loads. EXPR is the formatter's expression in this reader's own small form
// (see expression() below); the server checks it again and writes it as text itself.
//
// Every walk over the syntax tree is a loop over an explicit stack or is cut at a fixed depth:
// acorn reads what it can, a script nested past that is refused by its parse failing.

import readline from 'node:readline';
import * as acorn from 'acorn';

const MAX_SOURCE_CHARS = 512 * 1024;
// Plain data deeper than this is refused; the answer stays within the server's JSON nesting limit.
const MAX_DATA_DEPTH = 240;
// Values written out in all (names used twice count twice; every 32 characters of a text or key
// count as one more), so names built on names cannot make a small script answer gigabytes.
const MAX_DATA_VALUES = 200000;
const CHARS_PER_VALUE = 32;
// A formatter is one short expression.
const MAX_EXPRESSION_DEPTH = 24;
const MAX_PARAMS = 4;

// Plugin objects the page loads before the slides (runners/export chart_runtime.js).
const LOADED_PLUGINS = new Set(['ChartDataLabels']);
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
// Members a formatter does not read: they lead from a chart's context to the page and its window.
const PAGE_MEMBERS = new Set([
  'ownerDocument', 'defaultView', 'document', 'window', 'self', 'top', 'parent', 'opener', 'frames', 'globalThis',
  'location', 'cookie', 'localStorage', 'sessionStorage', 'indexedDB', 'navigator', 'ownerSVGElement',
]);
const CANVAS_ID = /^[A-Za-z0-9_-]{1,128}$/;
const SAFE_NAME = /^[A-Za-z_$][A-Za-z0-9_$]{0,63}$/;
// Number and text methods a formatter may call on a value, and functions it may call.
const METHODS = new Set([
  'toFixed', 'toLocaleString', 'toString', 'toPrecision', 'toUpperCase', 'toLowerCase', 'trim',
  'padStart', 'padEnd', 'slice', 'substring', 'includes', 'startsWith', 'endsWith', 'join',
]);
const FUNCTIONS = new Set([
  'Math.round', 'Math.floor', 'Math.ceil', 'Math.abs', 'Math.min', 'Math.max', 'Math.trunc', 'Math.sign',
  'Number', 'String', 'parseFloat', 'parseInt', 'isFinite', 'isNaN',
]);
const BINARY = new Set(['+', '-', '*', '/', '%', '**', '<', '>', '<=', '>=', '===', '!==', '==', '!=', '&&', '||', '??']);
const UNARY = new Set(['-', '+', '!']);
const RESERVED_PARAMS = new Set(['Math', 'Number', 'String', 'parseFloat', 'parseInt', 'isFinite', 'isNaN', 'arguments', 'eval']);

class Refusal extends Error {}

// A text with a lone surrogate has no UTF-8 form: the server could not read it back.
const wellFormed = (text) => typeof text !== 'string' || text.isWellFormed();

let source = '';

function snippet(node) {
  const text = source.slice(node.start, node.end).replace(/\s+/g, ' ').trim();
  return text.length > 80 ? `${text.slice(0, 77)}...` : text;
}

function pathText(path) {
  let out = '';
  for (const key of path) out += typeof key === 'number' ? `[${key}]` : out ? `.${key}` : key;
  return out || 'the configuration';
}

function stringOf(node) {
  if (node.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node.type === 'TemplateLiteral' && node.expressions.length === 0) return node.quasis[0].value.cooked;
  return null;
}

function isName(node, name) {
  return node && node.type === 'Identifier' && node.name === name;
}

function memberName(node) {
  if (node.type !== 'MemberExpression' || node.computed || node.property.type !== 'Identifier') return null;
  return node.property.name;
}

// `window.Chart` or `Chart`.
function isChartName(node) {
  if (isName(node, 'Chart')) return true;
  return memberName(node) === 'Chart' && isName(node.object, 'window');
}

// The text form of a key: a name, a quoted text or a number.
function keyOf(property) {
  if (property.computed) return null;
  if (property.key.type === 'Identifier') return property.key.name;
  if (property.key.type === 'Literal' && (typeof property.key.value === 'string' || typeof property.key.value === 'number'))
    return String(property.key.value);
  return null;
}

class Reader {
  constructor() {
    this.names = new Map(); // name -> {kind: 'canvas', id} | {kind: 'data', value, code, depth, size} | {kind: 'chart'} | {kind: 'plugin', name}
    this.registers = [];
    this.defaults = [];
    this.charts = [];
    this.notes = [];
    this.budget = 0;
  }

  // Counts the characters of a text or key toward the values written out.
  spend(chars, where) {
    this.budget += Math.floor(chars / CHARS_PER_VALUE);
    if (this.budget > MAX_DATA_VALUES) throw new Refusal(`${where} holds more than ${MAX_DATA_VALUES} values`);
  }

  note(text) {
    if (this.notes.length < 20) this.notes.push(text);
  }

  // The canvas id a node stands for, or null.
  canvas(node) {
    let id = null;
    // A drawing context of the canvas stands for the canvas (one level: the context of a lookup or a name).
    if (node.type === 'CallExpression' && memberName(node.callee) === 'getContext' && !node.callee.optional) {
      const kind = node.arguments.length === 1 ? stringOf(node.arguments[0]) : null;
      const of = node.callee.object;
      if (kind !== '2d' || (of.type === 'CallExpression' && memberName(of.callee) === 'getContext')) return null;
      if (of.type !== 'CallExpression' && of.type !== 'Identifier') return null;
      return this.canvas(of);
    }
    const text = stringOf(node);
    if (text !== null) {
      id = text;
    } else if (node.type === 'Identifier') {
      const bound = this.names.get(node.name);
      if (bound && bound.kind === 'canvas') id = bound.id;
    } else if (node.type === 'CallExpression' && node.arguments.length === 1 && isName(node.callee.object, 'document')) {
      const method = memberName(node.callee);
      const argument = stringOf(node.arguments[0]);
      if (argument !== null && method === 'getElementById') id = argument;
      else if (argument !== null && method === 'querySelector' && argument.startsWith('#')) id = argument.slice(1);
    }
    return id !== null && CANVAS_ID.test(id) ? id : null;
  }

  // Plain data of an expression, with the formatters and plugin objects in it as code at their
  // places. Members that are not plain data are left out with a note; the whole value is refused
  // (Refusal) only when it is too deep or too large.
  data(root, where) {
    const result = { value: null, code: [], depth: 0, size: 0 };
    const OMIT = Symbol('omit');
    const stack = [{ node: root, depth: 1, path: [], put: (v) => { result.value = v === OMIT ? null : v; } }];
    const startBudget = this.budget;
    while (stack.length) {
      const { node, depth, path, put } = stack.pop();
      if (depth > MAX_DATA_DEPTH) throw new Refusal(`${where} nests deeper than ${MAX_DATA_DEPTH} levels`);
      if (++this.budget > MAX_DATA_VALUES) throw new Refusal(`${where} holds more than ${MAX_DATA_VALUES} values`);
      result.depth = Math.max(result.depth, depth);
      const leaveOut = (why) => {
        this.note(`${where}: ${pathText(path)} (\`${snippet(node)}\`) was left out: ${why}`);
        put(OMIT);
      };
      switch (node.type) {
        case 'Literal':
          if (node.regex || node.bigint !== undefined) leaveOut('a regular expression or big integer is no plain data');
          else if (typeof node.value === 'number' && !Number.isFinite(node.value)) leaveOut('the number is not finite');
          else if (!wellFormed(node.value)) leaveOut('the text holds a lone surrogate, which no text encoding can carry');
          else {
            if (typeof node.value === 'string') this.spend(node.value.length, where);
            put(node.value);
          }
          break;
        case 'TemplateLiteral':
          if (node.expressions.length) leaveOut('a template literal with substitutions is computed, not plain data');
          else if (!wellFormed(node.quasis[0].value.cooked)) leaveOut('the text holds a lone surrogate, which no text encoding can carry');
          else {
            this.spend(node.quasis[0].value.cooked.length, where);
            put(node.quasis[0].value.cooked);
          }
          break;
        case 'UnaryExpression':
          if ((node.operator === '-' || node.operator === '+') && node.argument.type === 'Literal' &&
              typeof node.argument.value === 'number')
            put(node.operator === '-' ? -node.argument.value : node.argument.value);
          else leaveOut('only a sign before a number is read as data');
          break;
        case 'Identifier': {
          const bound = this.names.get(node.name);
          if (node.name === 'undefined') put(OMIT);
          else if (bound && bound.kind === 'data') {
            if (depth - 1 + bound.depth > MAX_DATA_DEPTH) throw new Refusal(`${where} nests deeper than ${MAX_DATA_DEPTH} levels`);
            this.budget += bound.size;
            if (this.budget > MAX_DATA_VALUES) throw new Refusal(`${where} holds more than ${MAX_DATA_VALUES} values`);
            result.depth = Math.max(result.depth, depth - 1 + bound.depth);
            for (const c of bound.code) result.code.push({ ...c, path: path.concat(c.path) });
            put(structuredClone(bound.value));
          } else if (bound && bound.kind === 'plugin') {
            result.code.push({ path, plugin: bound.name });
            put(null);
          } else if (LOADED_PLUGINS.has(node.name)) {
            result.code.push({ path, plugin: node.name });
            put(null);
          } else leaveOut(bound ? `${node.name} is not plain data` : `${node.name} is not defined as plain data before it is used`);
          break;
        }
        case 'ArrayExpression': {
          const array = [];
          put(array);
          node.elements.forEach((element, i) => {
            array.push(null);
            if (!element) return;
            if (element.type === 'SpreadElement') {
              this.note(`${where}: ${pathText(path.concat(i))} (\`${snippet(element)}\`) was left out: spreading is not read`);
              return;
            }
            stack.push({ node: element, depth: depth + 1, path: path.concat(i), put: (v) => { array[i] = v === OMIT ? null : v; } });
          });
          break;
        }
        case 'ObjectExpression': {
          const object = {};
          put(object);
          const last = new Map();
          for (const property of node.properties) {
            const key = property.type === 'Property' ? keyOf(property) : null;
            if (key === null || !wellFormed(key)) {
              this.note(`${where}: ${pathText(path)} member \`${snippet(property)}\` was left out: only named members are read`);
            } else if (FORBIDDEN_KEYS.has(key)) {
              this.note(`${where}: ${pathText(path)} member \`${key}\` was left out: that name reaches an object's prototype`);
            } else if (property.kind !== 'init') {
              this.note(`${where}: ${pathText(path.concat(key))} was left out: a getter or setter runs code`);
            } else {
              last.set(key, property);
            }
          }
          for (const [key, property] of last) {
            this.spend(key.length, where);
            object[key] = null;
            stack.push({
              node: property.value, depth: depth + 1, path: path.concat(key),
              put: (v) => { if (v === OMIT) delete object[key]; else object[key] = v; },
            });
          }
          break;
        }
        case 'FunctionExpression':
        case 'ArrowFunctionExpression': {
          const fn = formatter(node);
          if (typeof fn === 'string') leaveOut(fn);
          else {
            result.code.push({ path, fn });
            put(null);
          }
          break;
        }
        default:
          leaveOut('only texts, numbers, true, false, null, arrays, objects, names of such data and formatters are kept');
      }
    }
    result.size = this.budget - startBudget;
    return result;
  }

  chart(node) {
    const args = node.arguments;
    if (args.length !== 2) {
      this.note(`\`${snippet(node)}\` was left out: a chart is created with a canvas and a configuration`);
      return false;
    }
    const id = this.canvas(args[0]);
    if (!id) {
      this.note(`\`${snippet(node)}\` was left out: \`${snippet(args[0])}\` is not a canvas of the slide found by its id`);
      return false;
    }
    const where = `the chart on ${id}`;
    const config = this.data(args[1], where);
    if (!config.value || typeof config.value !== 'object' || Array.isArray(config.value)) {
      this.note(`\`${snippet(node)}\` was left out: its configuration is not an object of plain data`);
      return false;
    }
    this.charts.push({ canvas: id, config: config.value, code: config.code });
    return true;
  }

  // `Chart.defaults.a.b = <data>`: the path, or null.
  defaultsPath(target) {
    const path = [];
    let node = target;
    while (node.type === 'MemberExpression' && !node.computed && node.property.type === 'Identifier') {
      path.unshift(node.property.name);
      node = node.object;
    }
    if (!isChartName(node) || path.length < 2 || path[0] !== 'defaults') return null;
    path.shift();
    if (path.some((key) => FORBIDDEN_KEYS.has(key))) return null;
    return path;
  }

  // The statements of a function used as a wrapper, or null when it is no wrapper.
  static wrapperBody(fn, maxParams) {
    if (fn.type !== 'FunctionExpression' && fn.type !== 'ArrowFunctionExpression') return null;
    if (fn.async || fn.generator || fn.params.length > maxParams) return null;
    if (fn.body.type === 'BlockStatement') return fn.body.body;
    return [{ type: 'ExpressionStatement', expression: fn.body, start: fn.body.start, end: fn.body.end }];
  }

  // The statements an expression statement opens (an invoked function, a load listener), or null.
  static opened(expression) {
    if (expression.type === 'CallExpression' && expression.arguments.length === 0) {
      const body = Reader.wrapperBody(expression.callee, 0);
      if (body) return body;
    }
    if (expression.type === 'UnaryExpression' && expression.operator === '!' && expression.argument.type === 'CallExpression' &&
        expression.argument.arguments.length === 0) {
      const body = Reader.wrapperBody(expression.argument.callee, 0);
      if (body) return body;
    }
    if (expression.type === 'CallExpression' && memberName(expression.callee) === 'addEventListener' &&
        (isName(expression.callee.object, 'document') || isName(expression.callee.object, 'window')) &&
        expression.arguments.length >= 2) {
      const event = stringOf(expression.arguments[0]);
      if (event === 'DOMContentLoaded' || event === 'load') return Reader.wrapperBody(expression.arguments[1], 1);
    }
    if (expression.type === 'AssignmentExpression' && expression.operator === '=' && memberName(expression.left) === 'onload' &&
        isName(expression.left.object, 'window')) {
      return Reader.wrapperBody(expression.right, 1);
    }
    return null;
  }

  expressionStatement(statement, pending) {
    const e = statement.expression;
    if (e.type === 'NewExpression' && isChartName(e.callee)) return void this.chart(e);
    const body = Reader.opened(e);
    if (body) return void pending.push(body);
    if (e.type === 'CallExpression' && memberName(e.callee) === 'register' && isChartName(e.callee.object)) {
      for (const argument of e.arguments) {
        const bound = argument.type === 'Identifier' ? this.names.get(argument.name) : null;
        const name = bound && bound.kind === 'plugin' ? bound.name : argument.type === 'Identifier' ? argument.name : null;
        if (name && LOADED_PLUGINS.has(name)) {
          if (!this.registers.includes(name)) this.registers.push(name);
        } else {
          this.note(`\`${snippet(argument)}\` in \`${snippet(statement)}\` was left out: the page loads only the plugins ${[...LOADED_PLUGINS].join(', ')}`);
        }
      }
      return undefined;
    }
    if (e.type === 'AssignmentExpression' && e.operator === '=') {
      const path = this.defaultsPath(e.left);
      if (path) {
        const value = this.data(e.right, `Chart.defaults.${path.join('.')}`);
        if (value.code.length) this.note(`\`${snippet(statement)}\` was left out: chart defaults are kept as plain data only`);
        else this.defaults.push({ path, value: value.value });
        return undefined;
      }
    }
    this.note(`\`${snippet(statement)}\` was left out: only chart creations, Chart.register of the page's plugins and Chart.defaults settings are kept`);
    return undefined;
  }

  declaration(statement) {
    for (const declarator of statement.declarations) {
      if (declarator.id.type !== 'Identifier') {
        this.note(`\`${snippet(declarator)}\` was left out: only plain names are bound`);
        continue;
      }
      const name = declarator.id.name;
      const init = declarator.init;
      this.names.delete(name);
      if (!init) continue;
      const id = this.canvas(init);
      if (id) {
        this.names.set(name, { kind: 'canvas', id });
      } else if (init.type === 'NewExpression' && isChartName(init.callee)) {
        if (this.chart(init)) this.names.set(name, { kind: 'chart' });
      } else if (init.type === 'Identifier' && LOADED_PLUGINS.has(init.name)) {
        this.names.set(name, { kind: 'plugin', name: init.name });
      } else if (init.type === 'CallExpression' || init.type === 'MemberExpression' || init.type === 'NewExpression' ||
                 init.type === 'AssignmentExpression' || init.type === 'SequenceExpression') {
        this.note(`\`${snippet(declarator)}\` was left out: a name is bound to a canvas found by its id, plain data or the chart`);
      } else {
        const notesBefore = this.notes.length;
        const value = this.data(init, name);
        if (this.notes.length === notesBefore || value.value !== null) this.names.set(name, { kind: 'data', ...value });
      }
    }
  }

  ifStatement(statement, pending) {
    // `if (canvas) { ... }` and `if (!canvas) return;` around a chart on a canvas found before.
    const test = statement.test;
    const canvasName = (node) => node.type === 'Identifier' && this.names.get(node.name)?.kind === 'canvas';
    if (canvasName(test) && !statement.alternate) {
      pending.push(statement.consequent.type === 'BlockStatement' ? statement.consequent.body : [statement.consequent]);
      return;
    }
    if (test.type === 'UnaryExpression' && test.operator === '!' && canvasName(test.argument) && !statement.alternate) {
      const c = statement.consequent;
      const returns = c.type === 'ReturnStatement' && !c.argument;
      const blockReturns = c.type === 'BlockStatement' && c.body.length === 1 && c.body[0].type === 'ReturnStatement' && !c.body[0].argument;
      if (returns || blockReturns) return;
    }
    this.note(`\`${snippet(statement)}\` was left out: only a test that the canvas was found is read`);
  }

  run(program) {
    // Statement lists still to read, each with the position reached; the innermost last.
    const lists = [{ body: program.body, at: 0 }];
    const pending = [];
    while (lists.length) {
      const top = lists[lists.length - 1];
      if (top.at >= top.body.length) {
        lists.pop();
        continue;
      }
      const statement = top.body[top.at++];
      switch (statement.type) {
        case 'EmptyStatement':
          break;
        case 'ExpressionStatement':
          if (statement.directive === undefined) this.expressionStatement(statement, pending);
          break;
        case 'VariableDeclaration':
          this.declaration(statement);
          break;
        case 'IfStatement':
          this.ifStatement(statement, pending);
          break;
        case 'BlockStatement':
          pending.push(statement.body);
          break;
        case 'TryStatement': {
          // The server writes its plugin and default lines as `try { ... } catch (e) {}`; a
          // model's handler that only logs is no loss either.
          const logs = (list) => list.every((s) => s.type === 'ExpressionStatement' && s.expression.type === 'CallExpression' &&
            isName(s.expression.callee.object, 'console'));
          if (statement.handler && !logs(statement.handler.body.body))
            this.note(`the catch part of \`${snippet(statement)}\` was left out: only chart creations and their settings are kept`);
          if (statement.finalizer && statement.finalizer.body.length) pending.push(statement.finalizer.body);
          pending.push(statement.block.body);
          break;
        }
        default:
          this.note(`\`${snippet(statement)}\` was left out: only chart creations, Chart.register of the page's plugins and Chart.defaults settings are kept`);
      }
      while (pending.length) lists.push({ body: pending.pop(), at: 0 });
    }
  }
}

// A formatter in this reader's expression form, or the reason it is not kept (a text).
function formatter(fn) {
  if (fn.async || fn.generator) return 'an async or generator function is no formatter';
  if (fn.params.length > MAX_PARAMS) return `a formatter takes at most ${MAX_PARAMS} parameters`;
  const params = [];
  for (const p of fn.params) {
    if (p.type !== 'Identifier' || !SAFE_NAME.test(p.name) || RESERVED_PARAMS.has(p.name) || params.includes(p.name))
      return 'a formatter\'s parameters are plain, distinct names';
    params.push(p.name);
  }
  let body = fn.body;
  if (body.type === 'BlockStatement') {
    if (body.body.length !== 1 || body.body[0].type !== 'ReturnStatement' || !body.body[0].argument)
      return 'a formatter is a single returned expression';
    body = body.body[0].argument;
  }
  try {
    return { params, body: expression(body, params, 1) };
  } catch (e) {
    if (e instanceof Refusal) return e.message;
    throw e;
  }
}

// EXPR: {t: 'lit', v} | {t: 'param', n} | {t: 'get', o, p} | {t: 'index', o, k} | {t: 'bin', op, l, r}
// | {t: 'un', op, a} | {t: 'cond', c, y, n} | {t: 'call', f, a: [...]} | {t: 'method', o, m, a: [...]}
// | {t: 'obj', m: [[key, EXPR], ...]}. Template literals become text joining.
function expression(node, params, depth) {
  if (depth > MAX_EXPRESSION_DEPTH) throw new Refusal('the formatter\'s expression nests too deep');
  const sub = (n) => expression(n, params, depth + 1);
  const args = (list) => list.map((a) => {
    if (a.type === 'SpreadElement') throw new Refusal('a formatter spreads no arguments');
    return sub(a);
  });
  switch (node.type) {
    case 'Literal':
      if (node.regex || node.bigint !== undefined) throw new Refusal('a formatter uses no regular expressions');
      if (!wellFormed(node.value)) throw new Refusal('a formatter\'s text holds a lone surrogate');
      return { t: 'lit', v: node.value };
    case 'TemplateLiteral': {
      if (!node.quasis.every((q) => wellFormed(q.value.cooked))) throw new Refusal('a formatter\'s text holds a lone surrogate');
      let out = { t: 'lit', v: node.quasis[0].value.cooked ?? '' };
      node.expressions.forEach((e, i) => {
        out = { t: 'bin', op: '+', l: out, r: sub(e) };
        const text = node.quasis[i + 1].value.cooked ?? '';
        if (text) out = { t: 'bin', op: '+', l: out, r: { t: 'lit', v: text } };
      });
      return out;
    }
    case 'Identifier':
      if (params.includes(node.name)) return { t: 'param', n: node.name };
      throw new Refusal(`a formatter reads only its parameters, and \`${node.name}\` is none`);
    case 'MemberExpression': {
      if (node.optional) throw new Refusal('a formatter uses no optional chaining');
      if (!node.computed) {
        const p = node.property.name;
        if (FORBIDDEN_KEYS.has(p) || PAGE_MEMBERS.has(p)) throw new Refusal(`a formatter does not read \`${p}\``);
        return { t: 'get', o: sub(node.object), p };
      }
      const k = node.property;
      const plainIndex = (k.type === 'Literal' && typeof k.value === 'number') || k.type === 'Identifier' ||
        (k.type === 'MemberExpression' && !k.computed);
      if (!plainIndex) throw new Refusal('a formatter indexes only by a number or a parameter\'s member');
      return { t: 'index', o: sub(node.object), k: sub(k) };
    }
    case 'BinaryExpression':
    case 'LogicalExpression':
      if (!BINARY.has(node.operator)) throw new Refusal(`a formatter does not use \`${node.operator}\``);
      return { t: 'bin', op: node.operator, l: sub(node.left), r: sub(node.right) };
    case 'UnaryExpression':
      if (!UNARY.has(node.operator)) throw new Refusal(`a formatter does not use \`${node.operator}\``);
      return { t: 'un', op: node.operator, a: sub(node.argument) };
    case 'ConditionalExpression':
      return { t: 'cond', c: sub(node.test), y: sub(node.consequent), n: sub(node.alternate) };
    case 'ObjectExpression': {
      const members = [];
      for (const p of node.properties) {
        const key = p.type === 'Property' && p.kind === 'init' && !p.method ? keyOf(p) : null;
        if (key === null || !wellFormed(key) || FORBIDDEN_KEYS.has(key))
          throw new Refusal('a formatter\'s object argument has named members only');
        members.push([key, sub(p.value)]);
      }
      return { t: 'obj', m: members };
    }
    case 'CallExpression': {
      if (node.optional) throw new Refusal('a formatter uses no optional chaining');
      const callee = node.callee;
      if (callee.type === 'Identifier' && FUNCTIONS.has(callee.name) && !params.includes(callee.name))
        return { t: 'call', f: callee.name, a: args(node.arguments) };
      if (callee.type === 'MemberExpression' && !callee.computed && !callee.optional) {
        const m = callee.property.name;
        if (isName(callee.object, 'Math') && FUNCTIONS.has(`Math.${m}`)) return { t: 'call', f: `Math.${m}`, a: args(node.arguments) };
        if (METHODS.has(m)) return { t: 'method', o: sub(callee.object), m, a: args(node.arguments) };
      }
      throw new Refusal(`a formatter calls only ${[...METHODS].join(', ')} on a value and ${[...FUNCTIONS].join(', ')}`);
    }
    default:
      throw new Refusal('a formatter is built of its parameters, literals, arithmetic, text joining, a condition and number or text methods');
  }
}

function read(text) {
  if (typeof text !== 'string') throw new Error('source must be a text');
  if (text.length > MAX_SOURCE_CHARS) {
    return { registers: [], defaults: [], charts: [], notes: [`the script is longer than ${MAX_SOURCE_CHARS} characters`] };
  }
  source = text;
  let program;
  try {
    program = acorn.parse(text, { ecmaVersion: 2022, sourceType: 'script', allowHashBang: false });
  } catch (e) {
    const why = e instanceof RangeError ? 'it nests too deep to read' : e.message;
    return { registers: [], defaults: [], charts: [], notes: [`the script is not valid JavaScript: ${why}`] };
  }
  const reader = new Reader();
  try {
    reader.run(program);
  } catch (e) {
    if (!(e instanceof Refusal) && !(e instanceof RangeError)) throw e;
    return { registers: [], defaults: [], charts: [], notes: [e instanceof Refusal ? e.message : 'the script nests too deep to read'] };
  }
  if (!reader.charts.length) reader.note('the script creates no chart on a canvas of the slide');
  return { registers: reader.registers, defaults: reader.defaults, charts: reader.charts, notes: reader.notes };
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  let id = null;
  let answer;
  try {
    const request = JSON.parse(line);
    id = request.id ?? null;
    answer = { id, ok: true, ...read(request.source) };
  } catch (e) {
    answer = { id, ok: false, error: String(e && e.message ? e.message : e) };
  }
  let text;
  try {
    text = JSON.stringify(answer);
  } catch (e) {
    text = JSON.stringify({ id, ok: false, error: 'the answer could not be written' });
  }
  process.stdout.write(`${text}\n`);
});
lines.on('close', () => process.exit(0));
