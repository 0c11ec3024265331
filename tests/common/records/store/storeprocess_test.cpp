// Several processes on one database file: two start-ups racing on a fresh file, and a
// process killed in the middle of its saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <random>

#include "dbconnectionpool.h"
#include "global.h"
#include "storetestsupport.h"

namespace storetest {
namespace {

// Waits for a child process for at most timeoutMs; its exit status, or -1 on timeout.
int waitFor(pid_t pid, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  int status = 0;
  // Polling every 10 ms instead of blocking in waitpid keeps a hung child from hanging the test.
  while (timer.elapsed() < timeoutMs) {
    // 128 marks a child ended by a signal, so a caller that expects 0 fails on it too.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // Without this blocking wait the killed child would stay behind as a zombie.
  waitpid(pid, &status, 0);
  return -1;
}

std::string integrity(const std::string& file) {
  sqlite3* db = nullptr;
  std::string result;
  // Without SQLITE_OPEN_CREATE a missing file gives an empty result, not a new empty database that
  // would pass as "ok".
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  // Stands outside the if because a failed open usually leaves a handle that must be closed too;
  // closing a null one does nothing.
  sqlite3_close(db);
  return result;
}

class StoreProcesses : public StoreTest {};

TEST_F(StoreProcesses, TwoStartUpsOnAFreshFile) {
  // No connection may be open across fork.
  CDBConnectionPool::instance().reset();
  pid_t children[2];
  for (pid_t& pid : children) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int result = CGlobal::startDatabase();
      fflush(stdout);  // _exit would drop what the store printed
      // The forked child must not return into the test runner, and _exit skips the exit handlers
      // and static destructors it inherited.
      _exit(result == 0 ? 0 : 1);
    }
  }
  // The waiting starts only after both forks, so the two start-ups can overlap.
  for (pid_t pid : children) EXPECT_EQ(waitFor(pid, 10000), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = \"CStoreParent\";"), "1\n");
  EXPECT_EQ(integrity(dbFile), "ok");
}

// One generation of the saved tree: every value of it carries the number.
void setGeneration(const HSharedPtr& parent, int n) {
  const QString g = QString("gen%1").arg(n);
  parent->setString("name", g);
  parent->setLongLong("count", qlonglong(n));
  parent->setStringList("tags", {g, g});
  bool ok = false;
  parent->getHIntent("child", ok)->setString("label", g);
  for (const HSharedPtr& c : parent->getHIntentList("children", ok)) {
    c->setString("label", g);
    c->setDouble("weight", n);
  }
}

TEST_F(StoreProcesses, KilledDuringSavesLeavesOldOrNewRecord) {
  startDatabase();
  HSharedPtr parent = MakeParent("gen0", 3);
  // setGeneration leaves this flag alone, so findOne can look the record up by it in every round.
  parent->setBool("enabled", true);
  setGeneration(parent, 0);
  ASSERT_GT(parent->insert(-1, ""), 0);
  CDBConnectionPool::instance().reset();

  std::mt19937 random(12345);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The exit codes tell a failed start-up (2), a missing record (3) and a failed save (4)
      // apart in the message below.
      if (CGlobal::startDatabase() != 0) _exit(2);
      bool ok = false;
      HSharedPtr stored = CHIntent::findOne("CStoreParent", ok, "enabled", "TRUE");
      if (!stored) _exit(3);
      // Numbering restarts at 1 in each round, so the stored generation may go down from one round
      // to the next.
      for (int n = 1;; ++n) {
        setGeneration(stored, n);
        if (stored->update(true) == 0) _exit(4);
      }
    }
    // Waits from 20 ms to just under 220 ms, so the kill falls at varying points; the fixed seed
    // repeats the same delays on each run.
    usleep(20000 + random() % 200000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that exited by itself was not interrupted, so the round would prove nothing about a
    // killed save.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself: " << WEXITSTATUS(status);

    EXPECT_EQ(integrity(dbFile), "ok");
    startDatabase();
    bool ok = false;
    HSharedPtr back = CHIntent::findOne("CStoreParent", ok, "enabled", "TRUE");
    ASSERT_TRUE(back);
    // The stored count decides which generation to expect: any n will do, but all other values
    // must carry the same one, as a mix would mean a half-written save.
    const qlonglong n = back->getLongLong("count", ok);
    const QString g = QString("gen%1").arg(n);
    EXPECT_EQ(back->getString("name", ok), g);
    EXPECT_EQ(back->getStringList("tags", ok), QStringList({g, g}));
    EXPECT_EQ(back->getHIntent("child", ok)->getString("label", ok), g);
    ASSERT_EQ(back->listSize("children"), 3);
    for (const HSharedPtr& c : back->getHIntentList("children", ok)) {
      EXPECT_EQ(c->getString("label", ok), g);
      EXPECT_EQ(c->getDouble("weight", ok), double(n));
    }
    // One single child and three list members make 4; the numbers must not grow, however many
    // saves were made or cut short.
    EXPECT_EQ(rows("CStoreChild"), 4);
    EXPECT_EQ(rows("CStoreParent_polymorphic"), 4);
    // Closes the connections opened for these checks before the next round forks.
    CDBConnectionPool::instance().reset();
  }
}

}  // namespace
}  // namespace storetest
