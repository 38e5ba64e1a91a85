#pragma once
// LibreOffice profile folders made ready for a headless run.
//
// LibreOffice takes a profile that has not yet run at its own version for an upgraded one and
// first runs its graphics self-tests: about 15 CPU-seconds of drawing large bitmaps before a
// headless conversion even starts, many times the conversion of a small document. A headless run
// never records its version in the profile, so a kept profile pays this again on every start,
// and a fresh one always does. The profile is therefore written beforehand with the running
// version as the last one seen, which is what a profile that has run once at that version holds.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qv::util {

// "major.minor" of the LibreOffice whose program is `soffice`, read from its `--version` once per
// program and process (it costs about a CPU-second); nothing when it cannot be read. `env` is the
// environment the program runs with (a PATH for a bare name, a HOME of the caller's choosing).
std::optional<std::string> office_version(const std::filesystem::path& soffice,
                                          const std::map<std::string, std::string>& env);

// Writes the settings file of the profile folder `profile` (the folder named by
// -env:UserInstallation) so that the next start skips the self-tests. Returns false, writing
// nothing, when the version cannot be read or the file cannot be written: LibreOffice then runs
// as before, only slower.
bool prepare_office_profile(const std::filesystem::path& soffice, const std::filesystem::path& profile,
                            const std::map<std::string, std::string>& env);

}  // namespace qv::util
