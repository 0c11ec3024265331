// The SQLite access layer on its own: statement misuse, the pool's path and free list,
// file modes, WAL set-up, bounded waits on another connection's lock.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QString>
#include <thread>

#include "dbconnection.h"
#include "dbconnectionpool.h"
#include "dbstatement.h"
#include "global.h"
#include "testhostroot.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Exercises connections, statements and the shared pool on real SQLite files under a test host
// root. The fixture resets the process-wide pool before and after each case, so no path or free
// connection passes from one to the next. A case opens a connection itself or acquires one from
// the pool, steps statements through run() or by hand, and gives them back to the connection that
// made them. Error texts are checked by capturing standard output, and direct sqlite3 calls
// confirm the journal mode and the state of prepared statements. fileMode returns the permission
// bits, or -1 when stat fails.
int fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

class DbLayer : public testing::Test {
 protected:
  void SetUp() override {
    dbPath = QString::fromStdString(root.path("/opt/quill/vital/quill.pdb"));
    CDBConnectionPool::instance().reset();
  }
  void TearDown() override {
    CDBConnectionPool::instance().reset();
    // The limit is static, so the shorter ones set by BusyWaitIsBounded would otherwise carry over
    // into later cases.
    CDBStatement::setBusyWaitLimitMs(30000);
  }
  // Runs one statement on a connection and steps it to the end.
  static bool run(CDBConnection& c, const char* sql) {
    CDBStatement* s = c.createStatement(sql);
    if (!s) return false;
    // execute already takes the first step, so the loop only passes over the remaining rows. The
    // result is that of execute alone, and the statement is released on failure too.
    bool ok = s->execute();
    while (ok && s->next()) {
    }
    c.releaseStatement(s);
    return ok;
  }
  quilltest::TestHostRoot root;
  QString dbPath;
};

TEST_F(DbLayer, StatementMisuse) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(run(c, "CREATE TABLE t (a INTEGER, b TEXT)"));
  ASSERT_TRUE(run(c, "INSERT INTO t VALUES (1, 'x')"));

  struct Case {
    const char* name;
    const char* sql;
    bool firstExecute;
    const char* printed;  // start of what a second execute prints, or null
  };
  // None of these texts fails at createStatement; the unusable ones are reported at execute. The
  // number in the printed text is the last step's result: 100 is SQLITE_ROW while a row is
  // current, 101 is SQLITE_DONE once the UPDATE has finished.
  const Case cases[] = {
      {"blank text prepares without a handle", "   ", false, nullptr},
      {"comment only", "-- nothing here", false, nullptr},
      {"syntax error shows at execute", "SELEC 1", false, nullptr},
      {"second execute after a row", "SELECT a FROM t", true, "Error while executing the statement  100 :: "},
      {"second execute after done", "UPDATE t SET a = 2", true,
       "Error while executing the statement  101 :: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CDBStatement* s = c.createStatement(k.sql);
    ASSERT_NE(s, nullptr);
    CaptureStdout();
    EXPECT_EQ(s->execute(), k.firstExecute);
    std::string out = GetCapturedStdout();
    if (!k.firstExecute) {
      // rfind from position 0 can match only at the start, so this is a prefix test that leaves
      // the wording after it open.
      EXPECT_EQ(out.rfind("Error while executing the statement  ", 0), 0u) << out;
    } else {
      EXPECT_EQ(out, "");
      CaptureStdout();
      EXPECT_FALSE(s->execute());
      out = GetCapturedStdout();
      EXPECT_EQ(out.rfind(k.printed, 0), 0u) << out;
    }
    EXPECT_TRUE(c.releaseStatement(s));
    // releaseStatement takes the pointer by reference and clears it on success, which keeps the
    // caller from using a freed statement.
    EXPECT_EQ(s, nullptr);
  }
}

TEST_F(DbLayer, OnlyTheFirstStatementOfATextRuns) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  // The call succeeds although the text after the first semicolon is not run, so several
  // statements must be sent one at a time.
  ASSERT_TRUE(run(c, "CREATE TABLE t (a INTEGER); CREATE TABLE u (a INTEGER)"));
  CDBStatement* s = c.createStatement("SELECT count(*) FROM sqlite_master WHERE name = 'u'");
  ASSERT_TRUE(s->execute());
  bool ok = false;
  EXPECT_EQ(s->columnInt(0, ok), 0);
  // ok tells a 0 read from a row from the 0 that is returned when there is nothing to read.
  EXPECT_TRUE(ok);
  c.releaseStatement(s);
}

