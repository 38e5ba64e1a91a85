/*
 * Holds the listening port in one process-wide atomic, so threads can ask for the loopback origin
 * without a lock; port 0 means none.
 */
#include "core/net/own_origin.hpp"

#include <atomic>

namespace qv::core {

namespace {
std::atomic<std::uint16_t> g_port{0};
}

void set_own_listening_port(std::uint16_t port) { g_port.store(port, std::memory_order_release); }

std::optional<std::string> own_loopback_origin() {
  const std::uint16_t port = g_port.load(std::memory_order_acquire);
  if (port == 0) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace qv::core
