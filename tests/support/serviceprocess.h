// The quill program run as the host's service in a test host root: started with "/svc"
// from where the host has it installed, waited for, its service log read back, and
// killed when a test leaves it running.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <functional>
#include <string>

#include "testhostroot.h"

namespace quilltest {

class ServiceProcess {
 public:
  explicit ServiceProcess(const TestHostRoot& root) : root_(root) {}
  ~ServiceProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts /opt/quill/bin/quill /svc; false when it did not start.
  bool start(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString(root_.path("/opt/quill/bin/quill")), {"/svc"});
    return process_.waitForStarted(30000);
  }
  // Waits (up to the time given) for the condition while the program runs; once it
  // has ended, the condition decides at once.
  bool waitFor(const std::function<bool()>& condition, int milliseconds = 120000) {
    for (int waited = 0; waited < milliseconds; waited += kStepMs) {
      if (condition()) return true;
      process_.waitForFinished(kStepMs);
      if (process_.state() == QProcess::NotRunning) return condition();
    }
    return false;
  }
  bool waitForLog(const std::string& text, int milliseconds = 60000) {
    return waitFor([&] { return log().find(text) != std::string::npos; }, milliseconds);
  }
  // The service's log files so far, with the breaks of long records taken out.
  std::string log() const {
    QDir dir(QString::fromStdString(root_.path("/opt/quill/tmp")));
    std::string text;
    for (const QString& name : dir.entryList({"quillservice_*.log"}, QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) text += f.readAll().toStdString();
    }
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
  }

  QProcess& process() { return process_; }

 private:
  static constexpr int kStepMs = 50;
  const TestHostRoot& root_;
  QProcess process_;
};

}  // namespace quilltest
