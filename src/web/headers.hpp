#pragma once
// An ordered list of HTTP header fields with case-insensitive names. Order is kept and repeated
// names are allowed (several Set-Cookie fields), because both are visible on the wire.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::web {

bool iequals(std::string_view a, std::string_view b) noexcept;

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // First value of the field, if present.
  std::optional<std::string_view> get(std::string_view name) const noexcept;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const noexcept { return get(name).has_value(); }

  // Appends a field (keeps earlier ones of the same name).
  void add(std::string name, std::string value);
  // Replaces every field of that name by one field (appended when absent).
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  const std::vector<Field>& fields() const noexcept { return fields_; }
  std::vector<Field>& fields() noexcept { return fields_; }
  bool empty() const noexcept { return fields_.empty(); }
  std::size_t size() const noexcept { return fields_.size(); }
  void reserve(std::size_t n) { fields_.reserve(n); }

 private:
  std::vector<Field> fields_;
};

}  // namespace qv::web
