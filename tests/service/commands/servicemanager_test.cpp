// The service manager in a test host root: the status codes from the start-up script
// and the pid file, the detached start of the installed program, the stop signal and
// whom it may reach, and the removal of the start-up scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "logcapture.h"
#include "tarntoolslinuxservicemanager.h"
#include "testhostroot.h"

namespace {

const char kProgram[] = "/opt/quill/bin/quill";
const char kBinScript[] = "/opt/quill/bin/quilld.sh";
const char kInitScript[] = "/etc/init.d/quilld.sh";
const char kSystemdScript[] = "/usr/lib/systemd/scripts/quilld.sh";
const char kUnitFile[] = "/usr/lib/systemd/system/quill.service";
const char kPidFile[] = "/var/run/quilld.pid";
const char* const kRunLevelLinks[] = {"/etc/rc.d/rc3.d/S99quilld", "/etc/rc.d/rc5.d/S99quilld",
                                      "/etc/rc.d/rc6.d/K15quilld"};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The manager of a host that starts its services through systemd.
class SystemdServiceManager : public CTarnToolsLinuxServiceManager {
 public:
  SystemdServiceManager() : CTarnToolsLinuxServiceManager(nullptr) {}
  bool usesSystemd() override { return true; }
  using CTarnToolsLinuxServiceManager::isSystemdHost;
};

// A program that waits to be ended, and reports how it ended.
class Sleeper {
 public:
  // Runs `sleep` from the given path (copied there first when it is not the host's own).
  explicit Sleeper(const std::string& path = std::string()) {
    QString program = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    if (!path.empty()) {
      QFile::remove(QString::fromStdString(path));
      QFile::copy(program, QString::fromStdString(path));
      ::chmod(path.c_str(), 0755);
      program = QString::fromStdString(path);
    }
    process_.start(program, {QStringLiteral("60")});
    process_.waitForStarted(30000);
  }
  ~Sleeper() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(30000);
    }
  }
  qint64 pid() const { return process_.processId(); }
  bool running() { return !process_.waitForFinished(200) && process_.state() == QProcess::Running; }
  // The signal that ended it, or 0 while it runs or after a normal exit.
  int endingSignal() {
    process_.waitForFinished(30000);
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::CrashExit
               ? process_.exitCode()
               : 0;
  }

 private:
  QProcess process_;
};

class ServiceManager : public ::testing::Test {
 protected:
  void write(const char* fixedPath, const std::string& content = std::string()) const {
    root_.writeFile(fixedPath, content);
  }
  bool exists(const char* fixedPath) const {
    struct stat info;
    return ::lstat(root_.path(fixedPath).c_str(), &info) == 0;
  }
  void remove(const char* fixedPath) const { ::unlink(root_.path(fixedPath).c_str()); }
  // A program at the product's place that ends at once.
  void installQuickProgram() const { root_.writeFile(kProgram, "#!/bin/sh\nexit 0\n", 0755); }
  std::string logText() const { return log_.text().toStdString(); }
  bool logged(const char* text) const { return log_.contains(QString::fromLatin1(text)); }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  quilltest::LogCapture log_;
  CTarnToolsLinuxServiceManager manager_{nullptr};
};

