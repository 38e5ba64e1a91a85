/*
 * Starts libvips once per process; later calls, from any thread, get the first outcome, even a
 * failure.
 */
#include "assets/images/image_library.hpp"

#include <vips/vips.h>

#include <mutex>

namespace qv::assets {

bool start_image_library() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = VIPS_INIT("quorvalen-server") == 0;
    if (started) vips_cache_set_max(0);
  });
  return started;
}

}  // namespace qv::assets
