/*
 * Applies a JSON Schema to a value and collects the failures with their paths. The validator first
 * indexes the anchors of the root, then walks schema and instance together: references come first,
 * then the checks for the instance's type, the combinators, and last the unevaluated keywords.
 * Those last ones depend on what was covered before, so each schema being applied has its own
 * record, handed to its parent when it holds. A failing instance adds to the list, while a
 * dangling reference or a cycle throws SchemaError. The schema is expected to have passed
 * check_schema() already.
 */
#include "ai/json_schema_validator.hpp"

#include <cctype>
#include <cmath>
#include <optional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ai/json_schema_drafts.hpp"
#include "ai/python_value_repr.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::ai {
namespace {

// Deep enough for real schemas and instances, shallow enough for the stack of a worker thread.
constexpr int MAX_EVALUATION_DEPTH = 300;

// nlohmann keeps booleans as a type of their own, so true and false are not numbers here.
bool is_plain_number(const Json& v) { return v.is_number(); }

bool is_integer_value(const Json& v, SchemaDraft draft) {
  if (v.is_number_integer() || v.is_number_unsigned()) return true;
  // Draft 4 counts only integer literals; later drafts accept floats with no fraction (1.0).
  if (draft == SchemaDraft::draft4 || !v.is_number_float()) return false;
  const double d = v.get<double>();
  // 1.0 counts as an integer and 1.5 does not. The isfinite test is needed because the floor of
  // infinity equals infinity.
  return std::isfinite(d) && std::floor(d) == d;
}

bool has_type(const Json& v, const std::string& type, SchemaDraft draft) {
  if (type == "null") return v.is_null();
  if (type == "boolean") return v.is_boolean();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "number") return is_plain_number(v);
  if (type == "integer") return is_integer_value(v, draft);
  // An unknown type name matches no value.
  return false;
}

// 128 bits hold both the signed and the unsigned 64-bit range, so -1 stays below
// 18446744073709551615; in a common 64-bit type one of them would wrap. The unsigned test decides
// first because is_number_integer() is true for unsigned values as well.
__int128 as_wide_integer(const Json& v) {
  return v.is_number_unsigned() ? static_cast<__int128>(v.get<unsigned long long>())
                                : static_cast<__int128>(v.get<long long>());
}

bool is_integer_literal(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// -1, 0 or 1; integers are compared exactly, anything else as doubles.
int compare_numbers(const Json& a, const Json& b) {
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // As doubles, 9007199254740993 and 9007199254740992 would be equal; compared as integers they
  // differ.
  if (is_integer_literal(a) && is_integer_literal(b)) return sign(as_wide_integer(a), as_wide_integer(b));
  return sign(a.get<double>(), b.get<double>());
}

// The divisor is positive (the schema check makes sure of it).
bool is_multiple_of(const Json& value, const Json& divisor) {
  // Two integers use the exact remainder, so large values lose no digits on the way through a
  // double.
  if (is_integer_literal(value) && is_integer_literal(divisor))
    return as_wide_integer(value) % as_wide_integer(divisor) == 0;
  // With a fraction involved the quotient must be whole: 7.5 / 2.5 is 3 and passes, 7 / 2.5 is 2.8
  // and fails. A quotient that overflows to infinity counts as no multiple.
  const double q = value.get<double>() / divisor.get<double>();
  return std::isfinite(q) && std::floor(q) == q;
}

std::string quoted_list(const Json& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += python_value_repr(n);
  }
  return out;
}

