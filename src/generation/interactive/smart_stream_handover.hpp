#pragma once
// The slide stream route also serves smart decks: for a deck whose generation mode is "smart"
// it answers with the smart stream, which needs no outline or prepare step. The smart deck
// engine plugs its stream in here at assembly, so this road does not depend on it.
#include <functional>

#include "core/db/models/presentation_models.hpp"

namespace qv::web {
class Request;
class Response;
}  // namespace qv::web

namespace qv::generation {

// Answers the stream request for a smart deck that was read (owner-checked) by the route.
using SmartPresentationStream = std::function<web::Response(web::Request& request, core::db::PresentationModel deck)>;

void set_smart_presentation_stream(SmartPresentationStream stream);
bool smart_presentation_stream_installed();

// The installed stream's answer. Without one the assembly is broken (it installs the stream
// before anything serves, and refuses to start otherwise): std::logic_error, never a quiet
// fallback answer.
web::Response smart_presentation_stream(web::Request& request, core::db::PresentationModel deck);

}  // namespace qv::generation
