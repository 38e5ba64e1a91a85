#pragma once
// Typed records: one declaration per record drives parsing with validation, dumping and the
// record's JSON Schema (draft 2020-12, nested records under "$defs").
//
// A record is a struct with a static `describe` function:
//
//   struct Position {
//     double x = 0, y = 0;
//     static void describe(qv::records::Describe<Position>& d) {
//       d.name("Position");
//       d.field("x", &Position::x).description("Left edge");
//       d.field("y", &Position::y);
//     }
//   };
//
//   Position p = qv::records::parse<Position>(json);   // throws ValidationError
//   Json j = qv::records::dump(p);
//   Json s = qv::records::json_schema<Position>();
//
// Fields are required unless `.optional()` (absent keeps the member's default) or declared with
// `.default_value(json)` (absent keeps the member's default and the schema shows the default).
// A std::optional<U> member accepts null. Validation is lax the way request parsing expects:
// "5" and 5.0 are integers, 1 is a number, "yes"/"no"/0/1 are booleans, but a number is never a
// string. Every error is collected, with its location, before the parse fails.
//
// Presence: a record with a member `qv::records::FieldsSet fields_set` learns which keys the
// input gave (null counts as given); dump with exclude_unset uses it. Undeclared keys are ignored
// by default; `d.extra(Extra::forbid)` refuses them and `d.extra(Extra::allow)` keeps them in a
// member `qv::Json extra_fields`, dumped after the declared fields.
//
// Recursion: a record that holds itself (an element with child elements) keeps the nested value
// in a `Box<T>`, which copies deeply and reads, writes and describes itself as T does.
// `.exclude_from_dump()` marks a key that is read and validated (and shown in the schema) but
// never written back, for keys that are accepted on input and carry no meaning once read.
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "json/parse.hpp"
#include "records/errors.hpp"

namespace qv::records {

// ----- errors raised by validators ---------------------------------------------------------

// A rule's failure: reported as type "value_error" with msg "Value error, <message>".
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure with its own error type and exact message (no "Value error, " prefix).
class CustomError : public std::runtime_error {
 public:
  CustomError(std::string type, std::string msg, Json ctx = nullptr)
      : std::runtime_error(msg), type_(std::move(type)), ctx_(std::move(ctx)) {}
  const std::string& type() const { return type_; }
  const Json& ctx() const { return ctx_; }

 private:
  std::string type_;
  Json ctx_;
};

enum class Extra { ignore, forbid, allow };

struct FieldsSet {
  std::set<std::string, std::less<>> names;
  bool contains(std::string_view n) const { return names.find(n) != names.end(); }
  void insert(std::string n) { names.insert(std::move(n)); }
};

struct DumpOptions {
  bool exclude_none = false;   // leave out fields whose value is null
  bool exclude_unset = false;  // leave out fields the input did not give (needs fields_set)
  bool by_alias = true;
};

// Parse state: where we are and where errors go.
struct Ctx {
  std::vector<ErrorEntry>* errors;
  Json loc;  // array
  void push(Json key) { loc.push_back(std::move(key)); }
  void pop() { loc.erase(loc.size() - 1); }
  // The input is shown back in the report as a copy cut off below a fixed depth: a report must
  // not walk an unbounded tree.
  void error(std::string type, std::string msg, const Json& input, Json ctx = nullptr) {
    errors->push_back(ErrorEntry{std::move(type), loc, std::move(msg), json::limited_copy(input), std::move(ctx)});
  }
  size_t error_count() const { return errors->size(); }
};

// Schema generation state: nested records land in defs once.
struct SchemaGen {
  Json defs;  // object
  std::set<std::string> in_progress;
};

// Pydantic-compatible default title of a field: "flip_h" -> "Flip H".
std::string field_title(std::string_view name);
// 'a', 'b' or 'c'
std::string expected_list_text(const std::vector<std::string>& quoted_values);
// Number text for messages and schemas, ints stay ints.
std::string number_text(const Json& number);

// ----- codecs -------------------------------------------------------------------------------

template <class T, class Enable = void>
struct Codec;  // parse(const Json&, Ctx&) -> std::optional<T>; dump(const T&, DumpOptions) -> Json;
               // schema(SchemaGen&) -> Json

template <class T>
concept Record = requires(T t) { T::describe; };

// Enumerations declare their texts with a specialisation:
//   template <> struct EnumTexts<Marker> { static constexpr std::string_view name = "Marker";
//     static constexpr std::array<std::pair<Marker, std::string_view>, 3> values{{...}}; };
template <class E>
struct EnumTexts;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTexts<E>::values; };

template <TextEnum E>
std::string_view enum_text(E e) {
  for (const auto& [v, t] : EnumTexts<E>::values)
    if (v == e) return t;
  return {};
}
template <TextEnum E>
std::optional<E> enum_from_text(std::string_view s) {
  for (const auto& [v, t] : EnumTexts<E>::values)
    if (t == s) return v;
  return std::nullopt;
}

