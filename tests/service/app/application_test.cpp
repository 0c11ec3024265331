// The application object: what it owns and hands on, the argument list, and the role
// entries of this build.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include "fakeclock.h"
#include "global.h"
#include "logcapture.h"
#include "risadapter.h"
#include "tarntoolsapplication.h"
#include "testhostroot.h"
#include "updatemodeprint.h"

namespace {

TEST(Application, OwnsTheControllerAccessAndReportsNoWorkAsFailure) {
  quilltest::TestHostRoot root;
  quilltest::LogCapture log;
  char program[] = "/opt/quill/bin/quill";
  char first[] = "-status";
  char second[] = "caf\xc3\xa9";
  char* argv[] = {program, first, second, nullptr};
  int argc = 3;
  CTARNTOOLSApplication application(argc, argv, true, true);

  EXPECT_EQ(application.argumentList(),
            (QStringList{"/opt/quill/bin/quill", "-status", QString::fromLocal8Bit(second)}));
  EXPECT_EQ(CGlobal::applicationDirectory().absolutePath(), QCoreApplication::applicationDirPath());
  EXPECT_TRUE(application.adapter()->isWave10());
  EXPECT_EQ(application.interface()->adapter(), application.adapter());
  EXPECT_TRUE(application.interface()->isKestrel());
  EXPECT_EQ(application.interface()->getUpdateMode(), UpdateMode::kLegacy);
  // The adapter's lock file lives in the product's temporary directory.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(root.path("/opt/quill/tmp/mirarest.lock"))));

  // A command starts without an earlier command's controller error.
  lastMiraErrorMessageId = QStringLiteral("Base.1.8.ResourceMissingAtURI");
  EXPECT_EQ(application.runOnDemandCommand(), 1);
  EXPECT_TRUE(lastMiraErrorMessageId.isEmpty());
}

// The wait lasts its whole time on the process clock and serves the events that are due.
TEST(Application, WaitWithEventsServesEventsAndLastsItsTime) {
  quilltest::TestHostRoot root;
  char program[] = "/opt/quill/bin/quill";
  char* argv[] = {program, nullptr};
  int argc = 1;
  CTARNTOOLSApplication application(argc, argv, false, false);
  quilltest::FakeClock clock;
  bool served = false;
  QTimer::singleShot(0, [&served] { served = true; });

  const qint64 before = clock.monotonicMilliseconds();
  CTARNTOOLSApplication::msleepWithEvents(20000);
  EXPECT_TRUE(served);
  EXPECT_GE(clock.monotonicMilliseconds() - before, 20000);
  EXPECT_LT(clock.monotonicMilliseconds() - before, 40000);
}

}  // namespace