TEST_F(ServiceManager, StatusFollowsTheScriptAndThePidFile) {
  struct Case {
    const char* name;
    bool script;
    bool pidFile;
    int status;
  };
  const Case cases[] = {
      {"nothing installed", false, false, 10},
      {"no script, a pid file", false, true, 10},
      {"script, no pid file", true, false, 9},
      {"script and pid file", true, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remove(kBinScript);
    remove(kPidFile);
    if (c.script) write(kBinScript, "#!/bin/sh\n");
    if (c.pidFile) write(kPidFile, "4242\n");
    CTarnToolsLinuxServiceManager fresh(nullptr);
    EXPECT_EQ(fresh.getServiceStatus(), c.status);
  }
  // Without systemd the systemd script does not count.
  remove(kBinScript);
  write(kSystemdScript, "#!/bin/sh\n");
  EXPECT_EQ(manager_.getServiceStatus(), 10);
  EXPECT_FALSE(logged("request pending"));
}

TEST_F(ServiceManager, AStartShowsAsPendingOnlyToTheObjectThatMadeIt) {
  write(kBinScript, "#!/bin/sh\n");
  installQuickProgram();
  ASSERT_EQ(manager_.startService(), 0);
  EXPECT_EQ(manager_.getServiceStatus(), 12);
  EXPECT_TRUE(logged("Quill Start service request pending"));
  EXPECT_EQ(CTarnToolsLinuxServiceManager(nullptr).getServiceStatus(), 9);
  // Once the service has written its pid file it runs.
  write(kPidFile, "4242\n");
  EXPECT_EQ(manager_.getServiceStatus(), 8);
}

TEST_F(ServiceManager, AStartThatFailsIsReportedAndNotPending) {
  write(kBinScript, "#!/bin/sh\n");
  EXPECT_EQ(manager_.startService(), 1);  // no program installed
  const std::string text = logText();
  EXPECT_TRUE(Holds(text, "Start Quill service using command = [quill /svc]")) << text;
  EXPECT_TRUE(Holds(text, "Starting Quill service failed")) << text;
  EXPECT_FALSE(Holds(text, "Succeeded"));
  EXPECT_EQ(manager_.getServiceStatus(), 9);
}

// The built program, started detached from the product's place, runs the service role.
TEST_F(ServiceManager, TheServiceStartsDetachedFromTheInstalledProgram) {
  const std::string bin = root_.path(kProgram);
  ASSERT_TRUE(QFile::copy(QUILL_PROGRAM, QString::fromStdString(bin)));
  ::chmod(bin.c_str(), 0755);
  // The host's libcrypto where the program looks for it under the root.
  const std::string libdir = root_.path(QUILL_TEST_MULTIARCH_LIBDIR);
  QDir().mkpath(QString::fromStdString(libdir));
  ::symlink(QUILL_TEST_MULTIARCH_LIBDIR "/libcrypto.so.3", (libdir + "/libcrypto.so.3").c_str());

  ASSERT_EQ(manager_.startService(), 0);
  EXPECT_TRUE(logged("Starting Quill service Succeeded"));
  const QDir tmp(QString::fromStdString(root_.path("/opt/quill/tmp")));
  std::string serviceLog;
  for (int i = 0; i < 600 && !Holds(serviceLog, "Arguments=/svc"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    serviceLog.clear();
    for (const QString& name : tmp.entryList({"quillservice_*.log"}, QDir::Files)) {
      QFile f(tmp.filePath(name));
      if (f.open(QIODevice::ReadOnly)) serviceLog += f.readAll().toStdString();
    }
  }
  EXPECT_TRUE(Holds(serviceLog, "Arguments=/svc")) << serviceLog;
  // A service that runs on is asked to stop, so it does not outlive the host root.
  for (int i = 0; i < 100 && exists(kPidFile); ++i) {
    CTarnToolsLinuxServiceManager(nullptr).stopService();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST_F(ServiceManager, StopSignalsTheRunningServiceAndShowsAsPending) {
  write(kBinScript, "#!/bin/sh\n");
  Sleeper service(root_.path(kProgram));
  ASSERT_TRUE(service.running());
  write(kPidFile, std::to_string(service.pid()) + "\n");
  EXPECT_EQ(manager_.getServiceStatus(), 8);

  EXPECT_EQ(manager_.stopService(), 0);
  EXPECT_EQ(service.endingSignal(), SIGUSR1);
  EXPECT_EQ(manager_.getServiceStatus(), 13);
  EXPECT_TRUE(logged("Quill Stop service request pending"));
  EXPECT_EQ(CTarnToolsLinuxServiceManager(nullptr).getServiceStatus(), 8);
  // The service removes its pid file as it ends.
  remove(kPidFile);
  EXPECT_EQ(manager_.getServiceStatus(), 9);
}

// A service whose program was replaced while it ran (a self-update) still gets the stop.
TEST_F(ServiceManager, StopReachesAServiceWhoseProgramWasReplaced) {
  Sleeper service(root_.path(kProgram));
  ASSERT_TRUE(service.running());
  remove(kProgram);  // the update puts a new file at the same place
  installQuickProgram();
  write(kPidFile, std::to_string(service.pid()));
  EXPECT_EQ(manager_.stopService(), 0);
  EXPECT_EQ(service.endingSignal(), SIGUSR1);
}

// Only a live process of the product's program receives the signal; every other pid
// file is a failure and signals nothing.
TEST_F(ServiceManager, StopSignalsNothingButTheService) {
  write(kBinScript, "#!/bin/sh\n");
  Sleeper service(root_.path(kProgram));  // a service that must not be reached by mistake
  Sleeper foreign;                        // the host's own sleep: not the product
  ASSERT_TRUE(service.running());
  ASSERT_TRUE(foreign.running());
  qint64 endedPid = 0;
  {
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ended.waitForFinished(30000);
    endedPid = ended.processId() > 0 ? ended.processId() : 999999;
  }
  struct Case {
    const char* name;
    std::string content;
    const char* logged;  // a line the failure logs, or null
  };
  const std::vector<Case> cases = {
      {"empty", "", nullptr},
      {"text", "quill\n", nullptr},
      {"number then text", std::to_string(service.pid()) + "x\n", nullptr},
      {"zero", "0\n", nullptr},
      {"negative", "-1\n", nullptr},
      {"too large", "99999999999\n", nullptr},
      {"a process that ended", std::to_string(endedPid) + "\n",
       "Stopping Quill service failed with status = -1"},
      {"a live process that is not the service", std::to_string(foreign.pid()) + "\n",
       "is not the Quill service"},
      {"this test itself", std::to_string(::getpid()) + "\n", "is not the Quill service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(kPidFile, c.content);
    CTarnToolsLinuxServiceManager manager(nullptr);
    EXPECT_EQ(manager.stopService(), 1);
    EXPECT_EQ(manager.getServiceStatus(), 8);  // no stop pending
    if (c.logged) {
      EXPECT_TRUE(logged(c.logged)) << logText();
    }
  }
  EXPECT_TRUE(service.running());
  EXPECT_TRUE(foreign.running());

  // No pid file, and one that cannot be read.
  remove(kPidFile);
  EXPECT_EQ(manager_.stopService(), 1);
  QDir().mkpath(QString::fromStdString(root_.path(kPidFile)));
  EXPECT_EQ(manager_.stopService(), 1);
  EXPECT_TRUE(logged("cannot be read"));
  EXPECT_TRUE(service.running());
}

TEST_F(ServiceManager, RemovalTakesTheInitScriptAndItsRunLevelLinks) {
  write(kInitScript, "#!/bin/sh\n");
  for (const char* link : kRunLevelLinks) {
    quilltest::MakeDirs(root_.path(link).substr(0, root_.path(link).rfind('/')));
    ASSERT_EQ(::symlink("../../init.d/quilld.sh", root_.path(link).c_str()), 0);
  }
  write(kUnitFile);  // not this host's kind of start-up: left alone
  EXPECT_EQ(manager_.removeService(), 0);
  EXPECT_FALSE(exists(kInitScript));
  for (const char* link : kRunLevelLinks) EXPECT_FALSE(exists(link)) << link;
  EXPECT_TRUE(exists(kUnitFile));
  EXPECT_TRUE(host_.callsOf("systemctl").empty());
}

TEST_F(ServiceManager, RemovalWithoutTheInitScriptDoesNothing) {
  write(kRunLevelLinks[0]);
  EXPECT_EQ(manager_.removeService(), 0);
  EXPECT_TRUE(exists(kRunLevelLinks[0]));
}

TEST_F(ServiceManager, AnInitScriptThatStaysIsAFailure) {
  write(kRunLevelLinks[2]);
  QDir().mkpath(QString::fromStdString(root_.path(kInitScript) + "/held"));  // unlink cannot take it
  EXPECT_EQ(manager_.removeService(), 1);
  EXPECT_TRUE(logged("Quill Failed to delete quilld"));
  EXPECT_FALSE(exists(kRunLevelLinks[2]));
}

TEST_F(ServiceManager, SystemdHostsUseTheSystemdScriptAndUnit) {
  SystemdServiceManager manager;
  write(kBinScript, "#!/bin/sh\n");
  EXPECT_EQ(manager.getServiceStatus(), 10);
  write(kSystemdScript, "#!/bin/sh\n");
  EXPECT_EQ(manager.getServiceStatus(), 9);

  write(kUnitFile);
  write(kInitScript, "#!/bin/sh\n");
  EXPECT_EQ(manager.removeService(), 0);
  EXPECT_FALSE(exists(kSystemdScript));
  EXPECT_FALSE(exists(kUnitFile));
  EXPECT_TRUE(exists(kInitScript));
  const std::vector<quilltest::FakeHost::Call> expected = {{"systemctl", "disable", root_.path(kUnitFile)}};
  EXPECT_EQ(host_.callsOf("systemctl"), expected);

  // A unit that stays is a failure.
  QDir().mkpath(QString::fromStdString(root_.path(kUnitFile) + "/held"));
  EXPECT_EQ(manager.removeService(), 1);
  EXPECT_TRUE(logged("Quill Failed to delete quilld and quill.service"));
}

TEST_F(ServiceManager, SystemdIsOnlyNamedHostsOfLaterVersions) {
  struct Case {
    const char* name;
    const char* version;
    bool systemd;
  };
  const Case cases[] = {
      {"Red Hat Linux", "7.2", true}, {"Red Hat Linux", "6.9", false}, {"red hat linux", "8", false},
      {"SUSE Linux", "15.1", true},   {"SUSE Linux", "14.9", false},   {"VMware ESXi", "8.0.2", false},
      {"Red Hat Linux", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    EXPECT_EQ(SystemdServiceManager::isSystemdHost(c.name, c.version), c.systemd);
  }
  // This host names itself VMware ESXi whatever the tool prints, or when it fails.
  host_.setVmwareVersionLine("Red Hat Linux 9.1");
  EXPECT_FALSE(manager_.usesSystemd());
  host_.answer("vmware", "", "", 1);
  EXPECT_FALSE(manager_.usesSystemd());
}

TEST_F(ServiceManager, InstallDoesNothing) {
  EXPECT_EQ(manager_.installService(QStringLiteral("/opt/quill/bin/quill")), 0);
  EXPECT_FALSE(exists(kBinScript));
  EXPECT_FALSE(exists(kInitScript));
}

}  // namespace