namespace detail {
bool parse_bool(const Json& in, Ctx& ctx, bool& out);
bool parse_int(const Json& in, Ctx& ctx, long long& out);
bool parse_double(const Json& in, Ctx& ctx, double& out);
bool parse_string(const Json& in, Ctx& ctx, std::string& out);
bool is_null(const Json& in);
bool is_object(const Json& in);
bool is_array(const Json& in);
Json make_string(const std::string& s);
Json make_int(long long v);
Json make_double(double v);
Json make_bool(bool v);
Json make_null();
Json make_object();
Json make_array();
Json type_schema(std::string_view type);
void set_key(Json& obj, std::string_view key, Json value);
const Json* find_key(const Json& obj, std::string_view key);
size_t array_size(const Json& arr);
const Json& array_at(const Json& arr, size_t i);
void array_push(Json& arr, Json v);
std::vector<std::pair<std::string, const Json*>> object_items(const Json& obj);
Json ref_schema(std::string_view name);
void add_def(SchemaGen& gen, const std::string& name, Json schema);
bool has_def(const SchemaGen& gen, const std::string& name);
Json copy_json(const Json& j);
// 'text', built by appending (GCC 12 misjudges the bounds of a prepend at -O3).
inline std::string single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}
}  // namespace detail

template <>
struct Codec<bool> {
  static std::optional<bool> parse(const Json& in, Ctx& ctx) {
    bool v;
    if (!detail::parse_bool(in, ctx, v)) return std::nullopt;
    return v;
  }
  static Json dump(bool v, const DumpOptions&) { return detail::make_bool(v); }
  static Json schema(SchemaGen&) { return detail::type_schema("boolean"); }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static std::optional<I> parse(const Json& in, Ctx& ctx) {
    long long v;
    if (!detail::parse_int(in, ctx, v)) return std::nullopt;
    return static_cast<I>(v);
  }
  static Json dump(I v, const DumpOptions&) { return detail::make_int(static_cast<long long>(v)); }
  static Json schema(SchemaGen&) { return detail::type_schema("integer"); }
};

template <>
struct Codec<double> {
  static std::optional<double> parse(const Json& in, Ctx& ctx) {
    double v;
    if (!detail::parse_double(in, ctx, v)) return std::nullopt;
    return v;
  }
  static Json dump(double v, const DumpOptions&) { return detail::make_double(v); }
  static Json schema(SchemaGen&) { return detail::type_schema("number"); }
};

template <>
struct Codec<std::string> {
  static std::optional<std::string> parse(const Json& in, Ctx& ctx) {
    std::string v;
    if (!detail::parse_string(in, ctx, v)) return std::nullopt;
    return v;
  }
  static Json dump(const std::string& v, const DumpOptions&) { return detail::make_string(v); }
  static Json schema(SchemaGen&) { return detail::type_schema("string"); }
};

// Any JSON value, kept as given (null included).
template <>
struct Codec<Json> {
  static std::optional<Json> parse(const Json& in, Ctx&) { return detail::copy_json(in); }
  static Json dump(const Json& v, const DumpOptions&) { return detail::copy_json(v); }
  static Json schema(SchemaGen&) { return detail::make_object(); }
};

template <TextEnum E>
struct Codec<E> {
  static std::vector<std::string> quoted() {
    std::vector<std::string> q;
    for (const auto& [v, t] : EnumTexts<E>::values) q.push_back(detail::single_quoted(t));
    return q;
  }
  static std::optional<E> parse(const Json& in, Ctx& ctx) {
    std::string s;
    std::vector<ErrorEntry> scratch;
    Ctx quiet{&scratch, detail::make_null()};  // errors dropped, so no location needed
    if (detail::parse_string(in, quiet, s)) {
      if (auto e = enum_from_text<E>(s)) return e;
    }
    Json c = detail::make_object();
    detail::set_key(c, "expected", detail::make_string(expected_list_text(quoted())));
    ctx.error("enum", "Input should be " + expected_list_text(quoted()), in, std::move(c));
    return std::nullopt;
  }
  static Json dump(E v, const DumpOptions&) { return detail::make_string(std::string(enum_text(v))); }
  static Json schema(SchemaGen& gen) {
    const std::string name(EnumTexts<E>::name);
    if (!detail::has_def(gen, name)) {
      Json s = detail::make_object();
      Json values = detail::make_array();
      for (const auto& [v, t] : EnumTexts<E>::values) detail::array_push(values, detail::make_string(std::string(t)));
      detail::set_key(s, "enum", std::move(values));
      detail::set_key(s, "title", detail::make_string(name));
      detail::set_key(s, "type", detail::make_string("string"));
      detail::add_def(gen, name, std::move(s));
    }
    return detail::ref_schema(name);
  }
};

