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
  // signal, or 127 when it did not start. A stop of the service lets a call run to its
  // end, which then answers as ever: a software change cut short may leave the host
  // changed without its answer. It is ended when endNow, the caller's own limit, answers
  // true, or when the stop is asked for again (then 128 + SIGTERM and cutByStop set; a
  // call is not started at all once it was).
  static int runToFile(Call call, const QStringList& arguments, const QString& outputFile, bool append,
                       const std::function<bool()>& endNow = nullptr, bool* cutByStop = nullptr);
  // Output and errors captured; false when it did not start or finish in time.
  static bool runCaptured(Call call, const QString& workingDirectory, const QStringList& arguments,
                          QByteArray& output, QByteArray& error, qint32& exitCode);
};
