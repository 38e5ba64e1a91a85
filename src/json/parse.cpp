#include "json/parse.hpp"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/object_builder.hpp"

namespace qv::json {

std::size_t find_excess_nesting(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

namespace {

[[noreturn]] void refuse_nesting(std::size_t at) {
  throw nlohmann::detail::parse_error::create(
      101, at + 1, "syntax error - arrays and objects nested deeper than " + std::to_string(MAX_NESTING_DEPTH) + " levels",
      nullptr);
}

// Builds the value from the parser's events as nlohmann's own DOM builder does, except that
// objects are filled through ObjectBuilder: the DOM builder adds each member with operator[],
// whose search for the name makes a wide object cost the square of its size.
// The depth is the parser's own: a level is refused as its opening event arrives, so nothing
// deeper is ever built and no reading of the text but the parser's decides.
class ValueBuilder {
 public:
  ValueBuilder(std::string_view text, bool allow_exceptions) : text_(text), allow_exceptions_(allow_exceptions) {}

  bool null() { return put(Json()); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!level_allowed()) return false;
    open_.push_back(Open{Json(), ObjectBuilder(), std::string(), true});
    return true;
  }
  bool key(Json::string_t& name) {
    open_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return close(open_.back().members.take()); }

  bool start_array(std::size_t) {
    if (!level_allowed()) return false;
    open_.push_back(Open{Json::array(), ObjectBuilder(), std::string(), false});
    return true;
  }
  bool end_array() { return close(std::move(open_.back().array)); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    if (allow_exceptions_) throw error;
    failed_ = true;
    return false;
  }

  Json result() && {
    return failed_ ? Json(nlohmann::json::value_t::discarded) : std::move(root_);
  }

 private:
  struct Open {
    Json array;             // the items, when an array
    ObjectBuilder members;  // the members, when an object
    std::string key;        // the name of the member whose value comes next
    bool is_object;
  };

  bool level_allowed() {
    if (open_.size() < MAX_NESTING_DEPTH) return true;
    // The byte is named for the sender; for text the parser reads this far the scan finds it.
    const std::size_t at = find_excess_nesting(text_);
    if (allow_exceptions_) refuse_nesting(at == std::string_view::npos ? text_.size() : at);
    failed_ = true;
    return false;
  }

  bool put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Open& top = open_.back(); top.is_object) {
      top.members.set(std::move(top.key), std::move(value));
    } else {
      top.array.get_ref<Json::array_t&>().push_back(std::move(value));
    }
    return true;
  }

  bool close(Json value) {
    open_.pop_back();
    return put(std::move(value));
  }

  std::string_view text_;
  bool allow_exceptions_;
  bool failed_ = false;
  Json root_;
  std::vector<Open> open_;
};

Json build(std::string_view text, bool allow_exceptions) {
  ValueBuilder builder(text, allow_exceptions);
  Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                  /*strict=*/true);
  return std::move(builder).result();
}

void copy_into(const Json& from, Json& to, std::size_t levels_left) {
  if (!from.is_structured()) {
    to = from;
    return;
  }
  if (levels_left == 0) {
    to = from.empty() ? Json(from.type() == nlohmann::json::value_t::array ? Json::array() : Json::object()) : Json("...");
    return;
  }
  if (from.is_array()) {
    to = Json::array();
    for (const auto& item : from) copy_into(item, to.emplace_back(), levels_left - 1);
  } else {
    // The names are already distinct: appending keeps a wide object's copy linear.
    to = Json::object();
    auto& members = to.get_ref<Json::object_t&>();
    for (auto it = from.begin(); it != from.end(); ++it) {
      Json item;
      copy_into(it.value(), item, levels_left - 1);
      members.emplace_back(it.key(), std::move(item));
    }
  }
}

}  // namespace

Json parse(std::string_view text) {
  return build(text, /*allow_exceptions=*/true);
}

Json parse(std::istream& in) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse(std::string_view(text));
}

Json parse_or_discarded(std::string_view text) {
  return build(text, /*allow_exceptions=*/false);
}

Json limited_copy(const Json& value, std::size_t max_depth) {
  Json out;
  copy_into(value, out, max_depth);
  return out;
}

}  // namespace qv::json