TEST_F(DbLayer, StatementIdsAndRelease) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  CDBStatement* s = c.createStatement("SELECT 1");
  EXPECT_EQ(s->id(), 1);
  CDBStatement* kept = s;
  EXPECT_TRUE(c.releaseStatement(s));
  CaptureStdout();
  // The first release set s to null, so this second one is refused with a message and frees
  // nothing twice.
  EXPECT_FALSE(c.releaseStatement(s));
  EXPECT_EQ(GetCapturedStdout(), "ERROR :: Database not yet initialized");
  (void)kept;
  CDBStatement* t = c.createStatement("SELECT 2");
  // The id of a released statement is not given out again.
  EXPECT_EQ(t->id(), 2);

  // A statement of another connection with the same id is not this one's to free.
  CDBConnection other(dbPath);
  ASSERT_TRUE(other.open());
  CDBStatement* o1 = other.createStatement("SELECT 1");
  CDBStatement* o2 = other.createStatement("SELECT 2");
  // Each connection numbers its statements from 1, so an equal id does not prove ownership.
  ASSERT_EQ(o2->id(), t->id());
  EXPECT_FALSE(c.releaseStatement(o2));
  // A refused release leaves the pointer as it was, so the right connection can still free the
  // statement.
  EXPECT_NE(o2, nullptr);
  EXPECT_TRUE(other.releaseStatement(o2));
  EXPECT_TRUE(other.releaseStatement(o1));
  EXPECT_TRUE(c.releaseStatement(t));
}

