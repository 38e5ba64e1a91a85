// Libraries that link the logger also get it precompiled.
#pragma once
#include "library.hpp"

#include <spdlog/spdlog.h>
// fmt's formatting engine comes from the shared fmt library, not from every file.
#include "util/fmt_instances.hpp"
