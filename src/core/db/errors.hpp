#pragma once
// Errors of the database layer. Driver errors are turned into these with the driver's message
// only: never the statement's bound values (which may be password hashes or tokens) and never a
// connection password.
#include <stdexcept>
#include <string>

#include "web/http_error.hpp"

namespace qv::core::db {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The write lock stayed taken for the whole busy time-out: other writers hold the database, and
// the same request can succeed a moment later (answered 503 with Retry-After).
class DatabaseBusyError : public DbError, public web::TemporaryFailure {
 public:
  DatabaseBusyError() : DbError("database is locked") {}
  int retry_after_seconds() const noexcept override { return 2; }
  std::string public_detail() const override { return "The database is busy; try again in a few seconds"; }
};

// DATABASE_URL cannot be used (malformed, unknown scheme, unsupported database).
class DatabaseConfigError : public DbError {
 public:
  using DbError::DbError;
};

// No connection could be opened, or none became free in time.
class ConnectionError : public DbError {
 public:
  using DbError::DbError;
};

// A constraint refused the change.
class IntegrityError : public DbError {
 public:
  enum class Kind { unique, foreign_key, check, not_null, other };
  IntegrityError(Kind kind, const std::string& message) : DbError(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A value that cannot be bound to its column (a UUID column given text that is no UUID, ...).
class InvalidValueError : public DbError {
 public:
  using DbError::DbError;
};

}  // namespace qv::core::db
