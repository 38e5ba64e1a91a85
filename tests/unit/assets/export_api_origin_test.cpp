#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assets/export/export_page_url.hpp"
#include "core/net/own_origin.hpp"
#include "core/settings/settings.hpp"

namespace qv::assets {
namespace {

// The origin the export runner reads the deck from: a configured one wins; with none the
// server's own address, so an installation without origin settings still exports.
TEST(ExportApiOrigin, ConfiguredOriginWinsElseTheServersOwnAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> configured;  // what the export page URL carries
    std::optional<std::string> runner_setting;  // QUORVALEN_API_ORIGIN
    std::uint16_t listening;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"nothing set, listening", none, none, 43117, "http://127.0.0.1:43117"},
      {"nothing set, not listening", none, none, 0, none},
      {"front end origin wins", "https://api.example", none, 43117, "https://api.example"},
      {"front end origin wins over the runner's", "https://api.example", "http://127.0.0.1:9", 43117,
       "https://api.example"},
      {"runner's origin setting still counts", none, "  http://127.0.0.1:9 ", 43117, "http://127.0.0.1:9"},
      {"blank runner setting is none", none, "   ", 43117, "http://127.0.0.1:43117"},
  };
  const auto saved = core::settings::get("QUORVALEN_API_ORIGIN");
  for (const auto& c : cases) {
    if (c.runner_setting) core::settings::set("QUORVALEN_API_ORIGIN", *c.runner_setting);
    else core::settings::unset("QUORVALEN_API_ORIGIN");
    core::set_own_listening_port(c.listening);
    EXPECT_EQ(export_api_origin(c.configured), c.expected) << c.name;
  }
  core::set_own_listening_port(0);
  if (saved) core::settings::set("QUORVALEN_API_ORIGIN", *saved);
  else core::settings::unset("QUORVALEN_API_ORIGIN");
}

}  // namespace
}  // namespace qv::assets
