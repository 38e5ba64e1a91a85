/*
 * Gives threads a short name and sorts failures of generation steps into unusable output and
 * everything else.
 */
#include "template_creation/creation/generation_threads.hpp"

#include <pthread.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "records/errors.hpp"
#include "records/record.hpp"

namespace qv::template_creation {

// Linux refuses longer names outright instead of cutting them, so "template-generation" has to be
// passed as "template-genera".
void name_current_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

bool is_invalid_output_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const records::ValidationError&) {
    return true;
  } catch (const records::ValueError&) {
    return true;
  } catch (const std::invalid_argument&) {
    return true;
  } catch (const nlohmann::json::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qv::template_creation
