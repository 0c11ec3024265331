// The quill program: decides its role (the polling service or one on-demand command),
// prepares the process (environment, logger, application object, OpenSSL, database)
// and maps the outcome to the exit status.
#include <stdlib.h>

#include <QFile>
#include <QString>
#include <exception>
#include <stdexcept>
#include <vector>

#include "auditlog.h"
#include "command.h"
#include "entityregistration.h"
#include "fatallogupload.h"
#include "global.h"
#include "logcollector.h"
#include "logger.h"
#include "migrationsequence.h"
#include "resultcodes.h"
#include "risinterface.h"
#include "tarnorreryadapter.h"
#include "tarntoolsapplication.h"
#ifdef QUILL_TEST_CLOCK_SCALE
#include "scaledclock.h"
#endif

namespace {

constexpr qint64 kUpgradeWaitLimitMs = 1199999;
constexpr int kUpgradeWaitStepMs = 10000;

bool Holds(const QString& text, const char* word) { return CCommand::holdsWord(text, QLatin1String(word)); }

void FlushBlackbox() {
  if (g_pLogger) g_pLogger->flushBlackbox();
}

// How a run ends beyond the log upload a step asked for: one that failed on the way also
// sends the Blackbox records still pending.
enum class Ending { kRelease, kFlushThenRelease };

// Uploads the logs when a step asked for it, sends the pending Blackbox records where the
// run failed on the way and releases the logger; answers the status.
int End(int status, const QString& applicationDirectory, bool kestrel, bool wave10, Ending ending) {
  if (CGlobal::logUploadRequested()) CGlobal::uploadLogsOnFatalError(applicationDirectory, kestrel, wave10);
  if (ending == Ending::kFlushThenRelease) FlushBlackbox();
  CGlobal::releaseGlobalLogger();
  return status;
}

// The role's work once the process is prepared: the installer's wait or migration, the
// service, or one on-demand command; answers the exit status.
int RunRole(CTARNTOOLSApplication& application, const QString& first, bool service) {
  if (Holds(first, "/waitforupgrade")) {
    const qint64 start = CGlobal::monotonicMilliseconds();
    while (CGlobal::monotonicMilliseconds() - start <= kUpgradeWaitLimitMs && CGlobal::isUpgradeInProgress())
      CGlobal::sleepMilliseconds(kUpgradeWaitStepMs);
    return 1;
  }

  if (!service && !Holds(first, "-installer") && !Holds(first, "-migratedb")) {
    QString systemTemp;
    CGlobal::getSystemTempPath(systemTemp);
    if (QFile::exists(systemTemp + QStringLiteral("/installer.lock"))) {
      LogInfo(QStringLiteral("Quill installation is in progress, please retry the command later\n"));
      CGlobal::printToConsole(
          QStringLiteral("Quill installation is in progress, please retry the command later."), true);
      return 1;
    }
  }

  // A command written as one argument may carry a password.
  LogInfo(QStringLiteral("Arguments=%1").arg(CCommand::maskSecrets(first)));

  CMigrationSequence migration;
  if (Holds(first, "-migratedb")) {
    if (migration.migrateDatabase() == 1) LogError(QStringLiteral("Error While migrating database"));
    return 1;
  }
  if (migration.migrateAtStartup() == 1) LogError(QStringLiteral("Error While migrating database"));
  // A database that cannot be used is logged by the start itself; the run goes on
  // and the commands that need the stored credentials report it.
  CGlobal::startDatabase();

  if (service) {
    application.startOnLinuxAsService();
    return 0;  // however the service ended
  }
  try {
    const int result = application.runOnDemandCommand();
    return result == ResultCode::kSuccess || result == ResultCode::kSuccessMessage ? 0 : 1;
  } catch (const std::exception& e) {
    LogError(QStringLiteral("Application error: %1\n").arg(QString::fromUtf8(e.what())));
    CGlobal::printToConsole(QString::fromUtf8(e.what()), true);
    return 1;
  } catch (...) {
    LogError(QStringLiteral("Unknown application error\n"));
    CGlobal::printToConsole(QStringLiteral("Unknown application error"), true);
    return 1;
  }
}

int Run(int argc, char** argv) {
#ifdef QUILL_TEST_CLOCK_SCALE
  // A test build only: the demo and the benchmarks run hours of polling in minutes.
  static CScaledClock scaledClock(CScaledClock::scaleFromEnvironment());
  if (CScaledClock::scaleFromEnvironment() > 0) CGlobal::setClock(&scaledClock);
#endif
  int count = argc == 1 ? 2 : argc;

  CGlobal::detectWave10Server();
  const bool wave10 = CGlobal::isWave10Server();
  if (!wave10) {
    CGlobal::printToConsole(QStringLiteral("Quill is not supported on pre-Wave10(Wave9/Wave8) systems."),
                            true);
    return 1;
  }

  QString first = argc > 1 && argv[1] ? QString::fromUtf8(argv[1]) : QString();
  static char kProgram[] = "quill ";
  static char kService[] = "/svc";
  std::vector<char*> arguments;
  if (first.isEmpty()) {
    first = QString::fromLatin1(kService);
    arguments = {kProgram, kService, nullptr};
    count = 2;
  } else {
    arguments.assign(argv, argv + count);
    arguments.push_back(nullptr);
  }

  ::setenv("LANG", "en_US.utf8", 1);

  const bool service = Holds(first, "/svc");
  CGlobal::setServiceMode(service);
  CGlobal::initGlobalLogger(service ? QStringLiteral("quillservice") : QStringLiteral("quill"));
  CAuditLog::registerWithLogger();
  registerEntityClasses();
  // The utility layer reaches the controller's BLOB store only through this hook, and the
  // log upload reaches the update manager's collector only through that one.
  CFatalLogUpload::setUploader(&CRISInterface::uploadLogsAfterFatalError);
  CLogCollector::install(&CTarnOrreryAdapter::isDebrandedToolStaged, &CTarnOrreryAdapter::gatherlogs);

  bool kestrelOk = false;
  const bool kestrel = qEnvironmentVariable("KESTREL").toInt(&kestrelOk, 10) == 1 && kestrelOk;

  CTARNTOOLSApplication application(count, arguments.data(), kestrel, wave10);
  const QString applicationDirectory = QCoreApplication::applicationDirPath();

  if (CGlobal::loadOpenSSL() != 0) {
    LogError(QStringLiteral("Error While loading OpenSSL library"));
    CGlobal::printToConsole(QStringLiteral("Error While loading OpenSSL library"), true);
    CGlobal::setLogUploadRequested(true);
    return End(1, applicationDirectory, kestrel, wave10, Ending::kFlushThenRelease);
  }

  // The role's early exits come before any step that can ask for the log upload: ending
  // them through End uploads nothing. Only a run that failed on the way flushes.
  int status = 1;
  Ending ending = Ending::kRelease;
  try {
    status = RunRole(application, first, service);
  } catch (const std::runtime_error& e) {
    LogError(QStringLiteral("Caught runtime error: %1").arg(QString::fromUtf8(e.what())));
    ending = Ending::kFlushThenRelease;
  }
  return End(status, applicationDirectory, kestrel, wave10, ending);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
