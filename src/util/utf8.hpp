#pragma once
// UTF-8 text helpers with the white-space and length rules the system's texts follow:
// lengths count code points, and white space is what Python's str.isspace() accepts.
#include <string>
#include <string_view>
#include <vector>

namespace qv::util::utf8 {

// Decodes one code point at s[i] and advances i. An invalid or cut-off sequence decodes as one
// U+FFFD for its longest valid beginning (a stray byte is one U+FFFD on its own).
char32_t decode(std::string_view s, size_t& i);
void append(std::string& out, char32_t cp);
bool is_valid(std::string_view s);
size_t code_point_count(std::string_view s);
bool is_space(char32_t cp);
// Leading and trailing white space removed.
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// Split on runs of white space, empty items dropped (Python's str.split()).
std::vector<std::string> split_whitespace(std::string_view s);
// Every white-space run as one ASCII space, none at the ends (the words of split_whitespace
// joined by single spaces).
std::string collapse_whitespace(std::string_view s);
// Empty or nothing but white space.
bool is_blank(std::string_view s);
// The first n code points.
std::string prefix(std::string_view s, size_t n);
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);
// ASCII-only case changes (settings values, protocol tokens).
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

}  // namespace qv::util::utf8