template <class U>
struct Codec<std::optional<U>> {
  static std::optional<std::optional<U>> parse(const Json& in, Ctx& ctx) {
    // An engaged outer value holding an empty one, built in place: converting an empty
    // temporary would copy its unset bytes.
    if (detail::is_null(in)) return std::optional<std::optional<U>>(std::in_place);
    auto v = Codec<U>::parse(in, ctx);
    if (!v) return std::nullopt;
    return std::optional<U>(std::move(*v));
  }
  static Json dump(const std::optional<U>& v, const DumpOptions& o) {
    return v ? Codec<U>::dump(*v, o) : detail::make_null();
  }
  static Json schema(SchemaGen& gen) {
    Json s = detail::make_object();
    Json any = detail::make_array();
    detail::array_push(any, Codec<U>::schema(gen));
    detail::array_push(any, detail::type_schema("null"));
    detail::set_key(s, "anyOf", std::move(any));
    return s;
  }
};

template <class U>
struct Codec<std::vector<U>> {
  static std::optional<std::vector<U>> parse(const Json& in, Ctx& ctx) {
    if (!detail::is_array(in)) {
      ctx.error("list_type", "Input should be a valid list", in);
      return std::nullopt;
    }
    std::vector<U> out;
    const size_t n = detail::array_size(in);
    out.reserve(n);
    bool ok = true;
    for (size_t i = 0; i < n; ++i) {
      ctx.push(detail::make_int(static_cast<long long>(i)));
      auto v = Codec<U>::parse(detail::array_at(in, i), ctx);
      ctx.pop();
      if (v) out.push_back(std::move(*v));
      else ok = false;
    }
    if (!ok) return std::nullopt;
    return out;
  }
  static Json dump(const std::vector<U>& v, const DumpOptions& o) {
    Json arr = detail::make_array();
    for (const auto& item : v) detail::array_push(arr, Codec<U>::dump(item, o));
    return arr;
  }
  static Json schema(SchemaGen& gen) {
    Json s = detail::make_object();
    detail::set_key(s, "items", Codec<U>::schema(gen));
    detail::set_key(s, "type", detail::make_string("array"));
    return s;
  }
};

// Objects with string keys; keys keep their input order.
template <class U>
struct Codec<std::vector<std::pair<std::string, U>>> {
  using Map = std::vector<std::pair<std::string, U>>;
  static std::optional<Map> parse(const Json& in, Ctx& ctx) {
    if (!detail::is_object(in)) {
      ctx.error("dict_type", "Input should be a valid dictionary", in);
      return std::nullopt;
    }
    Map out;
    bool ok = true;
    for (auto& [k, v] : detail::object_items(in)) {
      ctx.push(detail::make_string(k));
      auto parsed = Codec<U>::parse(*v, ctx);
      ctx.pop();
      if (parsed) out.emplace_back(k, std::move(*parsed));
      else ok = false;
    }
    if (!ok) return std::nullopt;
    return out;
  }
  static Json dump(const Map& m, const DumpOptions& o) {
    Json obj = detail::make_object();
    for (const auto& [k, v] : m) detail::set_key(obj, k, Codec<U>::dump(v, o));
    return obj;
  }
  static Json schema(SchemaGen& gen) {
    Json s = detail::make_object();
    detail::set_key(s, "additionalProperties", Codec<U>::schema(gen));
    detail::set_key(s, "type", detail::make_string("object"));
    return s;
  }
};

template <class U>
struct Codec<std::map<std::string, U>> {
  static std::optional<std::map<std::string, U>> parse(const Json& in, Ctx& ctx) {
    auto v = Codec<std::vector<std::pair<std::string, U>>>::parse(in, ctx);
    if (!v) return std::nullopt;
    std::map<std::string, U> out;
    for (auto& [k, x] : *v) out.insert_or_assign(k, std::move(x));
    return out;
  }
  static Json dump(const std::map<std::string, U>& m, const DumpOptions& o) {
    Json obj = detail::make_object();
    for (const auto& [k, v] : m) detail::set_key(obj, k, Codec<U>::dump(v, o));
    return obj;
  }
  static Json schema(SchemaGen& gen) { return Codec<std::vector<std::pair<std::string, U>>>::schema(gen); }
};

// A value held through a pointer, so that records can nest themselves (an element holding a
// child element). Copies are deep; it reads, writes and describes itself exactly as T does.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  bool has_value() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

template <class U>
struct Codec<Box<U>> {
  static std::optional<Box<U>> parse(const Json& in, Ctx& ctx) {
    auto v = Codec<U>::parse(in, ctx);
    if (!v) return std::nullopt;
    return Box<U>(std::move(*v));
  }
  static Json dump(const Box<U>& v, const DumpOptions& o) {
    return v.has_value() ? Codec<U>::dump(*v, o) : detail::make_null();
  }
  static Json schema(SchemaGen& gen) { return Codec<U>::schema(gen); }
};

// ----- record descriptors -------------------------------------------------------------------

// What a field is, whatever its record and member type.
struct FieldBase {
  std::string name;
  std::string alias;  // key in JSON when set
  std::string description;
  std::string title;
  bool required = true;
  bool has_default = false;
  Json default_json;  // for the schema
  std::optional<Json> literal;  // fixed value (discriminator tags)
  Json extra_schema;            // merged into the field's schema (object or null)
  bool hidden = false;          // never dumped, not in the schema
  bool dump_excluded = false;   // read and shown in the schema, never dumped
  bool omit_when_null = false;  // dumped only when not null

