#pragma once
// How much of the server long or unauthenticated work may take, from the settings at each call.
// A value that is not a whole decimal number above zero gives the default.
//   MODEL_IDLE_TIMEOUT_SECONDS       a model call fails once nothing arrived for this long (60)
//   PICTURE_DOWNLOAD_BUDGET_SECONDS  all outside pictures of one export together (30)
//   EXPORTS_PER_USER                 exports of one user running at once; more wait in order (2)
//   GENERATIONS_PER_USER             generations of one user at once, background ones too (2)
//   LOGIN_THROTTLE_MAX_SECONDS       the longest wait a run of failed sign-ins earns (300)
//   QUORVALEN_SHUTDOWN_GRACE_SECONDS how long requests in flight may finish on a stop (60)
#include <chrono>
#include <cstdint>

namespace qv::core::settings {

// `name` read as a whole number above zero, else `fallback`.
std::uint64_t positive_setting(const char* name, std::uint64_t fallback);

std::chrono::seconds model_idle_timeout();
std::chrono::seconds picture_download_budget();
int exports_per_user();
int generations_per_user();
std::chrono::seconds login_throttle_max_wait();
std::chrono::seconds shutdown_grace();

}  // namespace qv::core::settings
