#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "generation/assets/slide_asset_services.hpp"
#include "generation/interactive/smart_stream_handover.hpp"
#include "generation/smart_deck/smart_generation_routes.hpp"
#include "server/application.hpp"
#include "server/slide_asset_wiring.hpp"
#include "web/app.hpp"
#include "web/router.hpp"

namespace qv::server {
namespace {

// A request path that the template describes, with a value no literal route uses for each
// parameter ("/presentation/{id}" -> "/presentation/p-id").
std::string concrete_path(const web::Route& route) {
  std::string path;
  for (const auto& segment : route.segments) {
    path += '/';
    if (segment.rest) path += "r-" + segment.text + "/more";
    else if (segment.param) path += "p-" + segment.text;
    else path += segment.text;
  }
  return path.empty() ? "/" : path;
}

class AssembledRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    register_all_routes();
    app_ = core::assemble_application().release();
    app_->freeze();
  }
  static void TearDownTestSuite() { delete app_; }
  static web::App* app_;
};
web::App* AssembledRoutes::app_ = nullptr;

// Routes are matched in the order they were registered, so a parameter route registered before
// a literal one at the same place ("/{id}" before "/status") would take its requests. Every
// route must be reached by a request for its own path.
TEST_F(AssembledRoutes, EveryRouteIsReachedByItsOwnPath) {
  const auto& routes = app_->route_table().routes();
  ASSERT_GT(routes.size(), 100u);
  for (const web::Route& route : routes) {
    const std::string path = concrete_path(route);
    SCOPED_TRACE(route.method + " " + route.path + " as " + path);
    const web::RouteMatch match = app_->route_table().match(route.method, path);
    ASSERT_EQ(match.kind, web::RouteMatch::Kind::Found);
    EXPECT_EQ(match.route->path, route.path) << "taken by " << match.route->method << " " << match.route->path;
  }
}

// The assembly installs every start-up hook, and refuses to start when one is missing.
TEST_F(AssembledRoutes, StartUpHooksAreInstalledAndRequired) {
  EXPECT_TRUE(generation::smart_presentation_stream_installed());
  EXPECT_TRUE(generation::slide_asset_services_installed());
  EXPECT_NO_THROW(require_installed_hooks());

  generation::set_slide_asset_services_factory(nullptr);
  EXPECT_THROW(require_installed_hooks(), std::logic_error);
  install_slide_asset_services();
  EXPECT_NO_THROW(require_installed_hooks());
  generation::set_smart_presentation_stream(nullptr);
  EXPECT_THROW(require_installed_hooks(), std::logic_error);
  generation::set_smart_presentation_stream(generation::smart_stream_response);
}

}  // namespace
}  // namespace qv::server
