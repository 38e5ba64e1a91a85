#pragma once
// The provider settings row is the one truth of every server on a database: a change saved
// through one server reaches the configuration file and the live settings of the others.
//
// Each server remembers the row's object as it last saw it. When the row holds something else
// (another server saved it), the row is mirrored into this server's file and the settings are
// refreshed from it, as after a save here. A server checks the row twice a second, and before its
// admin route answers, so that what the route shows is what this server runs with. A change of
// the file by hand stays in force until the row changes again, as on a single server.
namespace qv::core::db {
class DbSession;
}

namespace qv::core {

inline constexpr int PROVIDER_SETTINGS_FOLLOW_INTERVAL_MS = 500;

// Mirrors the row into the file and refreshes the settings when the row changed since the last
// look; the first look only remembers it (the start-up import has just mirrored it). True when
// it changed. Nothing happens while keys are locked (CAN_CHANGE_KEYS "false").
bool follow_provider_settings_row(db::DbSession& session);

// Start-up: remembers the row and starts the periodic check; shutdown ends it. A check that
// fails (the database away) is logged once and tried again at the next interval.
void start_following_provider_settings();
void stop_following_provider_settings() noexcept;

}  // namespace qv::core
