#pragma once
// The two-user database fixture with an application-data folder, for the theme store (whose
// logos are image assets of their owners).
#include <string>

#include "two_user_sqlite_env.hpp"

namespace qv::test {

class ThemeStoreEnv : public TwoUserSqliteEnv {
 protected:
  void configure() override;
  // Adds an image asset owned by `owner` and returns its id.
  std::string add_image(const std::string& owner, const std::string& path);
};

}  // namespace qv::test
