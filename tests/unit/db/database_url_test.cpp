#include <gtest/gtest.h>

#include <filesystem>

#include "core/db/database_url.hpp"
#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/pool_settings.hpp"
#include "core/settings/settings.hpp"
#include "db_test_env.hpp"

namespace qv::core::db {
namespace {

using test::TempDir;

class DatabaseUrlTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"DATABASE_URL", "APP_DATA_DIRECTORY", "DB_POOL_SIZE", "DB_MAX_OVERFLOW", "DB_POOL_TIMEOUT",
                             "DB_POOL_RECYCLE", "DB_POOL_PRE_PING"})
      settings::unset(name);
  }
  TempDir temp_;
};

TEST_F(DatabaseUrlTest, DefaultsToFastapiDbInTheAppDataFolderAndCreatesIt) {
  const auto folder = temp_.path() / "data" / "nested";
  settings::unset("DATABASE_URL");
  settings::set("APP_DATA_DIRECTORY", folder.string());
  const auto args = get_database_url_and_connect_args();
  EXPECT_EQ(args.url, "sqlite+aiosqlite:///" + (folder / "fastapi.db").string());
  EXPECT_TRUE(args.sqlite_cross_thread);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(resolve_database_address(args).sqlite_path, (folder / "fastapi.db").string());
  // An empty DATABASE_URL counts as unset.
  settings::set("DATABASE_URL", "");
  EXPECT_EQ(get_database_url_and_connect_args().url, args.url);
}

TEST_F(DatabaseUrlTest, SqlitePathsAreRelativeOrAbsoluteAndLoseTheQuery) {
  const auto file = temp_.path() / "sub" / "my.db";
  const auto args = database_url_and_connect_args_for("sqlite:///" + file.string() + "?mode=ro");
  EXPECT_EQ(args.url, "sqlite+aiosqlite:///" + file.string());
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  EXPECT_EQ(resolve_database_address(database_url_and_connect_args_for("sqlite:///rel.db")).sqlite_path, "rel.db");
  EXPECT_EQ(resolve_database_address(database_url_and_connect_args_for("sqlite://")).sqlite_path, ":memory:");
}

TEST_F(DatabaseUrlTest, SslmodeDecidesTlsAndNeverReachesTheDriver) {
  const struct {
    std::string query;
    bool verified, disabled;
  } cases[] = {
      {"?sslmode=require", true, false},   {"?SSLMODE=prefer&x=1", true, false}, {"?sslmode=", true, false},
      {"?sslmode=disable", false, true},   {"?sslmode=DISABLE", false, true},     {"", false, false},
      {"?application_name=x", false, false},
  };
  for (const auto& c : cases) {
    const auto args = database_url_and_connect_args_for("postgresql://u:secret@db.example:5433/app" + c.query);
    EXPECT_EQ(args.url, "postgresql+asyncpg://u:secret@db.example:5433/app") << c.query;
    EXPECT_EQ(args.tls_verified, c.verified) << c.query;
    EXPECT_EQ(args.tls_disabled, c.disabled) << c.query;
    const auto address = resolve_database_address(args);
    EXPECT_EQ(address.dialect, Dialect::postgresql);
    EXPECT_EQ(address.pg_conninfo.find("application_name"), std::string::npos);
    EXPECT_EQ(address.pg_conninfo.find("sslmode='verify-full'") != std::string::npos, c.verified) << c.query;
    EXPECT_EQ(address.pg_conninfo.find("sslmode='disable'") != std::string::npos, c.disabled) << c.query;
  }
}

TEST_F(DatabaseUrlTest, PostgresAddressPartsAreDecodedAndQuoted) {
  const auto address =
      resolve_database_address(database_url_and_connect_args_for("postgresql://us%40er:p%27w%5Cd@[::1]:6000/my%20db"));
  EXPECT_EQ(address.pg_conninfo,
            "host='::1' port='6000' dbname='my db' user='us@er' password='p\\'w\\\\d' connect_timeout='10'");
  EXPECT_EQ(address.password, "p'w\\d");
  EXPECT_EQ(address.redacted_url.find("p%27w"), std::string::npos);
}