TEST_F(DbLayer, ReadersAndBinders) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(run(c, "CREATE TABLE t (i INTEGER, d DOUBLE, s TEXT, b BLOB)"));
  CDBStatement* ins = c.createStatement("INSERT INTO t VALUES (:i, :d, :s, :b)");
  EXPECT_EQ(ins->parameterIndex(":s"), 3);
  // 0 can stand for an unknown name because SQLite numbers its parameters from 1.
  EXPECT_EQ(ins->parameterIndex(":nope"), 0);
  // The text holds letters of two bytes each, so the length passed to bindText is in bytes, not
  // characters. Its SQL part must come back as plain data.
  const QByteArray text = QString::fromUtf8("Grüße; DROP TABLE t;--").toUtf8();
  // 2 to the power of 40 does not fit into 32 bits, so a narrowing on the way in or out would
  // show.
  EXPECT_TRUE(ins->bindInt64(1, 1LL << 40));
  EXPECT_TRUE(ins->bindDouble(2, 3.14159265358979));
  EXPECT_TRUE(ins->bindText(3, text.constData(), text.size()));
  // The blob starts with a zero byte, so its length has to be given; treated as a C string it
  // would be empty.
  EXPECT_TRUE(ins->bindBlob(4, "\0\1\2", 3));
  EXPECT_FALSE(ins->bindInt(9, 1));  // out of range: blocks what follows
  EXPECT_EQ(ins->lastResult(), SQLITE_RANGE);
  // The first bind error sticks: even the valid index 1 is refused and a known name is no longer
  // found, so a half-bound insert cannot run.
  EXPECT_FALSE(ins->bindInt(1, 1));
  EXPECT_EQ(ins->parameterIndex(":i"), 0);
  CaptureStdout();
  EXPECT_FALSE(ins->execute());
  // 25 is SQLITE_RANGE, the result kept from the failed bind.
  EXPECT_EQ(GetCapturedStdout().rfind("Error while executing the statement  25 :: ", 0), 0u);
  c.releaseStatement(ins);

  // A new statement is needed because the failed one accepts no further binding.
  ins = c.createStatement("INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
  ins->bindInt64(1, 1LL << 40);
  ins->bindDouble(2, 3.14159265358979);
  ins->bindText(3, text.constData(), text.size());
  ins->bindBlob(4, "\0\1\2", 3);
  ASSERT_TRUE(ins->execute());
  EXPECT_EQ(ins->changes(), 1);
  EXPECT_FALSE(ins->bindInt(1, 5));  // after the step
  c.releaseStatement(ins);

  CDBStatement* s = c.createStatement("SELECT i, d, s, b FROM t");
  bool ok = false;
  EXPECT_EQ(s->columnInt64(0, ok), 0);  // before the first step
  EXPECT_FALSE(ok);
  ASSERT_TRUE(s->execute());
  EXPECT_EQ(s->columnCount(), 4);
  EXPECT_EQ(s->columnName(2), "s");
  EXPECT_EQ(s->columnType(0), SQLITE_INTEGER);
  EXPECT_EQ(s->columnInt64(0, ok), 1LL << 40);
  EXPECT_TRUE(ok);
  EXPECT_DOUBLE_EQ(s->columnDouble(1, ok), 3.14159265358979);
  EXPECT_EQ(s->columnText(2, ok), QString::fromUtf8("Grüße; DROP TABLE t;--"));
  EXPECT_EQ(s->columnBlob(3, ok), QByteArray("\0\1\2", 3));
  // Columns count from 0, unlike parameters, so index 4 is one past the last and gives empty text
  // with ok false.
  EXPECT_EQ(s->columnText(4, ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(s->columnName(4), "");
  EXPECT_FALSE(s->next());
  // Once next has reached the end there is no current row: the column count drops to 0, numbers
  // read as 0 with ok false, and a blob comes back null.
  EXPECT_EQ(s->columnCount(), 0);
  EXPECT_EQ(s->columnInt(0, ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(s->columnBlob(3, ok).isNull());
  c.releaseStatement(s);
}

TEST_F(DbLayer, NextBeforeExecuteStepsOnce) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  CDBStatement* s = c.createStatement("SELECT 7 UNION ALL SELECT 8");
  // Without an earlier execute, next takes the first step itself, so the row with 7 is not
  // skipped.
  ASSERT_TRUE(s->next());
  bool ok = false;
  EXPECT_EQ(s->columnInt(0, ok), 7);
  ASSERT_TRUE(s->next());
  EXPECT_EQ(s->columnInt(0, ok), 8);
  EXPECT_FALSE(s->next());
  // SQLite may start a finished statement again on a further step. This second call shows that
  // next stays at the end and does not go back to 7.
  EXPECT_FALSE(s->next());
  c.releaseStatement(s);
}

TEST_F(DbLayer, PoolWithoutPathGivesDeadConnections) {
  struct Case {
    const char* name;
    bool resetFirst;
  };
  for (const Case& k : {Case{"never opened", false}, Case{"after reset", true}}) {
    SCOPED_TRACE(k.name);
    CDBConnectionPool& pool = CDBConnectionPool::instance();
    if (k.resetFirst) {
      ASSERT_TRUE(pool.open(dbPath));
      // Leaves an open connection on the free list, so reset has to drop it as well as the path;
      // otherwise acquire below would hand it out.
      pool.release(pool.acquire(), false);
    }
    pool.reset();
    EXPECT_EQ(pool.path(), "");
    QSharedPointer<CDBConnection> c = pool.acquire();
    // acquire gives an object even without a path, so callers must ask isOpen and not only test
    // for null.
    ASSERT_FALSE(c.isNull());
    EXPECT_FALSE(c->isOpen());
    CaptureStdout();
    EXPECT_EQ(c->createStatement("SELECT 1"), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "ERROR :: Database not yet initialized");
  }
  CaptureStdout();
  EXPECT_FALSE(CDBConnectionPool::instance().open(""));
  // The two messages run together because the first one ends without a newline.
  EXPECT_EQ(GetCapturedStdout(), "ERROR :: Database not yet initializedFailed to enable WAL journal mode\n");
}

TEST_F(DbLayer, OpenSetsWalAndOwnerOnlyMode) {
  // With a umask of 0 the system removes no permission bits, so the 0600 below must come from the
  // open itself. The result is kept in a variable so that the old umask is back before an
  // assertion can leave the test.
  const mode_t old = ::umask(0);
  const bool opened = CDBConnectionPool::instance().open(dbPath);
  ::umask(old);
  ASSERT_TRUE(opened);
  const std::string file = dbPath.toStdString();
  EXPECT_EQ(fileMode(file), 0600);

  // Independent reader: the journal mode is recorded in the file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
  sqlite3_close(db);

  // An existing file with a wider mode is narrowed on every open.
  ::chmod(file.c_str(), 0644);
  // Opened without the pool, which shows that the connection's own open narrows the mode.
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  EXPECT_EQ(fileMode(file), 0600);
  EXPECT_FALSE(c.open());  // a second open of the same connection is refused
}

TEST_F(DbLayer, FileThatCannotBeWal) {
  CaptureStdout();
  // An in-memory database cannot switch to WAL, so the pool's open reports failure.
  EXPECT_FALSE(CDBConnectionPool::instance().open(":memory:"));
  // No file to chmod either: the connection still works.
  EXPECT_EQ(GetCapturedStdout(),
            "Failed to change permissions on tarnorrery.pdb to read-only. error: -1"
            "Failed to enable WAL journal mode\n");
  // The pool stays usable on that path.
  QSharedPointer<CDBConnection> c = CDBConnectionPool::instance().acquire();
  EXPECT_TRUE(run(*c, "SELECT 1"));
}

TEST_F(DbLayer, FreeListIsFirstInFirstOut) {
  CDBConnectionPool& pool = CDBConnectionPool::instance();
  ASSERT_TRUE(pool.open(dbPath));
  QSharedPointer<CDBConnection> a = pool.acquire();
  QSharedPointer<CDBConnection> b = pool.acquire();
  ASSERT_NE(a.data(), b.data());
  CDBStatement* leftover = a->createStatement("SELECT 1");
  (void)leftover;  // forgotten by its caller: finalized on return to the pool
  pool.release(a, false);
  pool.release(b, false);
  // a went back before b and must come out first; a last-in, first-out list would swap them.
  QSharedPointer<CDBConnection> first = pool.acquire();
  QSharedPointer<CDBConnection> second = pool.acquire();
  EXPECT_EQ(first.data(), a.data());
  EXPECT_EQ(second.data(), b.data());
  CDBStatement* s = first->createStatement("SELECT 1");
  // The forgotten statement took id 1 and the shrink on return to the pool took 2, which makes
  // this one 3.
  EXPECT_EQ(s->id(), 3);  // ids go on past the forgotten one and the shrink
  first->releaseStatement(s);

  // A discarded connection does not come back.
  pool.release(first, true);
  pool.release(second, false);
  QSharedPointer<CDBConnection> again = pool.acquire();
  EXPECT_EQ(again.data(), second.data());
  QSharedPointer<CDBConnection> fresh = pool.acquire();
  // a and first still hold the discarded connection, so its address cannot be reused and comparing
  // pointers is meaningful.
  EXPECT_NE(fresh.data(), first.data());
}

TEST_F(DbLayer, ReleaseRollsBackAnOpenTransaction) {
  CDBConnectionPool& pool = CDBConnectionPool::instance();
  ASSERT_TRUE(pool.open(dbPath));
  QSharedPointer<CDBConnection> c = pool.acquire();
  ASSERT_TRUE(run(*c, "CREATE TABLE t (a INTEGER)"));
  ASSERT_TRUE(run(*c, "BEGIN IMMEDIATE"));
  ASSERT_TRUE(run(*c, "INSERT INTO t VALUES (1)"));
  pool.release(c, false);
  QSharedPointer<CDBConnection> same = pool.acquire();
  ASSERT_EQ(same.data(), c.data());
  // SQLite does not nest transactions, so this BEGIN would fail if the earlier one were still
  // open.
  EXPECT_TRUE(run(*same, "BEGIN IMMEDIATE"));
  CDBStatement* s = same->createStatement("SELECT count(*) FROM t");
  ASSERT_TRUE(s->execute());
  bool ok = false;
  // The table was created outside the transaction and stays; only the inserted row is rolled back.
  EXPECT_EQ(s->columnInt(0, ok), 0);
  same->releaseStatement(s);
  EXPECT_TRUE(run(*same, "COMMIT"));
}

TEST_F(DbLayer, BusyWaitIsBounded) {
  ASSERT_TRUE(CDBConnectionPool::instance().open(dbPath));
  CDBConnection holder(dbPath);
  CDBConnection waiter(dbPath);
  ASSERT_TRUE(holder.open());
  ASSERT_TRUE(waiter.open());
  ASSERT_TRUE(run(holder, "CREATE TABLE t (a INTEGER)"));
  // Takes the write lock at once, without waiting for a first write, so the other connection's
  // insert meets a lock.
  ASSERT_TRUE(run(holder, "BEGIN IMMEDIATE"));

  CDBStatement::setBusyWaitLimitMs(400);
  QElapsedTimer timer;
  timer.start();
  CaptureStdout();
  EXPECT_FALSE(run(waiter, "INSERT INTO t VALUES (1)"));
  const std::string out = GetCapturedStdout();
  // 3 seconds leave room for a slow machine above the 400 ms limit, yet stay far below the 30
  // seconds that TearDown restores.
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_NE(out.find("is locked by another process; gave up after"), std::string::npos) << out;

  // A lock that is let go within the bound is waited out.
  CDBStatement::setBusyWaitLimitMs(10000);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run(holder, "COMMIT");
  });
  // The lock goes after about 300 ms, well inside the 10-second limit, so the insert waits and
  // then succeeds.
  EXPECT_TRUE(run(waiter, "INSERT INTO t VALUES (2)"));
  // The thread uses holder by reference, so it must end before holder is destroyed.
  releaser.join();
}

TEST_F(DbLayer, SecondDatabaseOutsideThePool) {
  CDBConnectionPool& pool = CDBConnectionPool::instance();
  ASSERT_TRUE(pool.open(dbPath));
  pool.release(pool.acquire(), false);
  const QString bundle = QString::fromStdString(root.path("/tmp/BaselineDB.pdb"));
  {
    // The inner scope closes this connection before the pool is looked at again.
    CDBConnection own(bundle);
    ASSERT_TRUE(own.open());
    EXPECT_TRUE(run(own, "CREATE TABLE bundle (a INTEGER)"));
  }
  // Opening another file directly must not redirect the pool, whose later connections still go to
  // the main database.
  EXPECT_EQ(pool.path(), dbPath);
  QSharedPointer<CDBConnection> c = pool.acquire();
  EXPECT_EQ(c->path(), dbPath);
}

TEST_F(DbLayer, FileThatOpensReadOnlyFailsStartUp) {
  ASSERT_EQ(CGlobal::startDatabase(), 0);
  // Closes the pool's connections before the fork, since an open SQLite connection must not be
  // carried into a child process.
  CDBConnectionPool::instance().reset();
  const std::string file = dbPath.toStdString();
  // A file the process may read but not write (another owner's, mode 0644): SQLite opens
  // it read-only without a word.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // Its directory is open to the child, so SQLite's side files can be made.
  for (const char* dir : {"/", "/opt", "/opt/quill"})
    ASSERT_EQ(::chmod(root.path(dir).c_str(), 0755), 0) << dir;
  for (const char* dir : {"/opt/quill/vital", "/opt/quill/tmp"})
    ASSERT_EQ(::chmod(root.path(dir).c_str(), 01777), 0);
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  const pid_t pid = fork();
  if (pid == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. Exit code 90 marks a failed switch and keeps it apart from the start-up result.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    CDBConnectionPool::instance().reset();
    const int rc = CGlobal::startDatabase();
    // _exit does not flush stdio buffers, so printed messages would be lost without this.
    fflush(stdout);
    // _exit ends the child here, so it neither returns into the test runner nor runs the exit
    // handlers inherited from the parent.
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Rules out a child ended by a signal, whose status holds no exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(DbLayer, CachedStatementsAreRewoundOnRelease) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(run(c, "CREATE TABLE t (a INTEGER)"));
  ASSERT_TRUE(run(c, "INSERT INTO t VALUES (1), (2)"));
  CDBStatement* first = c.cachedStatement("SELECT a FROM t WHERE a >= ?1");
  // Of the rows 1 and 2 only the second matches, so after execute a row is current and the
  // statement is still in mid-read at its release.
  ASSERT_TRUE(first->bindInt64(1, 2));
  ASSERT_TRUE(first->execute());
  // While it is held, the same text gets a statement of its own.
  CDBStatement* second = c.cachedStatement("SELECT a FROM t WHERE a >= ?1");
  ASSERT_NE(second, first);
  EXPECT_FALSE(second->isCached());
  EXPECT_TRUE(c.releaseStatement(second));
  // A row left unread would hold the read open: release resets it and clears the binding.
  CDBStatement* const kept = first;
  EXPECT_TRUE(c.releaseStatement(first));
  // Makes sure that there is at least one prepared statement, or the loop below would pass without
  // checking anything.
  EXPECT_EQ(sqlite3_next_stmt(c.handle(), nullptr) != nullptr, true);
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s))
    EXPECT_FALSE(sqlite3_stmt_busy(s));
  CDBStatement* again = c.cachedStatement("SELECT a FROM t WHERE a >= ?1");
  EXPECT_EQ(again, kept);
  // A comparison with NULL is never true, so an empty result proves that the 2 bound earlier was
  // cleared; a kept binding would return a row.
  ASSERT_TRUE(again->execute());  // NULL bound: no row
  EXPECT_EQ(again->columnCount(), 0);
  c.releaseStatement(again);

  // A failed step is rewound too, and the next use works.
  CDBStatement* insert = c.cachedStatement("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(
      run(c, "CREATE TRIGGER refuse BEFORE INSERT ON t WHEN NEW.a = 9 BEGIN SELECT RAISE(ABORT, 'no'); END"));
  // 9 is the one value the trigger refuses, so the step fails although the statement itself is
  // valid; the 3 bound later goes through.
  ASSERT_TRUE(insert->bindInt64(1, 9));
  CaptureStdout();
  EXPECT_FALSE(insert->execute());
  GetCapturedStdout();
  c.releaseStatement(insert);
  insert = c.cachedStatement("INSERT INTO t VALUES (?1)");
  ASSERT_TRUE(insert->bindInt64(1, 3));
  EXPECT_TRUE(insert->execute());
  c.releaseStatement(insert);

  // A text that does not prepare is not kept.
  CaptureStdout();
  CDBStatement* bad = c.cachedStatement("SELECT nosuch FROM t");
  GetCapturedStdout();
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(bad->isCached());
  c.releaseStatement(bad);
  // Only the parameterised SELECT and INSERT count; the duplicate made while the first was held
  // and the text that failed to prepare are not in the cache.
  EXPECT_EQ(c.cachedStatementCount(), 2);

  // Clearing the cache while one is held: the held one is finalised on its release.
  CDBStatement* held = c.cachedStatement("SELECT a FROM t WHERE a >= ?1");
  c.clearStatementCache();
  EXPECT_EQ(c.cachedStatementCount(), 0);
  // The held statement leaves the cache at once but stays allocated until its user releases it.
  EXPECT_FALSE(held->isCached());
  EXPECT_TRUE(c.releaseStatement(held));
  EXPECT_EQ(held, nullptr);
}

