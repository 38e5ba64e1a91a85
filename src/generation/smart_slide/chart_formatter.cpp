/*
 * Writes the source text of a JavaScript function from a JSON expression tree, letting through
 * only operators, functions and methods named in fixed lists. write_formatter checks the parameter
 * names and gives them to a Writer, whose expression() branches on each node's "t" and recurses
 * into the operands, with arguments() and literal() as helpers. A refusal at any level comes back
 * as an empty optional through all callers, and the reason waits in Writer::why. Literals and
 * object keys become text through script_safe_json.
 */
#include "generation/smart_slide/chart_formatter.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "json/writers.hpp"

namespace qv::generation {

namespace {

// Assignment, "in", "instanceof" and the comma operator are absent, so a node that carries one of
// them is refused.
const std::set<std::string, std::less<>>& binary_operators() {
  static const std::set<std::string, std::less<>> ops = {"+",  "-",  "*",   "/",   "%",  "**", "<",  ">",  "<=",
                                                         ">=", "===", "!==", "==", "!=", "&&", "||", "??"};
  return ops;
}

// Matched by name alone; what the receiver is at run time is not known here.
const std::set<std::string, std::less<>>& methods() {
  static const std::set<std::string, std::less<>> names = {
      "toFixed", "toLocaleString", "toString", "toPrecision", "toUpperCase", "toLowerCase", "trim", "padStart",
      "padEnd",  "slice",          "substring", "includes",   "startsWith",  "endsWith",    "join"};
  return names;
}

// The whole dotted name must match, because it is copied into the script as it stands:
// "Math.round" passes, "Math.random" does not.
const std::set<std::string, std::less<>>& functions() {
  static const std::set<std::string, std::less<>> names = {
      "Math.round", "Math.floor", "Math.ceil", "Math.abs", "Math.min", "Math.max", "Math.trunc",
      "Math.sign",  "Number",     "String",    "parseFloat", "parseInt", "isFinite", "isNaN"};
  return names;
}

// Members that reach an object's prototype, or lead from a chart's context to the page.
const std::set<std::string, std::less<>>& unread_members() {
  static const std::set<std::string, std::less<>> names = {
      "__proto__", "constructor",    "prototype", "ownerDocument", "defaultView",    "document",
      "window",    "self",           "top",       "parent",        "opener",         "frames",
      "globalThis", "location",      "cookie",    "localStorage",  "sessionStorage", "indexedDB",
      "navigator", "ownerSVGElement"};
  return names;
}

// Names that pass are written into the script without quotes, so only 1 to 64 ASCII letters,
// digits, "_" and "$" are taken, with no digit in front: "x1" passes, "1x" does not.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Besides the words of the language this holds the globals that a formatter may call. A parameter
// named Math would hide the real one and change what "Math.round" means in the body.
bool is_reserved(std::string_view name) {
  static const std::set<std::string, std::less<>> words = {
      "break",  "case",  "catch",  "class",   "const",    "continue", "debugger", "default", "delete",
      "do",     "else",  "export", "extends", "finally",  "for",      "function", "if",      "import",
      "in",     "instanceof", "new", "return", "super",   "switch",   "this",     "throw",   "try",
      "typeof", "var",   "void",   "while",   "with",     "yield",    "let",      "static",  "enum",
      "await",  "null",  "true",   "false",   "arguments", "eval",    "Math",     "Number",  "String",
      "parseFloat", "parseInt", "isFinite", "isNaN", "undefined", "NaN", "Infinity"};
  return words.count(name) > 0;
}

// Puts parentheses around every compound result, so the shape of the tree decides the grouping and
// not JavaScript's precedence: the sum of 1 and 2, times 3, becomes "(((1) + (2)) * (3))". One
// Writer serves one function, since `why` is not reset.
class Writer {
 public:
  explicit Writer(std::vector<std::string> params) : params_(std::move(params)) {}

