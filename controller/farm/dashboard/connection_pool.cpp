#include "controller/farm/dashboard/connection_pool.h"

namespace controller::farm {

StatusOr<ConnectionPool::Loan> ConnectionPool::borrow() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!idle_.empty()) {
      std::unique_ptr<PgConnection> db = std::move(idle_.back());
      idle_.pop_back();
      if (db->usable()) return Loan(*this, std::move(db));
    }
  }
  auto db = std::make_unique<PgConnection>();
  if (const Status opened = db->open(conninfo_); !opened.ok()) return opened;
  return Loan(*this, std::move(db));
}

void ConnectionPool::giveBack(std::unique_ptr<PgConnection> db) {
  if (!db || !db->usable()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(db));
}

}  // namespace controller::farm
