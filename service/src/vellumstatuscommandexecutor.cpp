// The stand-in of CVellumStatusCommandExecutor.
#include "vellumstatuscommandexecutor.h"

CVellumStatusCommandExecutor::CVellumStatusCommandExecutor(bool runByService, bool silent,
                                                           CRISInterface* risInterface, bool kestrelMode,
                                                           bool serverSettingsRequested,
                                                           CRISAdapter* risAdapter)
    : CStandInCommandExecutor(runByService, silent, risInterface,
                              QStringLiteral("The status command of the controller-managed mode")) {
  notePart(QStringLiteral("interface"), risInterface);
  note(QStringLiteral("KESTREL mode"), kestrelMode);
  note(QStringLiteral("server settings requested"), serverSettingsRequested);
  notePart(QStringLiteral("adapter"), risAdapter);
}

CVellumStatusCommandExecutor::~CVellumStatusCommandExecutor() = default;
