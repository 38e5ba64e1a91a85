/*
 * Exercises webhook delivery from the address check up to the HTTP requests that fake local
 * servers receive. Subscriptions are stored under an owner scope, and a send under a scope then
 * picks the rows of that owner and event. Because the fake servers listen on local addresses, the
 * delivery tests must first set WEBHOOK_ALLOW_PRIVATE_ADDRESSES to "true"; the fixture restores it
 * afterwards. send_webhook is checked as a direct call, while fire_webhook runs in the background
 * and has to be waited for.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

#include "core/db/engine.hpp"
#include "core/db/models/task_models.hpp"
#include "core/owner/owner_context.hpp"
#include "core/settings/settings.hpp"
#include "core/tasks/concurrent_service.hpp"
#include "core/webhooks/webhook_service.hpp"
#include "core/webhooks/webhook_target_check.hpp"
#include "fake_http_server.hpp"
#include "tasks_test_env.hpp"

namespace qv::core {
namespace {

struct AddressCase {
  const char* ip;
  bool non_public;
};

class WebhookAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebhookAddresses, Classified) { EXPECT_EQ(is_non_public_address(GetParam().ip), GetParam().non_public); }

INSTANTIATE_TEST_SUITE_P(
    Ranges, WebhookAddresses,
    ::testing::Values(AddressCase{"127.0.0.1", true}, AddressCase{"10.1.2.3", true}, AddressCase{"172.16.0.1", true},
                      AddressCase{"172.32.0.1", false}, AddressCase{"192.168.1.1", true},
                      AddressCase{"169.254.169.254", true}, AddressCase{"100.100.100.200", true},
                      AddressCase{"0.0.0.0", true}, AddressCase{"8.8.8.8", false}, AddressCase{"::1", true},
                      AddressCase{"fe80::1", true}, AddressCase{"fd00:ec2::254", true},
                      AddressCase{"::ffff:127.0.0.1", true}, AddressCase{"::ffff:8.8.8.8", false},
                      AddressCase{"2606:4700::1111", false}, AddressCase{"not-an-ip", true}));

class Webhooks : public test::TasksTestEnv {
 protected:
  // The row itself names no owner: the scope, open during the insert, supplies it. The default
  // event is the one the sending tests fire.
  void subscribe(const std::string& owner, const std::string& url, std::optional<std::string> secret,
                 const std::string& event = "presentation.generation.completed") {
    OwnerScope scope(owner, false);
    db::WebhookSubscription s;
    s.url = url;
    s.secret = std::move(secret);
    s.event = event;
    auto session = db::open_session();
    db::Table<db::WebhookSubscription>::insert(session, s);
  }
};

TEST_F(Webhooks, TargetsAreCheckedUnlessPrivateAddressesAreAllowed) {
  settings::unset("WEBHOOK_ALLOW_PRIVATE_ADDRESSES");
  EXPECT_THROW(check_webhook_target("http://127.0.0.1:9/x"), WebhookTargetRefused);
  EXPECT_THROW(check_webhook_target("http://localhost:9/x"), WebhookTargetRefused);
  // The address is public, so it is the scheme that gets this refused.
  EXPECT_THROW(check_webhook_target("ftp://8.8.8.8/x"), WebhookTargetRefused);
  EXPECT_THROW(check_webhook_target("not a url"), WebhookTargetRefused);
  EXPECT_EQ(check_webhook_target("http://8.8.8.8/x").address, "8.8.8.8");
  settings::set("WEBHOOK_ALLOW_PRIVATE_ADDRESSES", "true");
  EXPECT_EQ(check_webhook_target("http://127.0.0.1:9/x").address, "127.0.0.1");
  // The value is compared by exact case: "True" leaves the check switched on.
  settings::set("WEBHOOK_ALLOW_PRIVATE_ADDRESSES", "True");
  EXPECT_THROW(check_webhook_target("http://127.0.0.1:9/x"), WebhookTargetRefused);
}

TEST_F(Webhooks, PostsTheOwnersSubscriptionsWithTheirSecrets) {
  settings::set("WEBHOOK_ALLOW_PRIVATE_ADDRESSES", "true");
  // Two servers should be called; the other two differ from them in one respect each, the owner or
  // the event.
  test::FakeHttpServer first, second, other_user, other_event;
  subscribe(alice_, first.url("/hook"), "s3cret");
  subscribe(alice_, second.url("/hook"), std::nullopt);
  subscribe(bob_, other_user.url("/hook"), "x");
  subscribe(alice_, other_event.url("/hook"), "x", "presentation.generation.failed");

  const Json data{{"presentation_id", "p"}, {"path", "/x.pdf"}, {"edit_path", "/presentation?id=p"}};
  {
    OwnerScope scope(alice_, false);
    WebhookService::send_webhook(WebhookEvent::PRESENTATION_GENERATION_COMPLETED, data);
  }
  // No wait is needed, since send_webhook has made its requests by the time it returns.
  ASSERT_EQ(first.requests().size(), 1u);
  ASSERT_EQ(second.requests().size(), 1u);
  const auto got = first.requests()[0];
  EXPECT_EQ(got.head.rfind("POST /hook ", 0), 0u);
  EXPECT_EQ(got.header("content-type"), "application/json");
  EXPECT_EQ(got.header("authorization"), "Bearer s3cret");
  EXPECT_EQ(Json::parse(got.body), data);
  // A subscription without a secret sends no authorization header, which the fake server reports
  // as empty text.
  EXPECT_EQ(second.requests()[0].header("authorization"), "");
  EXPECT_TRUE(other_user.requests().empty());
  EXPECT_TRUE(other_event.requests().empty());
}

TEST_F(Webhooks, WithoutAnOwnerOnlyOwnerlessSubscriptionsArePosted) {
  settings::set("WEBHOOK_ALLOW_PRIVATE_ADDRESSES", "true");
  test::FakeHttpServer users, ownerless;
  subscribe(alice_, users.url("/hook"), std::nullopt);
  {
    // The same ownerless scope covers both the insert and the send, so the row is stored without
    // an owner and then matched by that absence.
    OwnerScope none(std::nullopt, false);
    db::WebhookSubscription s;
    s.url = ownerless.url("/hook");
    s.event = "presentation.generation.completed";
    auto session = db::open_session();
    db::Table<db::WebhookSubscription>::insert(session, s);
    WebhookService::send_webhook(WebhookEvent::PRESENTATION_GENERATION_COMPLETED, Json::object());
  }
  EXPECT_EQ(ownerless.requests().size(), 1u);
  EXPECT_TRUE(users.requests().empty());
}

TEST_F(Webhooks, FailingAndSilentSubscribersCostAtMostTheTimeOutAndReachTheOthers) {
  settings::set("WEBHOOK_ALLOW_PRIVATE_ADDRESSES", "true");
  test::FakeHttpServer failing(test::CannedReply::empty(500)), silent(test::CannedReply::empty(0)), healthy;
  subscribe(alice_, failing.url("/hook"), std::nullopt);
  subscribe(alice_, silent.url("/hook"), std::nullopt);
  subscribe(alice_, "http://127.0.0.1:1/nobody", std::nullopt);
  subscribe(alice_, healthy.url("/hook"), std::nullopt);
  {
    OwnerScope scope(alice_, false);
    ::testing::internal::CaptureStdout();
    // Standard output is already being captured here, so the start line of the background task is
    // caught too.
    fire_webhook(WebhookEvent::PRESENTATION_GENERATION_COMPLETED, Json{{"k", 1}});
    // The caller returns at once; the delivery runs detached.
    EXPECT_TRUE(healthy.wait_for_requests(1, 5000));
    // The captured text is complete only once the task has ended. The silent subscriber can use up
    // the whole post time-out, hence that time plus ten seconds.
    ASSERT_TRUE(CONCURRENT_SERVICE().wait_until_idle(WEBHOOK_POST_TIMEOUT + std::chrono::seconds(10)));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Background task started: send_webhook"), std::string::npos);
    EXPECT_NE(out.find("Background task finished: ok"), std::string::npos);
    // The refused connection and the silent subscriber each print one line; the 500 is ignored.
    size_t errors = 0;
    // Each search resumes one character past the last hit, so every error line counts once and the
    // loop ends at npos.
    for (size_t p = out.find("Error sending request to webhook "); p != std::string::npos;
         p = out.find("Error sending request to webhook ", p + 1))
      ++errors;
    EXPECT_EQ(errors, 2u) << out;
  }
  EXPECT_EQ(failing.requests().size(), 1u);
  EXPECT_EQ(silent.requests().size(), 1u);
}

}  // namespace
}  // namespace qv::core
