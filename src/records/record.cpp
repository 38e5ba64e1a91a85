/*
 * Holds the non-template half of the record parser: reading single JSON values into C++ types,
 * checking them against constraints, and writing those constraints into a JSON schema. The parse
 * and check functions share one convention: they return true on success, or add one error to the
 * Ctx and return false, which lets a caller gather several failures. parse_json_text stands apart
 * and throws, since without valid JSON there are no fields to look at.
 */
#include "records/record.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "json/parse.hpp"
#include "json/writers.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::records {

std::string field_title(std::string_view name) {
  // Words split at underscores, each capitalised: "flip_h" -> "Flip H".
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == '_') {
      // A space is added only after a word, so leading and doubled underscores leave no gaps:
      // "_flip__h_" also gives "Flip H" once the trailing space is removed.
      if (!out.empty() && out.back() != ' ') out += ' ';
      start = true;
      continue;
    }
    out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One name stands alone, two give "a or b", three give "a, b or c".
std::string expected_list_text(const std::vector<std::string>& q) {
  if (q.empty()) return {};
  if (q.size() == 1) return q[0];
  std::string out;
  for (size_t i = 0; i + 1 < q.size(); ++i) out += (i ? ", " : "") + q[i];
  return out + " or " + q.back();
}

std::string number_text(const Json& n) {
  if (n.is_number_float()) return json::float_repr(n.get<double>());
  return n.dump();
}

// Lets a field be given under a second name. With key "a" and second key "b", {"b":1} becomes
// {"a":1}, while {"a":2,"b":1} becomes {"a":2}: the main key wins and the second is dropped. The
// two names must differ, or the value itself would be erased.
std::function<Json(const Json&)> second_key_hook(std::string key, std::string second_key) {
  return [key = std::move(key), second_key = std::move(second_key)](const Json& in) {
    if (!in.is_object() || !in.contains(second_key)) return in;
    Json out = in;
    if (!out.contains(key)) out[key] = in[second_key];
    out.erase(second_key);
    return out;
  };
}

