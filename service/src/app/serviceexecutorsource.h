// Where the service's automatic pass and its hand-overs get their executors: through the
// executor factory in the program; a test installs a source of its own to see what the
// pass asks for and to answer with doubles.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "commandid.h"
#include "hintent.h"

class CCommandExecutor;
class CRISAdapter;
class CRISInterface;

class CServiceExecutorSource {
 public:
  // The factory's flags, in its constructor's order.
  struct Flags {
    bool runByService = false;
    bool kestrel = false;
    bool silent = false;
    bool queuedMode = false;
  };

  CServiceExecutorSource() = default;
  virtual ~CServiceExecutorSource() = default;
  CServiceExecutorSource(const CServiceExecutorSource&) = delete;
  CServiceExecutorSource& operator=(const CServiceExecutorSource&) = delete;

  // The executor for the command id, or null when none is made. The factory's refusal of
  // an id it has no executor for is its exception, passed on.
  virtual QSharedPointer<CCommandExecutor> createExecutor(CRISAdapter* adapter, CRISInterface* risInterface,
                                                          const Flags& flags, CommandId commandId,
                                                          const QList<HSharedPtr>& parameters);
  // Runs the settings-backup exporter on the file name: its result, 1 when none is made.
  virtual int exportSettingsBackup(bool runByService, const QString& fileName, CRISInterface* risInterface);

  // The source in use: the factory's unless a test installed another.
  static CServiceExecutorSource& current();
  // Not owned; it must outlive its use. Null restores the factory's.
  static void install(CServiceExecutorSource* source);
};
