// The stand-in of CClearMIRACredsCommandExecutor.
#include "clearmiracredscommandexecutor.h"

CClearMIRACredsCommandExecutor::CClearMIRACredsCommandExecutor(bool runByService, bool silent,
                                                               CRISInterface* risInterface,
                                                               CRISAdapter* risAdapter)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The clear-credentials command")) {
  // The base constructor is not given the adapter, so this pair of notes is the only place where
  // it is recorded; the interface is handed over both ways.
  notePart(QStringLiteral("interface"), risInterface);
  notePart(QStringLiteral("adapter"), risAdapter);
}

CClearMIRACredsCommandExecutor::~CClearMIRACredsCommandExecutor() = default;
