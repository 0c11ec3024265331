// The addcertificate command: the controller's version gate, the certificate file from
// the command line, the key path and its password from the console, and a store that
// happens only after a login with exactly these values succeeded.
#include "addcertificatecommandexecutor.h"

#include <QFileInfo>

#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "support/memory.h"

namespace {

// Single precision on both sides: a controller reporting 2.10 reads as exactly this.
constexpr float kMinimumFirmware = 2.10f;

}  // namespace

CAddCertificateCommandExecutor::CAddCertificateCommandExecutor(bool runByService, bool silent,
                                                               CRISInterface* risInterface,
                                                               CRISAdapter* adapter,
                                                               const QList<HSharedPtr>& parameters)
    : CCommandExecutor(runByService, silent, risInterface), m_adapter(adapter), m_parameters(parameters) {}

CAddCertificateCommandExecutor::~CAddCertificateCommandExecutor() {
  tarnsrv::WipeMemory(m_privateKeyPassword.data(),
                      static_cast<size_t>(m_privateKeyPassword.size()) * sizeof(QChar));
}

bool CAddCertificateCommandExecutor::isCommandAllowed() {
  int generation = 0;
  float version = 0;
  if (m_adapter->getMiraFirmwareVersion(generation, version) != ResultCode::kSuccess) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Failed to get Mira version"), 0);
    return false;
  }
  LogInfo(QStringLiteral("Mira version is %1, %2").arg(generation).arg(static_cast<double>(version)));
  if (generation > 4 && version >= kMinimumFirmware) return true;
  displayMessage(
      QStringLiteral(
          "Adding certificates is supported only for Mira 5 with version greater than or equal to 2.10"),
      true, true, 0, 7);
  return false;
}

int CAddCertificateCommandExecutor::execute() {
  if (!isCommandAllowed()) return ResultCode::kNotAllowedInDeployState;

  if (!m_parameters.isEmpty() && m_parameters.first()) {
    bool ok = false;
    const HSharedPtr& first = m_parameters.first();
    if (first->getString(QStringLiteral("parameter_name"), ok) == QLatin1String("FILENAME") && ok)
      m_certificatePath = first->getString(QStringLiteral("parameter_value"), ok);
  }
  const QString missing = QStringLiteral("The file %1 is not present in the provided location");
  if (m_certificatePath.isEmpty() || !QFileInfo(m_certificatePath).isFile()) {
    displayMessage(missing.arg(m_certificatePath), true, true, 1, 0);
    return ResultCode::kFailure;
  }

  m_privateKeyPath = CGlobal::readConsoleLine(QStringLiteral("Enter private key path :"), true).trimmed();
  if (m_privateKeyPath.isEmpty() || !QFileInfo(m_privateKeyPath).isFile()) {
    displayMessage(missing.arg(m_privateKeyPath), true, true, 1, 0);
    return ResultCode::kFailure;
  }
  const QString answer =
      CGlobal::readConsoleLine(QStringLiteral("Does private key has an associated password(yes/no) :"), true)
          .trimmed();
  if (answer.contains(QLatin1String("yes"), Qt::CaseInsensitive))
    m_privateKeyPassword = CGlobal::readPassword(QStringLiteral("Enter private key password :")).trimmed();

  return addCertificate();
}

int CAddCertificateCommandExecutor::addCertificate() {
  LogInfo(QStringLiteral("Adding the certificate"));
  QString outcome;
  int result = ResultCode::kFailure;
  // A login of its own with exactly these values: the client keeps what it had until the
  // certificate is proven and stored, so a refused one leaves the earlier credentials in force.
  if (m_adapter->testMiraCertificateLogin(m_certificatePath, m_privateKeyPath, m_privateKeyPassword) != 0) {
    outcome = QStringLiteral(
        "Mira connection was unsuccessful. Try again or verify Mira is in CAC mode and that this certificate "
        "has "
        "been imported");
  } else if (m_adapter->saveMiraCertificate(m_certificatePath, m_privateKeyPath, m_privateKeyPassword) == 0) {
    outcome = QStringLiteral(
        "Successfully connected to Mira. Use the command quill -clearcertificate to clear stored Mira "
        "certificate.");
    result = ResultCode::kSuccess;
  } else {
    outcome = QStringLiteral("Error while saving certificate to database.");
  }
  CGlobal::printToConsole(outcome, true);
  LogInfo(outcome);
  return result;
}
