#pragma once
// The two-user database fixture; the webhook tests change WEBHOOK_ALLOW_PRIVATE_ADDRESSES.
#include "two_user_sqlite_env.hpp"

namespace qv::test {

class TasksTestEnv : public TwoUserSqliteEnv {
 protected:
  void configure() override { keep_setting("WEBHOOK_ALLOW_PRIVATE_ADDRESSES"); }
};

}  // namespace qv::test
