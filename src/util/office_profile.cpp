/*
 * Finds out a LibreOffice program's version and writes it into a profile's settings file as the
 * last one set up. prepare_office_profile asks office_version, which runs the program and passes
 * the banner to major_minor; without a version no file is touched. Answers are kept for the life
 * of the process in a map behind a mutex.
 */
#include "util/office_profile.hpp"

#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "util/child_process.hpp"

namespace qv::util {

namespace fs = std::filesystem;

namespace {

// "LibreOffice 7.4.7.2 40(Build:2)": the first word that starts with a digit, to its second dot.
std::optional<std::string> major_minor(const std::string& banner) {
  std::istringstream words(banner);
  std::string word;
  while (words >> word) {
    if (!std::isdigit(static_cast<unsigned char>(word[0]))) continue;
    const std::string version = word.substr(0, word.find('.', word.find('.') + 1));
    // Digits, one dot, digits: anything else is not a version this file can carry.
    const auto dot = version.find('.');
    if (dot == std::string::npos || dot + 1 == version.size()) return std::nullopt;
    for (std::size_t i = 0; i < version.size(); ++i)
      if (i != dot && !std::isdigit(static_cast<unsigned char>(version[i]))) return std::nullopt;
    return version;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> office_version(const fs::path& soffice, const std::map<std::string, std::string>& env) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<std::string>> known;
  // Held while the program runs, so callers arriving together wait for one answer instead of each
  // starting it.
  std::lock_guard lock(mutex);
  if (auto it = known.find(soffice.string()); it != known.end()) return it->second;
  std::optional<std::string> version;
  try {
    const auto run = run_child({soffice.string(), "--version"}, env, "", std::chrono::seconds(60));
    if (run.exit_code == 0) version = major_minor(run.stdout_text);
  } catch (const std::exception&) {
  }
  // A failure is remembered too and not tried again in this process. The key is the path alone, so
  // the first caller's `env` decides the answer.
  known.emplace(soffice.string(), version);
  return version;
}

bool prepare_office_profile(const fs::path& soffice, const fs::path& profile,
                            const std::map<std::string, std::string>& env) {
  const auto version = office_version(soffice, env);
  if (!version) return false;
  std::error_code ec;
  fs::create_directories(profile / "user", ec);
  if (ec) return false;
  std::ofstream out(profile / "user" / "registrymodifications.xcu", std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\">"
         "<value>"
      << *version << "</value></prop></item>\n</oor:items>\n";
  // Closing flushes, so the result below also covers a write that fails only now, as well as a
  // failed open.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace qv::util