  std::optional<std::string> expression(const Json& e, int depth) {
    // write_formatter starts at 1, so 32 levels are written and the 33rd is refused, which also
    // bounds this recursion.
    if (depth > MAX_FORMATTER_DEPTH) return refuse("its expression nests too deep");
    if (!e.is_object() || !e.contains("t") || !e["t"].is_string()) return refuse("its expression is not in the read form");
    const std::string& t = e["t"].get_ref<const std::string&>();
    if (t == "lit") return literal(e.value("v", Json()));
    if (t == "param") {
      const Json& n = e.value("n", Json());
      // Only declared parameters can be read, so a global such as "window" never gets into the
      // text by this way.
      if (!n.is_string() || std::find(params_.begin(), params_.end(), n.get<std::string>()) == params_.end())
        return refuse("it reads a name that is not one of its parameters");
      return n.get<std::string>();
    }
    if (t == "get") {
      const Json& p = e.value("p", Json());
      if (!p.is_string() || !is_plain_name(p.get<std::string>()) || unread_members().count(p.get<std::string>()))
        return refuse("it reads a member it may not");
      auto o = expression(e.value("o", Json()), depth + 1);
      if (!o) return std::nullopt;
      return "(" + *o + ")." + p.get<std::string>();
    }
    if (t == "index") {
      auto o = expression(e.value("o", Json()), depth + 1);
      // The index is written only when the object could be, so the first failure ends the work and
      // its reason stands.
      auto k = o ? expression(e.value("k", Json()), depth + 1) : std::nullopt;
      if (!k) return std::nullopt;
      const Json& key = e["k"];
      const std::string kt = key.value("t", "");
      // A quoted index is refused because it would name a member without the unread_members() test
      // that "get" applies.
      if (!(kt == "param" || kt == "get" || (kt == "lit" && key.value("v", Json()).is_number())))
        return refuse("it indexes by something other than a number or a parameter's member");
      return "(" + *o + ")[" + *k + "]";
    }
    if (t == "bin") {
      const Json& op = e.value("op", Json());
      if (!op.is_string() || !binary_operators().count(op.get<std::string>())) return refuse("it uses an operator it may not");
      auto l = expression(e.value("l", Json()), depth + 1);
      auto r = l ? expression(e.value("r", Json()), depth + 1) : std::nullopt;
      if (!r) return std::nullopt;
      return "(" + *l + " " + op.get<std::string>() + " " + *r + ")";
    }
    if (t == "un") {
      const Json& op = e.value("op", Json());
      if (!op.is_string() || (op != "-" && op != "+" && op != "!")) return refuse("it uses an operator it may not");
      auto a = expression(e.value("a", Json()), depth + 1);
      if (!a) return std::nullopt;
      return "(" + op.get<std::string>() + " " + *a + ")";
    }
    if (t == "cond") {
      auto c = expression(e.value("c", Json()), depth + 1);
      auto y = c ? expression(e.value("y", Json()), depth + 1) : std::nullopt;
      auto n = y ? expression(e.value("n", Json()), depth + 1) : std::nullopt;
      if (!n) return std::nullopt;
      return "(" + *c + " ? " + *y + " : " + *n + ")";
    }
    if (t == "call") {
      const Json& f = e.value("f", Json());
      if (!f.is_string() || !functions().count(f.get<std::string>())) return refuse("it calls a function it may not");
      // The depth goes on unchanged because arguments() adds the level itself.
      auto a = arguments(e.value("a", Json()), depth);
      if (!a) return std::nullopt;
      return f.get<std::string>() + "(" + *a + ")";
    }
    if (t == "method") {
      const Json& m = e.value("m", Json());
      if (!m.is_string() || !methods().count(m.get<std::string>())) return refuse("it calls a method it may not");
      auto o = expression(e.value("o", Json()), depth + 1);
      auto a = o ? arguments(e.value("a", Json()), depth) : std::nullopt;
      if (!a) return std::nullopt;
      return "(" + *o + ")." + m.get<std::string>() + "(" + *a + ")";
    }
    if (t == "obj") {
      const Json& members = e.value("m", Json());
      if (!members.is_array()) return refuse("its object is not in the read form");
      std::string out = "({";
      for (const auto& member : members) {
        // Each member is a [key, expression] pair; an array of pairs keeps the order in which they
        // are written.
        if (!member.is_array() || member.size() != 2 || !member[0].is_string()) return refuse("its object is not in the read form");
        const std::string key = member[0].get<std::string>();
        // In an object literal a "__proto__" key sets the prototype instead of making a member.
        if (key == "__proto__" || key == "constructor" || key == "prototype") return refuse("its object names a prototype");
        auto v = expression(member[1], depth + 1);
        if (!v) return std::nullopt;
        // The opening "({" is two characters long, so anything longer means that a member has been
        // written already.
        if (out.size() > 2) out += ", ";
        out += script_safe_json(Json(key)) + ": " + *v;
      }
      return out + "})";
    }
    return refuse("its expression holds something other than the read form");
  }

