#pragma once
// Runs a script on Debian's python3, whose cryptography, argon2, jwt and bcrypt packages are the
// independent peers these tests check the server against. The script reads JSON from stdin and
// prints JSON on stdout.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "json/json_fwd.hpp"
#include "util/child_process.hpp"

namespace qv::core::test {

inline Json run_python(const std::string& script, const Json& input = Json::object()) {
  util::ChildOptions options;
  options.timeout = std::chrono::seconds(120);
  options.stdin_data = input.dump();
  const auto result =
      util::run_child({"/usr/bin/python3", "-c", script}, {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}}, options);
  if (result.exit_code != 0) {
    ADD_FAILURE() << "python failed (" << result.exit_code << "):\n" << result.stderr_text;
    return Json();
  }
  Json out = Json::parse(result.stdout_text, nullptr, false);
  if (out.is_discarded()) {
    ADD_FAILURE() << "python printed no JSON:\n" << result.stdout_text;
  }
  return out;
}

}  // namespace qv::core::test
