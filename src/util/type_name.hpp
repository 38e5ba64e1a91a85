#pragma once
// The readable (demangled) name of an exception's dynamic type, for messages that name it.
#include <exception>
#include <string>

namespace qv::util {

std::string exception_type_name(const std::exception& error);

}  // namespace qv::util