TEST_F(DbLayer, EveryConnectionKeepsItsOwnCache) {
  CDBConnectionPool& pool = CDBConnectionPool::instance();
  ASSERT_TRUE(pool.open(dbPath));
  QSharedPointer<CDBConnection> a = pool.acquire();
  QSharedPointer<CDBConnection> b = pool.acquire();
  CDBConnection second(QString::fromStdString(root.path("/tmp/BaselineDB.pdb")));
  ASSERT_TRUE(second.open());
  CDBStatement* sa = a->cachedStatement("SELECT 1");
  CDBStatement* sb = b->cachedStatement("SELECT 1");
  CDBStatement* s2 = second.cachedStatement("SELECT 1");
  // Prepared statements belong to one SQLite connection, so the same text must give separate
  // objects.
  EXPECT_NE(sa, sb);
  EXPECT_NE(sa, s2);
  // A statement goes back only to the connection it came from.
  EXPECT_FALSE(b->releaseStatement(sa));
  // The refused release left sa intact, and its owner now takes it back into its cache.
  EXPECT_TRUE(a->releaseStatement(sa));
  EXPECT_TRUE(b->releaseStatement(sb));
  EXPECT_TRUE(second.releaseStatement(s2));
  EXPECT_EQ(a->cachedStatementCount(), 1);
  EXPECT_EQ(second.cachedStatementCount(), 1);
  pool.release(a, false);
  pool.release(b, false);
}

