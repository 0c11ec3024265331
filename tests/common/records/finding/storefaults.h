// Faults for the finding tests: a step interrupted once after a number of virtual
// machine instructions on the pooled connections, and the whole file as text.
#pragma once

#include <sqlite3.h>

#include <QList>
#include <QSharedPointer>
#include <string>

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "storetestsupport.h"

namespace storetest {

class InterruptOnce {
 public:
  // Arms every connection the pool hands out next: after `instructions` VM steps one
  // statement step is interrupted, once.
  explicit InterruptOnce(int instructions) {
    install(&InterruptOnce::tick);
    left() = instructions;
  }
  ~InterruptOnce() { install(nullptr); }
  static int& left() {
    static int n = 0;
    return n;
  }

 private:
  static int tick(void*) { return left() > 0 && --left() == 0 ? 1 : 0; }
  static void install(int (*handler)(void*)) {
    QList<QSharedPointer<CDBConnection>> held;
    for (int i = 0; i < 4; ++i) held << CDBConnectionPool::instance().acquire();
    for (const auto& c : held) sqlite3_progress_handler(c->handle(), 1, handler, nullptr);
    for (const auto& c : held) CDBConnectionPool::instance().release(c, false);
  }
};

// Schema and every row, as the sqlite3 command line dumps them.
inline std::string Dump(const std::string& file) { return Sqlite3(file, ".dump"); }

}  // namespace storetest
