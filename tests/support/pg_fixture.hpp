#pragma once
// A throw-away PostgreSQL server for tests.
//
// ctest runs every test as its own process, several at once, so the server is shared: the first
// process that needs it creates a cluster (initdb) in /tmp/qv-pg-test-<uid>/ and starts it
// (pg_ctl) on a free port of 127.0.0.1, with its socket in that folder; each process registers
// itself there, and the last one to leave stops the server and removes the cluster. All of this
// happens under one lock file. When the tests run as root, the cluster belongs to the `postgres`
// user and its programs run through `runuser -u postgres --`.
//
// Each test takes a database of its own (create_database) and drops it when done.
#include <optional>
#include <string>

namespace qv::test {

class PgCluster {
 public:
  // The shared server, started when needed; nullptr with `why_not` set when PostgreSQL's server
  // programs are not installed or the server cannot be started.
  static PgCluster* acquire(std::string* why_not);

  int port() const { return port_; }
  // A new empty database; its address (postgresql://postgres@127.0.0.1:<port>/<name>).
  std::string create_database(std::string* name_out = nullptr);
  void drop_database(const std::string& name);
  // The address of an existing database.
  std::string url(const std::string& database) const;

 private:
  PgCluster() = default;
  int port_ = 0;
};

}  // namespace qv::test
