// ConnectionPool: database connections for the dashboard's request threads,
// at most as many as there are threads; each request borrows one and gives
// it back (a broken one is dropped and a new one opened on the next loan).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

class ConnectionPool {
 public:
  explicit ConnectionPool(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  class Loan {
   public:
    Loan(ConnectionPool& pool, std::unique_ptr<PgConnection> db) : pool_(pool), db_(std::move(db)) {}
    Loan(Loan&& other) noexcept : pool_(other.pool_), db_(std::move(other.db_)) {}
    ~Loan() { pool_.giveBack(std::move(db_)); }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    Loan& operator=(Loan&&) = delete;
    PgConnection& operator*() { return *db_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<PgConnection> db_;
  };

  // A usable connection; fails (kDatabase) when none could be opened.
  StatusOr<Loan> borrow();

 private:
  void giveBack(std::unique_ptr<PgConnection> db);

  std::string conninfo_;
  std::mutex mutex_;  // guards idle_
  std::vector<std::unique_ptr<PgConnection>> idle_;
};

}  // namespace controller::farm