  FieldBase() : default_json(detail::make_null()), extra_schema(detail::make_null()) {}
  virtual ~FieldBase() = default;
  const std::string& key() const { return alias.empty() ? name : alias; }
  // `record` points to the record the field belongs to.
  virtual bool parse_into(void* record, const Json& in, Ctx& ctx) const = 0;
  virtual Json dump_from(const void* record, const DumpOptions& o) const = 0;
  virtual Json schema(SchemaGen& gen) const = 0;
};

namespace detail {
// Constraint checks shared by every field type; each reports its own error.
struct Constraints {
  std::optional<size_t> min_length, max_length;  // strings (code points) and lists (items)
  std::optional<Json> ge, gt, le, lt;            // numbers
  std::optional<std::string> pattern;            // strings, Python regex search
  bool strip_whitespace = false;
};
bool check_string(const std::string& s, const Constraints& c, Ctx& ctx, const Json& in);
bool check_number(double v, const Constraints& c, Ctx& ctx, const Json& in);
bool check_list_size(size_t n, const Constraints& c, Ctx& ctx, const Json& in);
void constraints_schema(Json& s, const Constraints& c, std::string_view kind);
std::string strip(const std::string& s);
}  // namespace detail

template <class M>
struct ConstraintApplier {
  static bool apply(M&, const detail::Constraints&, Ctx&, const Json&) { return true; }
  static constexpr std::string_view kind = "";
};
template <>
struct ConstraintApplier<std::string> {
  static bool apply(std::string& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    if (c.strip_whitespace) v = detail::strip(v);
    return detail::check_string(v, c, ctx, in);
  }
  static constexpr std::string_view kind = "string";
};
template <class I>
  requires(std::is_arithmetic_v<I> && !std::is_same_v<I, bool>)
struct ConstraintApplier<I> {
  static bool apply(I& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    return detail::check_number(static_cast<double>(v), c, ctx, in);
  }
  static constexpr std::string_view kind = "number";
};
template <class U>
struct ConstraintApplier<std::vector<U>> {
  static bool apply(std::vector<U>& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    return detail::check_list_size(v.size(), c, ctx, in);
  }
  static constexpr std::string_view kind = "array";
};
template <class U>
struct ConstraintApplier<std::optional<U>> {
  static bool apply(std::optional<U>& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    return v ? ConstraintApplier<U>::apply(*v, c, ctx, in) : true;
  }
  static constexpr std::string_view kind = ConstraintApplier<U>::kind;
};

// The work of a field depends only on its member's type, so it is written once per member type
// (and compiled once for the common ones, see the end of this file) rather than once per field
// of every record; a record's field adds only the way to its member.
template <class M>
struct TypedField : FieldBase {
  detail::Constraints constraints;
  std::vector<std::function<void(M&)>> validators;                      // after type checks
  std::vector<std::function<void(const void*, M&)>> record_validators;  // see earlier fields
  std::function<Json(const Json&)> before;                              // raw input transform

  virtual M& member_in(void* record) const = 0;
  bool parse_into(void* record, const Json& in, Ctx& ctx) const override;
  Json dump_from(const void* record, const DumpOptions& o) const override;
  Json schema(SchemaGen& gen) const override;

 private:
  std::string quoted_literal() const;
  Json expected_ctx() const;
};

template <class M>
bool TypedField<M>::parse_into(void* record, const Json& in, Ctx& ctx) const {
  if (this->literal) {
    if (in != *this->literal) {
      ctx.error("literal_error", "Input should be " + quoted_literal(), in, expected_ctx());
      return false;
    }
  }
  const size_t before_count = ctx.error_count();
  // The parsed value is initialised from the codec's result, not assigned: assigning an optional
  // optional copies the bytes of an empty inner value.
  const Json transformed = before ? before(in) : detail::make_null();
  const Json& source = before ? transformed : in;
  std::optional<M> v = Codec<M>::parse(source, ctx);
  if (v && !ConstraintApplier<M>::apply(*v, constraints, ctx, source)) v.reset();
  if (!v || ctx.error_count() != before_count) return false;
  try {
    for (const auto& f : validators) f(*v);
    for (const auto& f : record_validators) f(record, *v);
  } catch (const ValueError& e) {
    Json c = detail::make_object();
    detail::set_key(c, "error", detail::make_string(e.what()));
    ctx.error("value_error", std::string("Value error, ") + e.what(), in, std::move(c));
    return false;
  } catch (const CustomError& e) {
    ctx.error(e.type(), e.what(), in, e.ctx());
    return false;
  }
  member_in(record) = std::move(*v);
  return true;
}

template <class M>
Json TypedField<M>::dump_from(const void* record, const DumpOptions& o) const {
  // Dumping only reads the member.
  return Codec<M>::dump(member_in(const_cast<void*>(record)), o);
}

