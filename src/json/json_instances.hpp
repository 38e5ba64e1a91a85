#pragma once
// The JSON type, and the parser, serializer and iterators behind it, are compiled once (in
// json_instances.cpp) instead of in every file that uses them. Nearly every file of the tree
// uses them, and each emitted its own copy: about a quarter of all the code the compiler
// produced was this one library, repeated. Declarations only; safe to include anywhere after
// <nlohmann/json.hpp>.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#define QV_JSON_INSTANCES(KIND)                                                                     \
  KIND class nlohmann::basic_json<nlohmann::ordered_map>;                                           \
  KIND class std::vector<nlohmann::ordered_json>;                                                   \
  KIND struct nlohmann::ordered_map<std::string, nlohmann::ordered_json, std::less<>>;               \
  KIND class nlohmann::detail::serializer<nlohmann::ordered_json>;                                  \
  KIND class nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json>;                         \
  KIND class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::ordered_json>;                \
  KIND class nlohmann::detail::parser<nlohmann::ordered_json,                                       \
                                      nlohmann::detail::iterator_input_adapter<const char*>>;       \
  KIND class nlohmann::detail::parser<nlohmann::ordered_json,                                       \
                                      nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>; \
  KIND class nlohmann::detail::lexer<nlohmann::ordered_json,                                        \
                                     nlohmann::detail::iterator_input_adapter<const char*>>;        \
  KIND class nlohmann::detail::lexer<nlohmann::ordered_json,                                        \
                                     nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;

QV_JSON_INSTANCES(extern template)
