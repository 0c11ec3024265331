// The stand-in of CClearStagingDirectoryCommandExecutor.
#include "clearstagingdirectorycommandexecutor.h"

CClearStagingDirectoryCommandExecutor::CClearStagingDirectoryCommandExecutor(bool runByService, bool silent,
                                                                             CRISInterface* risInterface,
                                                                             bool asStep, bool queuedMode)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The clear-staging command")) {
  // The base constructor takes the run flags, the interface and the command's label. The step and
  // queued-mode flags reach it only through these notes, and nothing in this class branches on
  // them.
  notePart(QStringLiteral("interface"), risInterface);
  note(QStringLiteral("as a step"), asStep);
  note(QStringLiteral("queued mode"), queuedMode);
}

CClearStagingDirectoryCommandExecutor::~CClearStagingDirectoryCommandExecutor() = default;
