#pragma once
// Password hashes are computed on a few threads of their own (a quarter of the usable cores, at
// least one), never on the thread of the request that needs one. A hash costs 64 MiB and a few
// cores for tens of milliseconds whoever asks, even a caller with no account, so a flood of
// sign-ins may queue here but takes no more of the machine than these threads; the request waits
// in a blocking section (util/blocking_section.hpp), so its worker is replaced meanwhile.
#include <functional>

namespace qv::core {

// Runs `work` on the hash threads and waits for it; its exception is passed on.
void run_password_work(const std::function<void()>& work);

// How many hashes run at once.
int password_hash_threads();

}  // namespace qv::core
