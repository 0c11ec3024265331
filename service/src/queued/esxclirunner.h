// CEsxcliRunner: the one way the queued updates run esxcli: an argument vector (no
// shell), the command text the callers log, and each kind of call's time-out, here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class CEsxcliRunner {
 public:
  // kSoftwareChange: installs, removals and the bundle's validation; kQuery: reads of a
  // bundle; kReboot: the reboot and its maintenance-mode question.
  enum class Call { kSoftwareChange, kQuery, kReboot };

  // Milliseconds; -1 for none.
  static int timeoutMs(Call call);
  // "esxcli" and the words joined by blanks.
  static QString commandText(const QStringList& arguments);
  // Both channels into the file (written over, or appended): the exit status, 128 + the
  // signal, or 127 when it did not start. A call without a time-out still ends when a
  // stop of the service was requested 30 s before (on the process clock; then 128 +
  // SIGTERM), or when endNow, the caller's own limit, answers true.
  static int runToFile(Call call, const QStringList& arguments, const QString& outputFile, bool append,
                       const std::function<bool()>& endNow = nullptr);
  // Output and errors captured; false when it did not start or finish in time.
  static bool runCaptured(Call call, const QString& workingDirectory, const QStringList& arguments,
                          QByteArray& output, QByteArray& error, qint32& exitCode);
};