// Decodes one reference token of a JSON pointer ("~1" is "/", "~0" is "~", %XX escapes).
std::string decode_pointer_token(std::string_view token) {
  // Percent escapes are undone first, because the pointer is written inside a URI fragment:
  // "a%7E1b" becomes "a~1b" here and "a/b" in the second loop.
  std::string percent_decoded;
  for (size_t i = 0; i < token.size(); ++i) {
    // Both hex digits must exist and be valid, which keeps std::stoi from throwing; an incomplete
    // escape such as "%4" at the end is copied as it stands.
    if (token[i] == '%' && i + 2 < token.size() &&
        std::isxdigit(static_cast<unsigned char>(token[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(token[i + 2]))) {
      percent_decoded += static_cast<char>(std::stoi(std::string(token.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      percent_decoded += token[i];
    }
  }
  std::string out;
  // One pass over the text handles both "~" escapes, so "~01" gives "~1". Replacing "~0" first and
  // "~1" afterwards would wrongly give "/".
  for (size_t i = 0; i < percent_decoded.size(); ++i) {
    if (percent_decoded[i] == '~' && i + 1 < percent_decoded.size() && percent_decoded[i + 1] == '1') {
      out += '/';
      ++i;
    } else if (percent_decoded[i] == '~' && i + 1 < percent_decoded.size() && percent_decoded[i + 1] == '0') {
      out += '~';
      ++i;
    } else {
      out += percent_decoded[i];
    }
  }
  return out;
}

// What the keywords of one schema applied to at the instance's own location: the property names
// and item positions that "unevaluatedProperties" and "unevaluatedItems" then leave alone.
struct Evaluated {
  std::set<std::string> properties;
  std::set<size_t> items;
  // A plain union, so the order in which subschemas report, or a name reported twice, makes no
  // difference.
  void merge(const Evaluated& other) {
    properties.insert(other.properties.begin(), other.properties.end());
    items.insert(other.items.begin(), other.items.end());
  }
};

// Serves one root schema and holds references and pointers into it, so the root must outlive the
// object and stay unchanged meanwhile. The depth, the current record and the active references are
// shared by all nested calls, so one object cannot serve two runs at the same time.
class InstanceValidator {
 public:
  InstanceValidator(const Json& root, SchemaDraft draft) : root_(root), draft_(draft) {
    if (root.is_object()) {
      const char* id_key = draft == SchemaDraft::draft4 ? "id" : "$id";
      if (auto it = root.find(id_key); it != root.end() && it->is_string()) {
        root_id_ = it->get<std::string>();
        // The fragment is cut so that resolve() can strip the identifier from a full reference:
        // the id "s.json#" is kept as "s.json", and "s.json#/$defs/a" then becomes "#/$defs/a".
        if (auto hash = root_id_.find('#'); hash != std::string::npos) root_id_.resize(hash);
      }
    }
    collect_anchors(root, 0);
  }

  // `parent` receives what this schema evaluated when it holds: the in-place applicators ($ref,
  // allOf, anyOf, oneOf, if/then/else, dependent schemas) pass their own schema's record.
  void validate(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out,
                Evaluated* parent = nullptr) {
    // A fresh record per schema keeps siblings apart: what one branch of "anyOf" covers is not
    // visible while the next one is applied. The previous record is put back afterwards.
    Evaluated local;
    Evaluated* const saved = current_;
    current_ = &local;
    // `out` may already hold errors from elsewhere, so it is the growth of the list, not its being
    // empty, that tells whether this schema failed.
    const size_t errors_before = out.size();
    validate_here(schema, instance, path, out);
    current_ = saved;
    if (parent && out.size() == errors_before) parent->merge(local);
  }

 private:
  void validate_here(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    if (++depth_ > MAX_EVALUATION_DEPTH) throw SchemaError("Schema evaluation is nested too deeply (a $ref cycle?)");
    // Lowers the counter on each way out from here on, the early returns and exceptions included.
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    // A schema of `true` accepts everything and adds no error; `false` refuses everything.
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) error(out, path, "False schema does not allow " + python_value_repr(instance));
      return;
    }
    if (!schema.is_object()) return;
    // From 2019-09 on the keywords beside a "$ref" apply as well, so the function then goes on
    // after following it.
    if (auto ref = schema.find("$ref"); ref != schema.end() && ref->is_string()) {
      follow(ref->get<std::string>(), instance, path, out);
      // Up to draft 7 a $ref replaces every keyword beside it.
      if (draft_ <= SchemaDraft::draft7) return;
    }
    // Dynamic references are taken as plain ones: the schemas given to models declare no
    // dynamic anchors that an outer resource could override.
    for (const char* dynamic : {"$dynamicRef", "$recursiveRef"}) {
      if (auto ref = schema.find(dynamic); ref != schema.end() && ref->is_string())
        follow(ref->get<std::string>(), instance, path, out);
    }
    check_type(schema, instance, path, out);
    check_enum_const(schema, instance, path, out);
    // Keywords for another type are ignored, as JSON Schema asks: {"minLength": 3} accepts the
    // number 5. Excluding a type is the work of "type".
    if (instance.is_number()) check_number(schema, instance, path, out);
    if (instance.is_string()) check_string(schema, instance, path, out);
    if (instance.is_array()) check_array(schema, instance, path, out);
    if (instance.is_object()) check_object(schema, instance, path, out);
    check_combinators(schema, instance, path, out);
    // Has to stay last: it reads the record that the references, the array and object checks and
    // the combinators have filled by now.
    if (draft_ >= SchemaDraft::draft2019_09) check_unevaluated(schema, instance, path, out);
  }

  void check_unevaluated(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    if (auto rest = schema.find("unevaluatedProperties"); rest != schema.end() && instance.is_object()) {
      Json unexpected = Json::array();
      // Looks at the properties nothing has covered so far. With "properties" naming "a" and an
      // instance holding "a" and "b", "b" alone is left for this keyword.
      for (const auto& [key, value] : instance.items()) {
        if (current_->properties.count(key)) continue;
        // A plain `false` gathers the names for one common message; any other schema is applied to
        // the value and reports at the value's own path.
        if (rest->is_boolean() && !rest->get<bool>())
          unexpected.push_back(key);
        else
          validate_at(*rest, value, path, Json(key), out);
      }
      if (!unexpected.empty())
        error(out, path, "Unevaluated properties are not allowed (" + quoted_list(unexpected) +
                             (unexpected.size() == 1 ? " was" : " were") + " unexpected)");
      // All properties now count as covered, so an enclosing schema with the same keyword does not
      // examine them again if this one holds.
      for (const auto& [key, value] : instance.items()) current_->properties.insert(key);
    }
    if (auto rest = schema.find("unevaluatedItems"); rest != schema.end() && instance.is_array()) {
      Json unexpected = Json::array();
      for (size_t i = 0; i < instance.size(); ++i) {
        if (current_->items.count(i)) continue;
        if (rest->is_boolean() && !rest->get<bool>())
          unexpected.push_back(instance[i]);
        else
          validate_at(*rest, instance[i], path, Json(i), out);
      }
      if (!unexpected.empty())
        error(out, path, "Unevaluated items are not allowed (" + quoted_list(unexpected) +
                             (unexpected.size() == 1 ? " was" : " were") + " unexpected)");
      // As with properties, the items pass to the enclosing schema as covered, including those the
      // loop has just checked.
      for (size_t i = 0; i < instance.size(); ++i) current_->items.insert(i);
    }
  }

  static void error(std::vector<SchemaValidationError>& out, const Json& path, std::string message) {
    out.push_back({path, std::move(message)});
  }

  // A reference that comes back to a schema already applied to the same value would never end.
  void follow(const std::string& ref, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    // The target lies inside the root document, so its address stays valid and can identify it in
    // the set below.
    const Json& target = resolve(ref);
    // The pair of addresses separates recursion from a loop. A tree schema that refers to itself
    // for its children meets a new instance each time and is fine; the same schema on the same
    // value is a cycle.
    const auto key = std::make_pair(static_cast<const void*>(&target), static_cast<const void*>(&instance));
    if (!active_refs_.insert(key).second)
      throw SchemaError("Reference cycle: " + python_value_repr(ref) + " refers back to itself");
    try {
      // Passing the current record lets a referenced schema's coverage count for the schema that
      // holds the reference.
      validate(target, instance, path, out, current_);
    } catch (...) {
      // The entry is removed on failure too, so the set holds just the references now being
      // followed.
      active_refs_.erase(key);
      throw;
    }
    active_refs_.erase(key);
  }

  // Tries a schema without reporting: its errors land in a scratch list that is dropped. A
  // SchemaError still passes through, since a broken schema is not a mismatch.
  bool is_valid(const Json& schema, const Json& instance, Json& path, Evaluated* parent = nullptr) {
    std::vector<SchemaValidationError> scratch;
    validate(schema, instance, path, scratch, parent);
    return scratch.empty();
  }

  void validate_at(const Json& schema, const Json& instance, Json& path, Json step,
                   std::vector<SchemaValidationError>& out) {
    // The path is one shared array that each error copies, so the step must come off again before
    // the next sibling is checked.
    path.push_back(std::move(step));
    // No parent record is given: what a subschema covers inside this child says nothing about the
    // properties or items of the enclosing value.
    validate(schema, instance, path, out);
    path.erase(path.size() - 1);
  }

  // Goes by structure and not by keyword, descending into objects and lists whatever their names.
  // Scalars and booleans end the descent at once, and the depth limit ends it silently.
  void collect_anchors(const Json& schema, int depth) {
    if (!schema.is_object() || depth > MAX_EVALUATION_DEPTH) return;
    for (const char* key : {"$anchor", "$dynamicAnchor"}) {
      // emplace() keeps the first schema found under a name; a later duplicate changes nothing.
      if (auto it = schema.find(key); it != schema.end() && it->is_string()) anchors_.emplace(it->get<std::string>(), &schema);
    }
    // Up to draft 7 a plain-name fragment in the id declares the anchor.
    const char* id_key = draft_ == SchemaDraft::draft4 ? "id" : "$id";
    if (auto it = schema.find(id_key); it != schema.end() && it->is_string()) {
      const auto& id = it->get_ref<const std::string&>();
      // The '#' is left out of the stored name, to match the lookup in resolve(): the id "#item"
      // is found by the reference "#item" under "item".
      if (!id.empty() && id[0] == '#') anchors_.emplace(id.substr(1), &schema);
    }
    for (const auto& [key, value] : schema.items()) {
      if (value.is_object()) {
        collect_anchors(value, depth + 1);
        for (const auto& [k, member] : value.items()) collect_anchors(member, depth + 1);
      } else if (value.is_array()) {
        for (const auto& item : value) collect_anchors(item, depth + 1);
      }
    }
  }

  // Finds the schema a reference names within the root document. The text is taken by value
  // because the root's own identifier is cut from its front. Three forms remain: the root itself,
  // a JSON pointer, and a plain anchor name.
  const Json& resolve(std::string ref) {
    if (!root_id_.empty() && ref.rfind(root_id_, 0) == 0) ref.erase(0, root_id_.size());
    if (ref.empty() || ref == "#") return root_;
    // Nothing is fetched: a reference that does not lead back into this document is an error.
    if (ref[0] != '#') throw SchemaError("Unresolvable reference: " + python_value_repr(ref));
    if (ref.size() > 1 && ref[1] == '/') {
      const Json* node = &root_;
      // Skips the "#/" at the front: "#/$defs/a" is read as the tokens "$defs" and "a".
      size_t pos = 2;
      while (true) {
        const size_t slash = ref.find('/', pos);
        // The text is split at '/' before decoding, so a key that contains a slash, written as
        // "~1", stays one token.
        const std::string token =
            decode_pointer_token(std::string_view(ref).substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
        if (node->is_object() && node->contains(token)) {
          node = &(*node)[token];
        } else if (node->is_array() && !token.empty() && token.find_first_not_of("0123456789") == std::string::npos &&
                   std::stoull(token) < node->size()) {
          node = &(*node)[std::stoull(token)];
        } else {
          throw SchemaError("Unresolvable JSON pointer: " + python_value_repr(ref));
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
      }
      return *node;
    }
    // Without a slash after the '#', the rest is an anchor name gathered by the constructor.
    if (auto it = anchors_.find(ref.substr(1)); it != anchors_.end()) return *it->second;
    throw SchemaError("Unresolvable reference: " + python_value_repr(ref));
  }

  void check_type(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    auto it = schema.find("type");
    if (it == schema.end()) return;
    // A single name is wrapped in a list so that both forms share one loop and one message.
    Json types = it->is_array() ? *it : Json::array({*it});
    for (const auto& t : types)
      if (t.is_string() && has_type(instance, t.get<std::string>(), draft_)) return;
    error(out, path, python_value_repr(instance) + " is not of type " + quoted_list(types));
  }

  void check_enum_const(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    if (auto it = schema.find("enum"); it != schema.end() && it->is_array()) {
      bool found = false;
      // Equality is by JSON value, so an option of 1 accepts 1.0.
      for (const auto& option : *it) found = found || json_values_equal(option, instance);
      if (!found) error(out, path, python_value_repr(instance) + " is not one of " + python_value_repr(*it));
    }
    // "const" came with draft 6; in a draft 4 schema it is an unknown keyword and has no effect.
    if (draft_ == SchemaDraft::draft4) return;
    if (auto it = schema.find("const"); it != schema.end() && !json_values_equal(*it, instance))
      error(out, path, python_value_repr(*it) + " was expected");
  }

  void check_number(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    auto value = [&] { return python_value_repr(instance); };
    // Gives null when the keyword is absent or not a number, so the callers test one pointer for
    // both cases.
    auto number = [&](const char* key) -> const Json* {
      auto it = schema.find(key);
      return it != schema.end() && it->is_number() ? &*it : nullptr;
    };
    auto flag = [&](const char* key) {
      auto it = schema.find(key);
      return it != schema.end() && it->is_boolean() && it->get<bool>();
    };
    if (const Json* d = number("multipleOf"); d && !is_multiple_of(instance, *d))
      error(out, path, value() + " is not a multiple of " + python_value_repr(*d));
    const bool old_exclusive = draft_ == SchemaDraft::draft4;
    if (const Json* m = number("maximum")) {
      // In draft 4 the flag tightens the bound beside it: with "maximum" 10 and the flag set, 10
      // fails and 9 passes. A flag without its bound has no effect.
      if (old_exclusive && flag("exclusiveMaximum")) {
        if (compare_numbers(instance, *m) >= 0)
          error(out, path, value() + " is greater than or equal to the maximum of " + python_value_repr(*m));
      } else if (compare_numbers(instance, *m) > 0) {
        error(out, path, value() + " is greater than the maximum of " + python_value_repr(*m));
      }
    }
    if (const Json* m = number("minimum")) {
      // The mirror case: with "minimum" 0 and the flag set, 0 itself fails.
      if (old_exclusive && flag("exclusiveMinimum")) {
        if (compare_numbers(instance, *m) <= 0)
          error(out, path, value() + " is less than or equal to the minimum of " + python_value_repr(*m));
      } else if (compare_numbers(instance, *m) < 0) {
        error(out, path, value() + " is less than the minimum of " + python_value_repr(*m));
      }
    }
    if (old_exclusive) return;
    // From draft 6 on this is a bound of its own, independent of "maximum"; a value beyond both
    // yields two errors.
    if (const Json* m = number("exclusiveMaximum"); m && compare_numbers(instance, *m) >= 0)
      error(out, path, value() + " is greater than or equal to the maximum of " + python_value_repr(*m));
    if (const Json* m = number("exclusiveMinimum"); m && compare_numbers(instance, *m) <= 0)
      error(out, path, value() + " is less than or equal to the minimum of " + python_value_repr(*m));
  }

  // Reads a size limit; no value means that there is nothing to enforce. A negative number is
  // treated the same way, because converting it to unsigned would give a huge limit.
  static std::optional<unsigned long long> limit(const Json& schema, const char* key) {
    auto it = schema.find(key);
    if (it == schema.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    if (d < 0) return std::nullopt;
    // Later drafts allow 2.0 as a limit, and the cast makes it 2. Integers are read directly, so
    // that large ones are not rounded by the double.
    return it->is_number_float() ? static_cast<unsigned long long>(d) : it->get<unsigned long long>();
  }

  void check_string(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    const auto& text = instance.get_ref<const std::string&>();
    // JSON Schema counts characters, not bytes: "é" has length 1 although it takes two bytes in
    // UTF-8.
    const size_t length = util::utf8::code_point_count(text);
    if (auto n = limit(schema, "minLength"); n && length < *n)
      error(out, path, python_value_repr(instance) + " is too short");
    if (auto n = limit(schema, "maxLength"); n && length > *n)
      error(out, path, python_value_repr(instance) + " is too long");
    if (auto it = schema.find("pattern"); it != schema.end() && it->is_string()) {
      // JSON Schema patterns are not anchored: "b" accepts "abc", and a schema that means the
      // whole text has to write ^ and $.
      if (!util::cached_regex(it->get<std::string>()).search(text))
        error(out, path, python_value_repr(instance) + " does not match " + python_value_repr(*it));
    }
  }

  void check_array(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    // Quoted only when an error needs it: the value may be a large subtree.
    auto value_text = [&] { return python_value_repr(instance); };
    if (auto n = limit(schema, "minItems"); n && instance.size() < *n)
      error(out, path, value_text() + " is too short");
    if (auto n = limit(schema, "maxItems"); n && instance.size() > *n) error(out, path, value_text() + " is too long");
    if (auto it = schema.find("uniqueItems"); it != schema.end() && it->is_boolean() && it->get<bool>()) {
      // Compares pairs until the first duplicate. Equality is by JSON value, so [1, 1.0] is not
      // unique, and neither are two objects with the same members in another order.
      bool unique = true;
      for (size_t i = 0; i < instance.size() && unique; ++i)
        for (size_t j = i + 1; j < instance.size() && unique; ++j) unique = !json_values_equal(instance[i], instance[j]);
      if (!unique) error(out, path, value_text() + " has non-unique elements");
    }

    // Positional schemas first, then the schema for the remaining items.
    const Json* tuple = nullptr;
    const Json* rest = nullptr;
    auto items = schema.find("items");
    // 2020-12 names the two parts "prefixItems" and "items". Earlier drafts use an "items" array
    // with "additionalItems" for the remainder; when "items" is a single schema it covers all
    // positions and "additionalItems" is not looked at.
    if (draft_ == SchemaDraft::draft2020_12) {
      if (auto p = schema.find("prefixItems"); p != schema.end() && p->is_array()) tuple = &*p;
      if (items != schema.end()) rest = &*items;
    } else if (items != schema.end() && items->is_array()) {
      tuple = &*items;
      if (auto a = schema.find("additionalItems"); a != schema.end()) rest = &*a;
    } else if (items != schema.end()) {
      rest = &*items;
    }
    const size_t tuple_size = tuple ? tuple->size() : 0;
    for (size_t i = 0; i < instance.size(); ++i) {
      // With two positional schemas, items 0 and 1 take theirs and item 2 onward takes `rest`.
      // Without a `rest` those later items are unchecked and stay unevaluated.
      const Json* item_schema = i < tuple_size ? &(*tuple)[i] : rest;
      if (!item_schema) continue;
      // Marked whether or not the item passes; if it fails, this schema's record is not handed on
      // anyway.
      current_->items.insert(i);
      validate_at(*item_schema, instance[i], path, Json(i), out);
    }

    auto contains = schema.find("contains");
    if (contains == schema.end() || draft_ == SchemaDraft::draft4) return;
    size_t matches = 0;
    for (size_t i = 0; i < instance.size(); ++i) {
      path.push_back(i);
      // An item that does not match is no error in itself, so the schema is tried without
      // reporting and the matches are counted.
      if (is_valid(*contains, instance[i], path)) {
        ++matches;
        // A match counts as covered, so "unevaluatedItems" leaves this item alone.
        current_->items.insert(i);
      }
      path.erase(path.size() - 1);
    }
    // The two counting keywords came with 2019-09; before that, "contains" simply asks for one
    // match or more.
    const bool counts = draft_ >= SchemaDraft::draft2019_09;
    const auto min_contains = counts ? limit(schema, "minContains") : std::nullopt;
    // A plain number with a flag rather than an optional: GCC 12 at -O3 takes the optional's
    // value as read before it is set.
    const auto max_limit = counts ? limit(schema, "maxContains") : std::nullopt;
    const bool has_max = max_limit.has_value();
    const unsigned long long max_contains = max_limit.value_or(0);
    // Without "minContains" one match is needed. A value of 0 can never be undercut, so "contains"
    // then demands nothing.
    const unsigned long long minimum = min_contains.value_or(1);
    if (matches < minimum) {
      if (minimum == 1)
        error(out, path, value_text() + " does not contain items matching the given schema");
      else
        error(out, path, "Too few items match the given schema (expected at least " + std::to_string(minimum) +
                             " but only " + std::to_string(matches) + " matched)");
    }
    // The flag keeps "maxContains": 0, which forbids matches, apart from an absent keyword, which
    // also leaves 0 in `max_contains`.
    if (has_max && matches > max_contains)
      error(out, path, "Too many items match the given schema (expected at most " + std::to_string(max_contains) + ")");
  }

  void check_object(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    // Quoted only when an error needs it: the value may be a large subtree.
    auto value_text = [&] { return python_value_repr(instance); };
    if (auto it = schema.find("required"); it != schema.end() && it->is_array()) {
      // Presence is what counts: a property whose value is null satisfies "required".
      for (const auto& name : *it)
        if (name.is_string() && !instance.contains(name.get<std::string>()))
          error(out, path, python_value_repr(name) + " is a required property");
    }
    if (auto n = limit(schema, "minProperties"); n && instance.size() < *n)
      error(out, path, value_text() + " does not have enough properties");
    if (auto n = limit(schema, "maxProperties"); n && instance.size() > *n)
      error(out, path, value_text() + " has too many properties");

    auto properties = schema.find("properties");
    const bool has_properties = properties != schema.end() && properties->is_object();
    auto patterns = schema.find("patternProperties");
    const bool has_patterns = patterns != schema.end() && patterns->is_object();
    Json unexpected = Json::array();
    const Json* additional = nullptr;
    if (auto a = schema.find("additionalProperties"); a != schema.end()) additional = &*a;
    // A property is checked by its own schema and by all patterns that match its name, so it can
    // collect errors from several. "additionalProperties" is for names that neither of them
    // matched.
    for (const auto& [key, value] : instance.items()) {
      bool matched = false;
      if (has_properties) {
        if (auto p = properties->find(key); p != properties->end()) {
          matched = true;
          current_->properties.insert(key);
          validate_at(*p, value, path, Json(key), out);
        }
      }
      if (has_patterns) {
        for (const auto& [pattern, sub] : patterns->items()) {
          if (util::cached_regex(pattern).search(key)) {
            matched = true;
            current_->properties.insert(key);
            validate_at(sub, value, path, Json(key), out);
          }
        }
      }
      // Without "additionalProperties" an unmatched name is not recorded, so
      // "unevaluatedProperties" can still catch it.
      if (matched || !additional) continue;
      current_->properties.insert(key);
      // Names refused by `false` are gathered for a single message; with another schema the value
      // is checked and reports at its own path.
      if (additional->is_boolean() && !additional->get<bool>())
        unexpected.push_back(key);
      else
        validate_at(*additional, value, path, Json(key), out);
    }
    if (!unexpected.empty()) {
      error(out, path, "Additional properties are not allowed (" + quoted_list(unexpected) +
                           (unexpected.size() == 1 ? " was" : " were") + " unexpected)");
    }
    if (auto names = schema.find("propertyNames"); names != schema.end() && draft_ != SchemaDraft::draft4) {
      // The name is checked as a string value, and its errors carry the object's path. No parent
      // record is passed, since the name is a separate value.
      for (const auto& [key, value] : instance.items()) validate(*names, Json(key), path, out);
    }
    check_dependencies(schema, instance, path, out);
  }

  void check_dependencies(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    auto require = [&](const std::string& property, const Json& names) {
      for (const auto& name : names)
        if (name.is_string() && !instance.contains(name.get<std::string>()))
          error(out, path, python_value_repr(name) + " is a dependency of " + python_value_repr(property));
    };
    // Up to draft 7 one keyword holds both forms. Later drafts split it into the two keywords
    // below, and there "dependencies" itself is ignored.
    if (draft_ <= SchemaDraft::draft7) {
      auto deps = schema.find("dependencies");
      if (deps == schema.end() || !deps->is_object()) return;
      for (const auto& [property, dependency] : deps->items()) {
        // A dependency takes effect when its property is present; otherwise it asks nothing.
        if (!instance.contains(property)) continue;
        if (dependency.is_array())
          require(property, dependency);
        else
          validate(dependency, instance, path, out, current_);
      }
      return;
    }
    if (auto deps = schema.find("dependentRequired"); deps != schema.end() && deps->is_object()) {
      // With {"a": ["b"]}, an object holding "a" but not "b" fails, while one holding just "b"
      // passes.
      for (const auto& [property, names] : deps->items())
        if (instance.contains(property) && names.is_array()) require(property, names);
    }
    if (auto deps = schema.find("dependentSchemas"); deps != schema.end() && deps->is_object()) {
      // The schema applies to the whole object and not to the property's value, which is why
      // instance, path and current record are passed on unchanged.
      for (const auto& [property, sub] : deps->items())
        if (instance.contains(property)) validate(sub, instance, path, out, current_);
    }
  }

  void check_combinators(const Json& schema, const Json& instance, Json& path, std::vector<SchemaValidationError>& out) {
    if (auto all = schema.find("allOf"); all != schema.end() && all->is_array()) {
      // Errors go straight to the caller's list, so the reader sees which rule failed. "anyOf" and
      // "oneOf" drop the errors of their branches and give one summary instead.
      for (const auto& sub : *all) validate(sub, instance, path, out, current_);
    }
    if (auto any = schema.find("anyOf"); any != schema.end() && any->is_array()) {
      // In the loop the call stands to the left of ||, so an earlier success does not skip it.
      bool valid = false;
      // Every branch is tried: the annotations of each valid one count.
      for (const auto& sub : *any) valid = is_valid(sub, instance, path, current_) || valid;
      if (!valid) error(out, path, python_value_repr(instance) + " is not valid under any of the given schemas");
    }
    if (auto one = schema.find("oneOf"); one != schema.end() && one->is_array()) {
      // The matching branches are kept for the message. For the value 5, {"type": "integer"} and
      // {"type": "number"} both match, and two matches are as wrong as none.
      Json matching = Json::array();
      for (const auto& sub : *one)
        if (is_valid(sub, instance, path, current_)) matching.push_back(sub);
      if (matching.empty())
        error(out, path, python_value_repr(instance) + " is not valid under any of the given schemas");
      else if (matching.size() > 1)
        error(out, path, python_value_repr(instance) + " is valid under each of " + quoted_list(matching));
    }
    // Called without a parent record, so nothing inside "not" counts as covered.
    if (auto no = schema.find("not"); no != schema.end() && is_valid(*no, instance, path))
      error(out, path, python_value_repr(instance) + " should not be valid under " + python_value_repr(*no));
    // These conditionals came with draft 7; the comparison needs the drafts declared in ascending
    // order.
    if (draft_ < SchemaDraft::draft7) return;
    if (auto condition = schema.find("if"); condition != schema.end()) {
      // A failing "if" is no error and merely selects the branch. When the chosen keyword is
      // absent, nothing more is asked. The condition's own coverage counts if it holds.
      const char* branch = is_valid(*condition, instance, path, current_) ? "then" : "else";
      if (auto b = schema.find(branch); b != schema.end()) validate(*b, instance, path, out, current_);
    }
  }

  const Json& root_;
  SchemaDraft draft_;
  std::string root_id_;
  // The pointers lead into the root document and own nothing.
  std::map<std::string, const Json*> anchors_;
  // Pairs of schema address and instance address, one for each reference being followed at the
  // moment.
  std::set<std::pair<const void*, const void*>> active_refs_;
  Evaluated* current_ = nullptr;  // the record of the schema being applied
  int depth_ = 0;
};

}  // namespace

// Numbers are compared before the types, because nlohmann gives 1 and 1.0 different types although
// JSON Schema treats them as equal. Arrays must agree in order; objects need the same members in
// any order.
bool json_values_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!json_values_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding all keys of `a` in `b` proves that `b` has no extra ones.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto it = b.find(key);
      if (it == b.end() || !json_values_equal(value, *it)) return false;
    }
    return true;
  }
  return a == b;
}

// A schema that is boolean, has no "$schema", or names an unknown draft is read as 2020-12.
SchemaDraft schema_draft_of(const Json& schema) {
  if (!schema.is_object()) return SchemaDraft::draft2020_12;
  auto it = schema.find("$schema");
  if (it == schema.end() || !it->is_string()) return SchemaDraft::draft2020_12;
  return draft_for_identifier(it->get<std::string>()).value_or(SchemaDraft::draft2020_12);
}

std::vector<SchemaValidationError> collect_validation_errors(const Json& schema, const Json& instance,
                                                             SchemaDraft draft) {
  // A new validator per call means no state carries over; it refers to `schema` and ends with this
  // function, so those references do not outlive the argument.
  InstanceValidator validator(schema, draft);
  std::vector<SchemaValidationError> out;
  Json path = Json::array();
  validator.validate(schema, instance, path, out);
  // The errors come in the order the walk met them; sorting is left to the caller.
  return out;
}

}  // namespace qv::ai
