// Libraries that link the logger also get it precompiled.
#pragma once
#include "library.hpp"

#include <spdlog/spdlog.h>
