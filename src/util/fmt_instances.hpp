#pragma once
// The formatting engine of fmt (parsing a format string and writing every kind of argument,
// floating point included) is reached through one function template, which the shared fmt
// library already holds compiled. fmt's header does not declare it extern, so every file that
// formats anything (each log call) compiled the whole engine again: about two fifths of the
// code of a typical library batch. Declared extern here, every file calls the library's copy.
// Safe to include anywhere after <fmt/format.h> (or <spdlog/spdlog.h> with the external fmt).
#include <fmt/format.h>

#ifndef FMT_HEADER_ONLY
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>& buf, basic_string_view<char> fmt,
                                              basic_format_args<FMT_BUFFER_CONTEXT(char)> args,
                                              locale_ref loc);
}  // namespace detail
FMT_END_NAMESPACE
#endif