TEST_F(DatabaseUrlTest, UnusableAddressesStopWithTheCauseAndNoPassword) {
  for (const std::string url : {"postgres://u:hunter2@h/db", "mysql://u:hunter2@h/db", "oracle://u:hunter2@h/db",
                                "no-scheme-hunter2", "postgresql://u:hunter2@h:notaport/db"}) {
    try {
      resolve_database_address(database_url_and_connect_args_for(url));
      ADD_FAILURE() << "accepted " << url;
    } catch (const DatabaseConfigError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("DATABASE_URL"), std::string::npos) << message;
      if (url.find("://") != std::string::npos) {
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
      }
    }
  }
}

TEST_F(DatabaseUrlTest, RedactsPasswordsEvenInMalformedAddresses) {
  EXPECT_EQ(redact_database_url("postgresql://u:pw@h:5/db?sslmode=require"), "postgresql://u:***@h:5/db?sslmode=require");
  EXPECT_EQ(redact_database_url("postgresql://u:p@w@h/db"), "postgresql://u:***@h/db");
  EXPECT_EQ(redact_database_url("postgresql://u@h/db"), "postgresql://u@h/db");
  EXPECT_EQ(redact_database_url("sqlite:///a:b@c.db"), "sqlite:///a:b@c.db");
}

TEST_F(DatabaseUrlTest, SyncFormsForMigrations) {
  EXPECT_EQ(get_sync_database_url("sqlite+aiosqlite:///x.db"), "sqlite:///x.db");
  EXPECT_EQ(get_sync_database_url("postgresql+asyncpg://h/db"), "postgresql+psycopg2://h/db");
  EXPECT_EQ(get_sync_database_url("postgresql://h/db"), "postgresql+psycopg2://h/db");
  EXPECT_EQ(get_sync_database_url("mysql://h/db"), "mysql+pymysql://h/db");
  EXPECT_EQ(get_sync_database_url("other://h/db"), "other://h/db");
}

TEST_F(DatabaseUrlTest, PoolSettingsFallBackToDefaultsOnNonIntegers) {
  PoolSettings defaults = read_pool_settings();
  EXPECT_EQ(defaults.pool_size, 5);
  EXPECT_EQ(defaults.max_overflow, 10);
  EXPECT_EQ(defaults.timeout_seconds, 30);
  EXPECT_EQ(defaults.recycle_seconds, 1800);
  EXPECT_TRUE(defaults.pre_ping);
  settings::set("DB_POOL_SIZE", "many");
  settings::set("DB_MAX_OVERFLOW", " 3 ");
  settings::set("DB_POOL_TIMEOUT", "2.5");
  settings::set("DB_POOL_RECYCLE", "-1");
  settings::set("DB_POOL_PRE_PING", "No");
  const PoolSettings s = read_pool_settings();
  EXPECT_EQ(s.pool_size, 5);
  EXPECT_EQ(s.max_overflow, 3);
  EXPECT_EQ(s.timeout_seconds, 30);
  EXPECT_EQ(s.recycle_seconds, -1);
  EXPECT_FALSE(s.pre_ping);
  for (const std::string on : {"yes", "true", "off", ""}) {
    settings::set("DB_POOL_PRE_PING", on);
    EXPECT_TRUE(read_pool_settings().pre_ping) << on;
  }
}

TEST_F(DatabaseUrlTest, PoolWaitsForAFreeConnectionThenTimesOut) {
  DatabaseAddress address;
  address.sqlite_path = (temp_.path() / "pool.db").string();
  PoolSettings settings;
  settings.pool_size = 1;
  settings.max_overflow = 0;
  settings.timeout_seconds = 0.2;
  Engine engine(address, settings);
  {
    auto held = engine.session();
    EXPECT_THROW(engine.session(), ConnectionError);
  }
  // Returned connections are reused rather than reopened.
  { auto again = engine.session(); }
  EXPECT_EQ(engine.open_connections(), 1);
  engine.dispose();
  EXPECT_EQ(engine.open_connections(), 0);
}

}  // namespace
}  // namespace qv::core::db