template <class M>
Json TypedField<M>::schema(SchemaGen& gen) const {
  Json s = Codec<M>::schema(gen);
  detail::constraints_schema(s, constraints, ConstraintApplier<M>::kind);
  if (this->literal) {
    s = detail::make_object();
    detail::set_key(s, "const", detail::copy_json(*this->literal));
    if (this->literal->is_string()) detail::set_key(s, "type", detail::make_string("string"));
  }
  if (this->has_default) detail::set_key(s, "default", detail::copy_json(this->default_json));
  if (!this->description.empty()) detail::set_key(s, "description", detail::make_string(this->description));
  detail::set_key(s, "title", detail::make_string(this->title.empty() ? field_title(this->name) : this->title));
  if (this->extra_schema.is_object())
    for (auto& [k, v] : detail::object_items(this->extra_schema)) detail::set_key(s, k, detail::copy_json(*v));
  return s;
}

template <class M>
std::string TypedField<M>::quoted_literal() const {
  return this->literal->is_string() ? detail::single_quoted(this->literal->template get<std::string>()) : this->literal->dump();
}

template <class M>
Json TypedField<M>::expected_ctx() const {
  Json c = detail::make_object();
  detail::set_key(c, "expected", detail::make_string(quoted_literal()));
  return c;
}

template <class T, class M>
struct Field final : TypedField<M> {
  M T::*member;
  explicit Field(M T::*m) : member(m) {}
  M& member_in(void* record) const override { return static_cast<T*>(record)->*member; }
};

template <class T, class M>
class FieldBuilder {
 public:
  explicit FieldBuilder(Field<T, M>& f) : f_(f) {}
  FieldBuilder& description(std::string d) { f_.description = std::move(d); return *this; }
  FieldBuilder& title(std::string t) { f_.title = std::move(t); return *this; }
  FieldBuilder& alias(std::string a) { f_.alias = std::move(a); return *this; }
  // May be absent; the member keeps its default. No default shown in the schema.
  FieldBuilder& optional() { f_.required = false; return *this; }
  // May be absent; the schema shows `value` as the default.
  FieldBuilder& default_value(Json value) {
    f_.required = false;
    f_.has_default = true;
    f_.default_json = std::move(value);
    return *this;
  }
  // A std::optional member whose absence means null: optional with default null.
  FieldBuilder& default_null() { return default_value(detail::make_null()); }
  FieldBuilder& min_length(size_t n) { f_.constraints.min_length = n; return *this; }
  FieldBuilder& max_length(size_t n) { f_.constraints.max_length = n; return *this; }
  FieldBuilder& ge(Json v) { f_.constraints.ge = std::move(v); return *this; }
  FieldBuilder& gt(Json v) { f_.constraints.gt = std::move(v); return *this; }
  FieldBuilder& le(Json v) { f_.constraints.le = std::move(v); return *this; }
  FieldBuilder& lt(Json v) { f_.constraints.lt = std::move(v); return *this; }
  FieldBuilder& pattern(std::string p) { f_.constraints.pattern = std::move(p); return *this; }
  FieldBuilder& strip_whitespace() { f_.constraints.strip_whitespace = true; return *this; }
  // Validators may change the value; they throw ValueError or CustomError.
  FieldBuilder& check(std::function<void(M&)> fn) { f_.validators.push_back(std::move(fn)); return *this; }
  // Like check, with the record as parsed so far (earlier fields are set).
  FieldBuilder& check_with(std::function<void(const T&, M&)> fn) {
    f_.record_validators.push_back(
        [fn = std::move(fn)](const void* record, M& value) { fn(*static_cast<const T*>(record), value); });
    return *this;
  }
  FieldBuilder& before(std::function<Json(const Json&)> fn) { f_.before = std::move(fn); return *this; }
  FieldBuilder& literal(Json value) { f_.literal = std::move(value); return *this; }
  FieldBuilder& schema_extra(Json extra) { f_.extra_schema = std::move(extra); return *this; }
  FieldBuilder& hidden() { f_.hidden = true; return *this; }
  // Accepted on input and described in the schema, but never written back (a key that is
  // allowed in but has no meaning once read).
  FieldBuilder& exclude_from_dump() { f_.dump_excluded = true; return *this; }
  FieldBuilder& omit_when_null() { f_.omit_when_null = true; return *this; }

 private:
  Field<T, M>& f_;
};

namespace detail {
void keep_field(std::vector<std::unique_ptr<FieldBase>>& fields, FieldBase* field);
}  // namespace detail

// The input hook of a key also accepted under a second key (older clients send that one): the
// second key's value stands in when the key itself is absent, and the second key is dropped
// either way, so a record that forbids unknown keys accepts it too. Errors still name the key.
std::function<Json(const Json&)> second_key_hook(std::string key, std::string second_key);

template <class T>
struct RecordDesc {
  std::string name;
  std::string description;
  Extra extra = Extra::ignore;
  std::vector<std::unique_ptr<FieldBase>> fields;
  std::vector<std::function<Json(const Json&)>> before;  // whole raw input (an object or not)
  std::vector<std::function<void(T&)>> after;             // whole record
  Json extra_schema;

