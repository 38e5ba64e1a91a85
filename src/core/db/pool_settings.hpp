#pragma once
// Connection-pool settings from DB_POOL_SIZE, DB_MAX_OVERFLOW, DB_POOL_TIMEOUT, DB_POOL_RECYCLE
// and DB_POOL_PRE_PING. A value that is not an integer gives the default, never an error.
namespace qv::core::db {

struct PoolSettings {
  int pool_size = 5;        // idle connections kept; 0 keeps every returned connection
  int max_overflow = 10;    // extra connections above pool_size; -1 for no limit
  double timeout_seconds = 30;   // wait for a free connection
  int recycle_seconds = 1800;    // a connection older than this is replaced; -1 never
  bool pre_ping = true;          // test a connection before handing it out
};

PoolSettings read_pool_settings();

}  // namespace qv::core::db