  std::string why;

 private:
  // Keeps the first reason only. Its return value lets a caller note the reason and fail in one
  // statement.
  std::optional<std::string> refuse(const std::string& reason) {
    if (why.empty()) why = reason;
    return std::nullopt;
  }

  std::optional<std::string> literal(const Json& v) {
    if (v.is_string() || v.is_boolean() || v.is_null()) return script_safe_json(v);
    if (v.is_number()) {
      if (v.is_number_float() && !std::isfinite(v.get<double>())) return refuse("it holds a number that is not finite");
      // The parentheses make a number usable in any place: "5.toFixed(1)" and "-2 ** 2" are syntax
      // errors, "(5).toFixed(1)" and "(-2) ** 2" are not.
      return "(" + script_safe_json(v) + ")";
    }
    return refuse("it holds a literal of no known kind");
  }

  // An empty list gives an empty text, not an empty optional, so a call without arguments such as
  // "trim()" is still written.
  std::optional<std::string> arguments(const Json& list, int depth) {
    if (!list.is_array() || list.size() > 4) return refuse("its call's arguments are not in the read form");
    std::string out;
    for (const auto& a : list) {
      auto text = expression(a, depth + 1);
      if (!text) return std::nullopt;
      if (!out.empty()) out += ", ";
      out += *text;
    }
    return out;
  }

  std::vector<std::string> params_;
};

}  // namespace

std::string script_safe_json(const Json& value) {
  const std::string text = json::dumps_compact(value, /*ensure_ascii=*/true);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out.push_back(c);
  }
  return out;
}

// For params ["v"] and a body that calls toFixed on v with the literal 1, the result is "function
// (v) { return (v).toFixed((1)); }". On success `why` is left as the caller had it.
std::optional<std::string> write_formatter(const Json& fn, std::string& why) {
  if (!fn.is_object() || !fn.contains("params") || !fn["params"].is_array() || fn["params"].size() > 4) {
    why = "its parameters are not in the read form";
    return std::nullopt;
  }
  std::vector<std::string> params;
  for (const auto& p : fn["params"]) {
    // A repeated name is refused because the later parameter would hide the earlier one. An empty
    // list is fine and gives "function ()".
    if (!p.is_string() || !is_plain_name(p.get<std::string>()) || is_reserved(p.get<std::string>()) ||
        std::find(params.begin(), params.end(), p.get<std::string>()) != params.end()) {
      why = "its parameters are not plain, distinct names";
      return std::nullopt;
    }
    params.push_back(p.get<std::string>());
  }
  std::string list;
  for (const auto& p : params) list += (list.empty() ? "" : ", ") + p;
  Writer writer(params);
  auto body = writer.expression(fn.value("body", Json()), 1);
  if (!body) {
    why = writer.why;
    return std::nullopt;
  }
  return "function (" + list + ") { return " + *body + "; }";
}

}  // namespace qv::generation
