#pragma once
// The HTTP layer's logger ("web"), sharing the sinks of the default logger.
namespace spdlog {
class logger;
}

namespace qv::web {
spdlog::logger& web_log();
}