TEST_F(DbLayer, ReleaseKeepsTheCacheAndFinalisesForgottenStatements) {
  CDBConnectionPool& pool = CDBConnectionPool::instance();
  ASSERT_TRUE(pool.open(dbPath));
  QSharedPointer<CDBConnection> c = pool.acquire();
  CDBStatement* cached = c->cachedStatement("SELECT 1");
  ASSERT_TRUE(cached->execute());
  CDBStatement* const kept = cached;
  c->releaseStatement(cached);
  CDBStatement* forgotten = c->createStatement("SELECT 2");
  ASSERT_TRUE(forgotten->execute());
  // Still held when the connection goes back to the pool, unlike the released SELECT 1, so the two
  // show both treatments of a cached statement.
  CDBStatement* held = c->cachedStatement("SELECT 3");
  ASSERT_TRUE(held->execute());
  pool.release(c, false);
  QSharedPointer<CDBConnection> again = pool.acquire();
  ASSERT_EQ(again, c);
  // The forgotten statement is gone, the held one left the cache, rewound; the rest stays.
  int statements = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(again->handle(), nullptr); s;
       s = sqlite3_next_stmt(again->handle(), s)) {
    EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);
    EXPECT_STRNE(sqlite3_sql(s), "SELECT 2");
    ++statements;
  }
  CDBStatement* reused = again->cachedStatement("SELECT 1");
  EXPECT_EQ(reused, kept);
  again->releaseStatement(reused);
  EXPECT_FALSE(held->isCached());
  // The object outlived the pool's release, so the old pointer can still be used to free it.
  EXPECT_TRUE(again->releaseStatement(held));
  EXPECT_EQ(statements, 3);  // SELECT 1, SELECT 3 and the shrink pragma
  pool.release(again, false);
}