  const FieldBase* find(std::string_view key) const {
    for (const auto& f : fields)
      if (f->key() == key) return f.get();
    return nullptr;
  }
  std::optional<Json> literal_of(std::string_view key) const {
    if (auto* f = find(key); f && f->literal) return *f->literal;
    return std::nullopt;
  }
};

template <class T>
class Describe {
 public:
  explicit Describe(RecordDesc<T>& d) : d_(d) {}
  Describe& name(std::string n) { d_.name = std::move(n); return *this; }
  Describe& description(std::string s) { d_.description = std::move(s); return *this; }
  Describe& extra(Extra e) { d_.extra = e; return *this; }
  Describe& before(std::function<Json(const Json&)> fn) { d_.before.push_back(std::move(fn)); return *this; }
  Describe& after(std::function<void(T&)> fn) { d_.after.push_back(std::move(fn)); return *this; }
  Describe& also_accepted_as(std::string key, std::string second_key) {
    return before(second_key_hook(std::move(key), std::move(second_key)));
  }
  Describe& schema_extra(Json extra) { d_.extra_schema = std::move(extra); return *this; }

  template <class M>
  FieldBuilder<T, M> field(std::string name, M T::*member) {
    // Owned from here on as a FieldBase: a smart pointer of each field's own type would be
    // instantiated once per field of every record.
    auto* f = new Field<T, M>(member);
    f->name = std::move(name);
    detail::keep_field(d_.fields, f);
    return FieldBuilder<T, M>(*f);
  }

 private:
  RecordDesc<T>& d_;
};

template <Record T>
const RecordDesc<T>& describe_of() {
  static const RecordDesc<T> desc = [] {
    RecordDesc<T> d;
    d.extra_schema = detail::make_null();
    Describe<T> b(d);
    T::describe(b);
    return d;
  }();
  return desc;
}

template <class T>
concept HasFieldsSet = requires(T t) { t.fields_set.insert(std::string{}); };
template <class T>
concept HasExtraFields = requires(T t) { t.extra_fields; };

template <Record T>
struct Codec<T> {
  static std::optional<T> parse(const Json& raw_in, Ctx& ctx) {
    const auto& d = describe_of<T>();
    const Json* in = &raw_in;
    Json transformed;
    try {
      for (const auto& fn : d.before) {
        transformed = fn(*in);
        in = &transformed;
      }
    } catch (const ValueError& e) {
      Json c = detail::make_object();
      detail::set_key(c, "error", detail::make_string(e.what()));
      ctx.error("value_error", std::string("Value error, ") + e.what(), raw_in, std::move(c));
      return std::nullopt;
    } catch (const CustomError& e) {
      ctx.error(e.type(), e.what(), raw_in, e.ctx());
      return std::nullopt;
    }
    if (!detail::is_object(*in)) {
      Json c = detail::make_object();
      detail::set_key(c, "class_name", detail::make_string(d.name));
      ctx.error("model_type", "Input should be a valid dictionary or instance of " + d.name, *in, std::move(c));
      return std::nullopt;
    }
    T obj{};
    const size_t start = ctx.error_count();
    for (const auto& f : d.fields) {
      const Json* v = detail::find_key(*in, f->key());
      if (!v && !f->alias.empty()) v = detail::find_key(*in, f->name);
      if (!v) {
        if (f->required) {
          ctx.push(detail::make_string(f->key()));
          ctx.error("missing", "Field required", *in);
          ctx.pop();
        } else if (f->has_default) {
          // The declared default is the one source of the value, so the member's own
          // initialiser cannot drift from what the schema shows.
          std::vector<ErrorEntry> ignored;
          Ctx quiet{&ignored, detail::make_null()};  // errors dropped, so no location needed
          f->parse_into(&obj, f->default_json, quiet);
        }
        continue;
      }
      if constexpr (HasFieldsSet<T>) obj.fields_set.insert(f->name);
      ctx.push(detail::make_string(f->key()));
      f->parse_into(&obj, *v, ctx);
      ctx.pop();
    }
    if (d.extra != Extra::ignore) {
      for (auto& [k, v] : detail::object_items(*in)) {
        bool known = false;
        for (const auto& f : d.fields)
          if (f->key() == k || f->name == k) { known = true; break; }
        if (known) continue;
        if (d.extra == Extra::forbid) {
          ctx.push(detail::make_string(k));
          ctx.error("extra_forbidden", "Extra inputs are not permitted", *v);
          ctx.pop();
        } else {
          if constexpr (HasExtraFields<T>) {
            if (!detail::is_object(obj.extra_fields)) obj.extra_fields = detail::make_object();
            detail::set_key(obj.extra_fields, k, detail::copy_json(*v));
          }
        }
      }
    }
    if (ctx.error_count() != start) return std::nullopt;
    try {
      for (const auto& fn : d.after) fn(obj);
    } catch (const ValueError& e) {
      Json c = detail::make_object();
      detail::set_key(c, "error", detail::make_string(e.what()));
      ctx.error("value_error", std::string("Value error, ") + e.what(), *in, std::move(c));
      return std::nullopt;
    } catch (const CustomError& e) {
      ctx.error(e.type(), e.what(), *in, e.ctx());
      return std::nullopt;
    }
    return obj;
  }

