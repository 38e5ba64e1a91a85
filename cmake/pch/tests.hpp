// Test binaries: the libraries' headers plus the test framework.
#pragma once
#include "logging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