TEST_F(DbLayer, BackupCopiesTheDatabase) {
  CDBConnection c(dbPath);
  ASSERT_TRUE(c.open());
  ASSERT_TRUE(run(c, "CREATE TABLE t (a INTEGER)"));
  ASSERT_TRUE(run(c, "INSERT INTO t VALUES (42)"));
  const QString copy = QString::fromStdString(root.path("/tmp/copy.pdb"));
  EXPECT_EQ(c.backup(""), SQLITE_ERROR);
  // Owner-only like the database, whatever the umask, and also over an earlier copy of a
  // wider mode.
  const mode_t old = ::umask(0);
  // The result is stored first so that the umask is restored before anything is checked.
  const int made = c.backup(copy);
  ::umask(old);
  EXPECT_EQ(made, SQLITE_OK);
  EXPECT_EQ(fileMode(copy.toStdString()), 0600);
  ::chmod(copy.toStdString().c_str(), 0644);
  EXPECT_EQ(c.backup(copy), SQLITE_OK);
  EXPECT_EQ(fileMode(copy.toStdString()), 0600);
  // Opening the copy as a database and reading 42 from it shows that the content arrived, not just
  // a file.
  CDBConnection r(copy);
  ASSERT_TRUE(r.open());
  CDBStatement* s = r.createStatement("SELECT a FROM t");
  ASSERT_TRUE(s->execute());
  bool ok = false;
  EXPECT_EQ(s->columnInt(0, ok), 42);
  r.releaseStatement(s);
}

TEST_F(DbLayer, CloseAndStatistics) {
  CDBConnection c(dbPath);
  CaptureStdout();
  c.printDatabaseStatistics();
  EXPECT_EQ(GetCapturedStdout(), "Database not yet initialized");
  // Closing a connection that was never opened counts as success, so callers need no check before
  // it.
  EXPECT_TRUE(c.close());
  ASSERT_TRUE(c.open());
  CaptureStdout();
  c.printDatabaseStatistics();
  c.printMemoryStatistics();
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Database usage statistics for file "), std::string::npos);
  EXPECT_NE(out.find("Cache write :: pCurrent="), std::string::npos);
  EXPECT_NE(out.find("Malloc count :: pCurrent="), std::string::npos);
  // Left unreleased on purpose: SQLite cannot fully close a connection while a statement is open,
  // so close has to finalise it first.
  c.createStatement("SELECT 1");  // registered statements are finalized by close
  EXPECT_TRUE(c.close());
  EXPECT_FALSE(c.isOpen());
  EXPECT_TRUE(c.open());  // a closed connection can open again
}

}  // namespace