  static Json dump(const T& obj, const DumpOptions& o) {
    const auto& d = describe_of<T>();
    Json out = detail::make_object();
    for (const auto& f : d.fields) {
      if (f->hidden || f->dump_excluded) continue;
      if constexpr (HasFieldsSet<T>) {
        if (o.exclude_unset && !obj.fields_set.contains(f->name)) continue;
      }
      Json v = f->dump_from(&obj, o);
      if ((o.exclude_none || f->omit_when_null) && detail::is_null(v)) continue;
      detail::set_key(out, o.by_alias ? f->key() : f->name, std::move(v));
    }
    if constexpr (HasExtraFields<T>) {
      if (detail::is_object(obj.extra_fields))
        for (auto& [k, v] : detail::object_items(obj.extra_fields)) detail::set_key(out, k, detail::copy_json(*v));
    }
    return out;
  }

  static Json own_schema(SchemaGen& gen) {
    const auto& d = describe_of<T>();
    Json props = detail::make_object();
    Json required = detail::make_array();
    for (const auto& f : d.fields) {
      if (f->hidden) continue;
      detail::set_key(props, f->key(), f->schema(gen));
      if (f->required) detail::array_push(required, detail::make_string(f->key()));
    }
    Json s = detail::make_object();
    if (d.extra == Extra::forbid) detail::set_key(s, "additionalProperties", detail::make_bool(false));
    if (!d.description.empty()) detail::set_key(s, "description", detail::make_string(d.description));
    detail::set_key(s, "properties", std::move(props));
    if (detail::array_size(required) > 0) detail::set_key(s, "required", std::move(required));
    detail::set_key(s, "title", detail::make_string(d.name));
    detail::set_key(s, "type", detail::make_string("object"));
    if (d.extra_schema.is_object())
      for (auto& [k, v] : detail::object_items(d.extra_schema)) detail::set_key(s, k, detail::copy_json(*v));
    return s;
  }

  static Json schema(SchemaGen& gen) {
    const auto& d = describe_of<T>();
    if (!detail::has_def(gen, d.name) && !gen.in_progress.count(d.name)) {
      gen.in_progress.insert(d.name);
      Json s = own_schema(gen);
      gen.in_progress.erase(d.name);
      detail::add_def(gen, d.name, std::move(s));
    }
    return detail::ref_schema(d.name);
  }
};

// ----- unions -------------------------------------------------------------------------------

template <size_t N>
struct FixedString {
  char value[N];
  constexpr FixedString(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) value[i] = s[i];
  }
  constexpr std::string_view view() const { return {value, N - 1}; }
};

// A union of records chosen by the text of one key (each alternative declares that key with
// `.literal("tag")`).
template <FixedString Key, Record... Ts>
struct TaggedUnion {
  std::variant<Ts...> value;
  TaggedUnion() = default;
  template <class U>
    requires(std::is_same_v<std::decay_t<U>, Ts> || ...)
  TaggedUnion(U&& u) : value(std::forward<U>(u)) {}
  template <class U>
  U* get_if() { return std::get_if<U>(&value); }
  template <class U>
  const U* get_if() const { return std::get_if<U>(&value); }
};

template <FixedString Key, Record... Ts>
struct Codec<TaggedUnion<Key, Ts...>> {
  using U = TaggedUnion<Key, Ts...>;
  static std::vector<std::string> tags() {
    std::vector<std::string> out;
    (out.push_back(describe_of<Ts>().literal_of(Key.view())->template get<std::string>()), ...);
    return out;
  }
  template <class Alt>
  static bool try_alt(const std::string& tag, const Json& in, Ctx& ctx, std::optional<U>& out, bool& matched) {
    if (matched) return false;
    // Each alternative's tag, read from its declaration once.
    static const std::optional<std::string> alt_tag = [] {
      auto lit = describe_of<Alt>().literal_of(Key.view());
      return lit ? std::optional<std::string>(lit->template get<std::string>()) : std::nullopt;
    }();
    if (!alt_tag || *alt_tag != tag) return false;
    matched = true;
    ctx.push(detail::make_string(tag));
    auto v = Codec<Alt>::parse(in, ctx);
    ctx.pop();
    if (v) out = U(std::move(*v));
    return true;
  }
  static std::optional<U> parse(const Json& in, Ctx& ctx) {
    const std::string key(Key.view());
    if (!detail::is_object(in)) {
      ctx.error("model_attributes_type", "Input should be a valid dictionary or object to extract fields from", in);
      return std::nullopt;
    }
    const Json* t = detail::find_key(in, key);
    std::string tag;
    if (!t || !t->is_string()) {
      Json c = detail::make_object();
      detail::set_key(c, "discriminator", detail::make_string("'" + key + "'"));
      ctx.error("union_tag_not_found", "Unable to extract tag using discriminator '" + key + "'", in, std::move(c));
      return std::nullopt;
    }
    tag = t->template get<std::string>();
    std::optional<U> out;
    bool matched = false;
    (try_alt<Ts>(tag, in, ctx, out, matched), ...);
    if (!matched) {
      std::vector<std::string> q;
      for (auto& s : tags()) q.push_back("'" + s + "'");
      std::string expected;
      for (size_t i = 0; i < q.size(); ++i) expected += (i ? ", " : "") + q[i];
      Json c = detail::make_object();
      detail::set_key(c, "discriminator", detail::make_string("'" + key + "'"));
      detail::set_key(c, "tag", detail::make_string(tag));
      detail::set_key(c, "expected_tags", detail::make_string(expected));
      ctx.error("union_tag_invalid",
                "Input tag '" + tag + "' found using '" + key + "' does not match any of the expected tags: " + expected,
                in, std::move(c));
    }
    return out;
  }
  static Json dump(const U& u, const DumpOptions& o) {
    return std::visit([&](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::dump(alt, o); }, u.value);
  }
  static Json schema(SchemaGen& gen) {
    Json s = detail::make_object();
    Json one = detail::make_array();
    Json mapping = detail::make_object();
    (
        [&] {
          Json ref = Codec<Ts>::schema(gen);
          detail::set_key(mapping, describe_of<Ts>().literal_of(Key.view())->template get<std::string>(),
                          detail::copy_json(*detail::find_key(ref, "$ref")));
          detail::array_push(one, std::move(ref));
        }(),
        ...);
    Json disc = detail::make_object();
    detail::set_key(disc, "mapping", std::move(mapping));
    detail::set_key(disc, "propertyName", detail::make_string(std::string(Key.view())));
    detail::set_key(s, "discriminator", std::move(disc));
    detail::set_key(s, "oneOf", std::move(one));
    return s;
  }
};

