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
    ~Loan() { pool_.giveBack(std::move(db_)); }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    PgConnection* get() { return db_.get(); }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<PgConnection> db_;
  };

  // A usable connection, or a loan of null with the reason in `error`.
  Loan borrow(std::string* error);

 private:
  void giveBack(std::unique_ptr<PgConnection> db);

  std::string conninfo_;
  std::mutex mutex_;  // guards idle_
  std::vector<std::unique_ptr<PgConnection>> idle_;
};

}  // namespace controller::farm
