#pragma once
// What messages about a failure say of it: the readable (demangled) name of its dynamic type,
// and its text.
#include <exception>
#include <string>

namespace qv::util {

std::string exception_type_name(const std::exception& error);

// The message of a caught failure: what() of a standard exception, "unknown error" otherwise.
std::string exception_message(std::exception_ptr error);

}  // namespace qv::util
