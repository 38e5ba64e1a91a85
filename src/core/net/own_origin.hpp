#pragma once
// The address this process serves HTTP on, for the helper programs it starts that call back into
// its API (the export runner reads the deck it draws through the API, as the requesting user).
#include <cstdint>
#include <optional>
#include <string>

namespace qv::core {

// Recorded by the process entry once the listening socket is bound (0: not listening).
void set_own_listening_port(std::uint16_t port);
// "http://127.0.0.1:<port>" while the server listens; none before (or in a process that serves
// nothing). The server binds the loopback address only, so this is always where it answers.
std::optional<std::string> own_loopback_origin();

}  // namespace qv::core
