#pragma once
// The failure of a cloud-link operation: an HTTP status and a fixed detail text, which routes
// and the forwarding hook answer as {"detail": ...} with that status.
#include <stdexcept>
#include <string>

namespace qv::core {

class QuorvalenCloudError : public std::runtime_error {
 public:
  QuorvalenCloudError(int status_code, std::string detail)
      : std::runtime_error(detail), status_code(status_code), detail(std::move(detail)) {}
  int status_code;
  std::string detail;
};

}  // namespace qv::core
