#pragma once
// Where the blocking work of template creation runs: each call of a model-backed step gets a
// thread of its own that carries the caller's owner context (slide images and outputs are read
// and written under the owner's access rules), and the caller waits for its result.
#include <exception>
#include <future>
#include <string>
#include <utility>

#include "core/owner/owner_context.hpp"

namespace qv::template_creation {

// Names the calling thread (cut to the 15 characters the system keeps).
void name_current_thread(const std::string& name);

// Starts `fn` on a new thread named "template-generation" under a copy of the caller's owner
// context; the future holds its result or its exception.
template <class F>
auto start_template_generation_thread(F fn) {
  return std::async(std::launch::async, core::bind_owner_context([fn = std::move(fn)]() mutable {
                      name_current_thread("template-generation");
                      return fn();
                    }));
}

// Runs `fn` that way and waits for it; its exception reaches the caller unchanged.
template <class F>
auto _run_template_generation_thread(F fn) {
  return start_template_generation_thread(std::move(fn)).get();
}

// Whether a failure means the model's output was unusable (a record that does not validate, a
// rule it breaks, JSON that does not read), as opposed to a failing provider or system.
bool is_invalid_output_error(const std::exception_ptr& error);

}  // namespace qv::template_creation