namespace detail {

bool is_null(const Json& in) { return in.is_null(); }
bool is_object(const Json& in) { return in.is_object(); }
bool is_array(const Json& in) { return in.is_array(); }
Json make_string(const std::string& s) { return Json(s); }
Json make_int(long long v) { return Json(v); }
Json make_double(double v) { return Json(v); }
Json make_bool(bool v) { return Json(v); }
Json make_null() { return Json(nullptr); }
Json make_object() { return Json::object(); }
Json make_array() { return Json::array(); }
Json type_schema(std::string_view type) { return Json{{"type", std::string(type)}}; }
void set_key(Json& obj, std::string_view key, Json value) { obj[std::string(key)] = std::move(value); }
// nullptr means the key is absent or `obj` is not an object; a key holding null still gives a
// pointer. The pointer leads into `obj` and lasts only while that is alive and unchanged.
const Json* find_key(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}
size_t array_size(const Json& arr) { return arr.size(); }
const Json& array_at(const Json& arr, size_t i) { return arr[i]; }
void array_push(Json& arr, Json v) { arr.push_back(std::move(v)); }
// Keys are copied but the values are pointers into `obj`, so it must outlive the list. Anything
// but an object gives an empty list.
std::vector<std::pair<std::string, const Json*>> object_items(const Json& obj) {
  std::vector<std::pair<std::string, const Json*>> out;
  if (!obj.is_object()) return out;
  out.reserve(obj.size());
  for (auto it = obj.begin(); it != obj.end(); ++it) out.emplace_back(it.key(), &it.value());
  return out;
}
Json ref_schema(std::string_view name) { return Json{{"$ref", "#/$defs/" + std::string(name)}}; }
// A second schema under the same name replaces the first; has_def tells whether one is there. The
// name must be the one given to ref_schema for the reference to resolve.
void add_def(SchemaGen& gen, const std::string& name, Json schema) {
  if (!gen.defs.is_object()) gen.defs = Json::object();
  gen.defs[name] = std::move(schema);
}
bool has_def(const SchemaGen& gen, const std::string& name) {
  return gen.defs.is_object() && gen.defs.contains(name);
}
Json copy_json(const Json& j) { return j; }

static std::string trim_ascii(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string strip(const std::string& s) { return util::utf8::strip(s); }

// Accepts true and false, the numbers 0 and 1 (1.0 too), and the listed words in any letter case.
// Strings are not trimmed, so " yes" fails. A value of a usable kind that cannot be read, such as
// 2, gives bool_parsing; null, arrays and objects give bool_type.
bool parse_bool(const Json& in, Ctx& ctx, bool& out) {
  if (in.is_boolean()) { out = in.get<bool>(); return true; }
  if (in.is_number_integer() || in.is_number_unsigned()) {
    auto v = in.get<long long>();
    if (v == 0 || v == 1) { out = v == 1; return true; }
    ctx.error("bool_parsing", "Input should be a valid boolean, unable to interpret input", in);
    return false;
  }
  if (in.is_number_float()) {
    double v = in.get<double>();
    if (v == 0.0 || v == 1.0) { out = v == 1.0; return true; }
    ctx.error("bool_parsing", "Input should be a valid boolean, unable to interpret input", in);
    return false;
  }
  if (in.is_string()) {
    std::string s = in.get<std::string>();
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* yes[] = {"1", "on", "t", "true", "y", "yes"};
    static const char* no[] = {"0", "off", "f", "false", "n", "no"};
    for (auto* y : yes) if (s == y) { out = true; return true; }
    for (auto* n : no) if (s == n) { out = false; return true; }
    ctx.error("bool_parsing", "Input should be a valid boolean, unable to interpret input", in);
    return false;
  }
  ctx.error("bool_type", "Input should be a valid boolean", in);
  return false;
}

bool parse_int(const Json& in, Ctx& ctx, long long& out) {
  if (in.is_number_integer() || in.is_number_unsigned()) { out = in.get<long long>(); return true; }
  if (in.is_number_float()) {
    double d = in.get<double>();
    // 3.0 is taken as 3 and 3.5 is refused. The size limit lies just under the largest long long,
    // about 9.22e18, because casting a larger double is undefined.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18) {
      out = static_cast<long long>(d);
      return true;
    }
    if (!std::isfinite(d)) {
      ctx.error("finite_number", "Input should be a finite number", in);
      return false;
    }
    ctx.error("int_from_float", "Input should be a valid integer, got a number with a fractional part", in);
    return false;
  }
  if (in.is_string()) {
    std::string s = trim_ascii(in.get<std::string>());
    std::string digits;
    // Underscores are dropped as digit separators, so " 1_000 " reads as 1000.
    for (char c : s) if (c != '_') digits += c;
    long long v = 0;
    const char* b = digits.data();
    const char* e = b + digits.size();
    // from_chars understands a minus sign but not a plus, so the plus is stepped over.
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    // The whole text must be used up: "12a" stops at the letter and fails. A number too large for
    // long long fails through r.ec.
    if (!digits.empty() && r.ec == std::errc() && r.ptr == e) { out = v; return true; }
    ctx.error("int_parsing", "Input should be a valid integer, unable to parse string as an integer", in);
    return false;
  }
  ctx.error("int_type", "Input should be a valid integer", in);
  return false;
}

bool parse_double(const Json& in, Ctx& ctx, double& out) {
  if (in.is_number()) { out = in.get<double>(); return true; }
  if (in.is_string()) {
    std::string s = trim_ascii(in.get<std::string>());
    char* end = nullptr;
    // Without this test an empty string would pass as 0, since strtod would stop at the start,
    // which is also the end.
    if (!s.empty()) {
      // `out` is written before the text is known to be good, so callers may use it only after a
      // true result.
      out = std::strtod(s.c_str(), &end);
      if (end == s.c_str() + s.size()) return true;
    }
    ctx.error("float_parsing", "Input should be a valid number, unable to parse string as a number", in);
    return false;
  }
  ctx.error("float_type", "Input should be a valid number", in);
  return false;
}

bool parse_string(const Json& in, Ctx& ctx, std::string& out) {
  if (in.is_string()) { out = in.get<std::string>(); return true; }
  ctx.error("string_type", "Input should be a valid string", in);
  return false;
}

static std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Length is counted in code points, not bytes, so "é" counts as 1. Only the first broken rule is
// reported, and its limit goes into the error's context.
bool check_string(const std::string& s, const Constraints& c, Ctx& ctx, const Json& in) {
  const size_t n = util::utf8::code_point_count(s);
  if (c.min_length && n < *c.min_length) {
    ctx.error("string_too_short", "String should have at least " + plural(*c.min_length, "character"), in,
              Json{{"min_length", *c.min_length}});
    return false;
  }
  if (c.max_length && n > *c.max_length) {
    ctx.error("string_too_long", "String should have at most " + plural(*c.max_length, "character"), in,
              Json{{"max_length", *c.max_length}});
    return false;
  }
  if (c.pattern && !util::regex_search(*c.pattern, s)) {
    ctx.error("string_pattern_mismatch", "String should match pattern '" + *c.pattern + "'", in,
              Json{{"pattern", *c.pattern}});
    return false;
  }
  return true;
}

// The comparisons are negated so that NaN, for which every comparison is false, fails any bound
// that is set. Limits are kept as Json, which lets the message print a whole-number limit without
// a fraction.
bool check_number(double v, const Constraints& c, Ctx& ctx, const Json& in) {
  if (c.gt && !(v > c.gt->get<double>())) {
    ctx.error("greater_than", "Input should be greater than " + number_text(*c.gt), in, Json{{"gt", *c.gt}});
    return false;
  }
  if (c.ge && !(v >= c.ge->get<double>())) {
    ctx.error("greater_than_equal", "Input should be greater than or equal to " + number_text(*c.ge), in,
              Json{{"ge", *c.ge}});
    return false;
  }
  if (c.lt && !(v < c.lt->get<double>())) {
    ctx.error("less_than", "Input should be less than " + number_text(*c.lt), in, Json{{"lt", *c.lt}});
    return false;
  }
  if (c.le && !(v <= c.le->get<double>())) {
    ctx.error("less_than_equal", "Input should be less than or equal to " + number_text(*c.le), in,
              Json{{"le", *c.le}});
    return false;
  }
  return true;
}

// Uses the same min_length and max_length as strings, here counting items. With a minimum of 2 and
// n of 1 the text reads "List should have at least 2 items after validation, not 1".
bool check_list_size(size_t n, const Constraints& c, Ctx& ctx, const Json& in) {
  if (c.min_length && n < *c.min_length) {
    ctx.error("too_short",
              "List should have at least " + plural(*c.min_length, "item") + " after validation, not " +
                  std::to_string(n),
              in, Json{{"field_type", "List"}, {"min_length", *c.min_length}, {"actual_length", n}});
    return false;
  }
  if (c.max_length && n > *c.max_length) {
    ctx.error("too_long",
              "List should have at most " + plural(*c.max_length, "item") + " after validation, not " +
                  std::to_string(n),
              in, Json{{"field_type", "List"}, {"max_length", *c.max_length}, {"actual_length", n}});
    return false;
  }
  return true;
}

void constraints_schema(Json& s, const Constraints& c, std::string_view kind) {
  // For optional values the constraint belongs on the non-null branch.
  Json* target = &s;
  // Takes the first branch, so whoever builds the anyOf must put the null branch after the value's
  // own.
  if (s.contains("anyOf") && s["anyOf"].is_array() && !s["anyOf"].empty()) target = &s["anyOf"][0];
  if (kind == "string") {
    if (c.max_length) (*target)["maxLength"] = *c.max_length;
    if (c.min_length) (*target)["minLength"] = *c.min_length;
    if (c.pattern) (*target)["pattern"] = *c.pattern;
  } else if (kind == "array") {
    if (c.max_length) (*target)["maxItems"] = *c.max_length;
    if (c.min_length) (*target)["minItems"] = *c.min_length;
  } else if (kind == "number") {
    if (c.gt) (*target)["exclusiveMinimum"] = *c.gt;
    if (c.ge) (*target)["minimum"] = *c.ge;
    if (c.lt) (*target)["exclusiveMaximum"] = *c.lt;
    if (c.le) (*target)["maximum"] = *c.le;
  }
}

}  // namespace detail

// The parser counts bytes from 1 and the error's loc counts from 0, so byte 5 is reported as 4; a
// byte of 0 stays 0.
Json parse_json_text(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const Json::parse_error& e) {
    std::vector<ErrorEntry> errs;
    errs.push_back(ErrorEntry{"json_invalid", Json::array({static_cast<long long>(e.byte > 0 ? e.byte - 1 : 0)}),
                              "JSON decode error", Json::object(), Json{{"error", e.what()}}});
    throw ValidationError(std::move(errs));
  }
}

namespace detail {
// Takes ownership: `field` must come from new and belong to nobody else, as the list will delete
// it.
void keep_field(std::vector<std::unique_ptr<FieldBase>>& fields, FieldBase* field) { fields.emplace_back(field); }
}  // namespace detail

// Explicitly instantiates TypedField for each type in the common list, so the code of its members
// for those types is generated in this translation unit.
#define QV_RECORDS_DEFINE_TYPED_FIELD(M) template struct TypedField<M>;
QV_RECORDS_COMMON_MEMBER_TYPES(QV_RECORDS_DEFINE_TYPED_FIELD)
#undef QV_RECORDS_DEFINE_TYPED_FIELD

}  // namespace qv::records