// A plain union: alternatives are tried in order and the first that parses wins.
template <class... Ts>
struct Codec<std::variant<Ts...>> {
  using V = std::variant<Ts...>;
  static std::optional<V> parse(const Json& in, Ctx& ctx) {
    std::optional<V> out;
    std::vector<ErrorEntry> all;
    (
        [&] {
          if (out) return;
          std::vector<ErrorEntry> errs;
          Ctx sub{&errs, ctx.loc};
          auto v = Codec<Ts>::parse(in, sub);
          if (v) out = V(std::move(*v));
          else all.insert(all.end(), errs.begin(), errs.end());
        }(),
        ...);
    if (!out) ctx.errors->insert(ctx.errors->end(), all.begin(), all.end());
    return out;
  }
  static Json dump(const V& v, const DumpOptions& o) {
    return std::visit([&](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::dump(alt, o); }, v);
  }
  static Json schema(SchemaGen& gen) {
    Json s = detail::make_object();
    Json any = detail::make_array();
    (detail::array_push(any, Codec<Ts>::schema(gen)), ...);
    detail::set_key(s, "anyOf", std::move(any));
    return s;
  }
};

// ----- entry points -------------------------------------------------------------------------

template <class T>
T parse(const Json& input) {
  std::vector<ErrorEntry> errors;
  Ctx ctx{&errors, detail::make_array()};
  auto v = Codec<T>::parse(input, ctx);
  if (!v || !errors.empty()) {
    std::string title;
    if constexpr (Record<T>) title = describe_of<T>().name;
    throw ValidationError(std::move(errors), std::move(title));
  }
  return std::move(*v);
}

// Parses JSON text; invalid JSON raises ValidationError with one "json_invalid" entry.
Json parse_json_text(std::string_view text);
template <class T>
T parse_text(std::string_view text) {
  return parse<T>(parse_json_text(text));
}

template <class T>
Json dump(const T& value, const DumpOptions& o = {}) {
  return Codec<T>::dump(value, o);
}

// The record's schema with its nested records under "$defs".
template <class T>
Json json_schema() {
  SchemaGen gen;
  gen.defs = detail::make_object();
  Json s;
  if constexpr (Record<T>) {
    s = Codec<T>::own_schema(gen);
    // The record itself may have been added while its fields were generated (recursion).
  } else {
    s = Codec<T>::schema(gen);
  }
  if (detail::is_object(gen.defs) && !gen.defs.empty()) detail::set_key(s, "$defs", std::move(gen.defs));
  return s;
}

// ----- member types compiled once --------------------------------------------------------------

#define QV_RECORDS_COMMON_MEMBER_TYPES(X)                                                          \
  X(bool) X(int) X(long long) X(double) X(std::string) X(Json) X(std::optional<bool>)              \
  X(std::optional<int>) X(std::optional<long long>) X(std::optional<double>)                        \
  X(std::optional<std::string>) X(std::optional<Json>) X(std::vector<std::string>)                  \
  X(std::optional<std::vector<std::string>>) X(std::vector<double>) X(std::vector<Json>)
#define QV_RECORDS_DECLARE_TYPED_FIELD(M) extern template struct TypedField<M>;
QV_RECORDS_COMMON_MEMBER_TYPES(QV_RECORDS_DECLARE_TYPED_FIELD)
#undef QV_RECORDS_DECLARE_TYPED_FIELD

}  // namespace qv::records
