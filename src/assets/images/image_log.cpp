/*
 * Holds one process-wide lock until the line, its newline and the flush are done.
 */
#include "assets/images/image_log.hpp"

#include <iostream>
#include <mutex>

namespace qv::assets {

void print_image_line(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

}  // namespace qv::assets
