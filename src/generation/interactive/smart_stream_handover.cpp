/*
 * Keeps one process-wide stream handler behind a mutex. Installing replaces the previous handler,
 * and a request is answered by a copy of whichever one is installed at that moment.
 */
#include "generation/interactive/smart_stream_handover.hpp"

#include <mutex>
#include <stdexcept>

#include "web/response.hpp"

namespace qv::generation {

namespace {

std::mutex& smart_stream_mutex() {
  static std::mutex mutex;
  return mutex;
}

SmartPresentationStream& installed_smart_stream() {
  static SmartPresentationStream stream;
  return stream;
}

}  // namespace

void set_smart_presentation_stream(SmartPresentationStream stream) {
  std::lock_guard lock(smart_stream_mutex());
  installed_smart_stream() = std::move(stream);
}

bool smart_presentation_stream_installed() {
  std::lock_guard lock(smart_stream_mutex());
  return static_cast<bool>(installed_smart_stream());
}

web::Response smart_presentation_stream(web::Request& request, core::db::PresentationModel deck) {
  SmartPresentationStream stream;
  {
    // Only the copy is made under the lock; the call runs outside it, so a long answer blocks
    // neither other requests nor a new installation.
    std::lock_guard lock(smart_stream_mutex());
    stream = installed_smart_stream();
  }
  if (!stream) throw std::logic_error("the Smart deck stream is not installed");
  return stream(request, std::move(deck));
}

}  // namespace qv::generation
