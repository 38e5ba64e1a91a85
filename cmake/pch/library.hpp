// Precompiled for every library of src/: the standard headers most files include and the JSON
// library, which alone is most of what a typical file parses. Nothing here may depend on a
// target's own definitions.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
// The JSON code compiled once for the whole tree: a precompiled header is the one place that
// every file of a target reads first.
#include "json/json_instances.hpp"
