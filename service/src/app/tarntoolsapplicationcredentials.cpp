// The controller credentials an on-demand command carries: taken out of its parameters,
// completed at the console, handed to the adapter for the run and, for SET, stored once a
// fresh login with them succeeded.
#include <QFileInfo>

#include "command.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "sametext.h"
#include "tarntoolsapplication.h"

namespace {

// The parameter's value when it can be read, else nothing.
bool readParameterValue(const HSharedPtr& parameter, QString& value) {
  bool ok = false;
  const QString text = parameter->getString(QStringLiteral("parameter_value"), ok);
  if (ok) value = text;
  return ok;
}

// The private-key path, asked for a certificate file that exists, and its password, asked
// for a key file that exists.
void readMiraKeyDetails(const QString& certificatePath, QString& privateKeyPath, QString& keyPassword) {
  if (!QFileInfo::exists(certificatePath)) return;
  privateKeyPath = CGlobal::readConsoleLine(QStringLiteral("Enter private key path :"), true).trimmed();
  if (!QFileInfo::exists(privateKeyPath)) return;
  const QString answer =
      CGlobal::readConsoleLine(QStringLiteral("Does private key has an associated password(yes/no) :"), true)
          .trimmed();
  if (answer.contains(QLatin1String("yes"), Qt::CaseInsensitive))
    keyPassword = CGlobal::readPassword(QStringLiteral("Enter private key password :")).trimmed();
}

}  // namespace

void CTARNTOOLSApplication::handleMIRACredentials(CommandId commandId, const HSharedPtr& /*commandRecord*/,
                                                  HIntentList& parameters) {
  QUILL_LOG(CLogger::Info, QStringLiteral("In handleMIRACredentials()"), 0);
  QString userName;
  QString password;
  for (int i = 0; i < parameters.size();) {
    const HSharedPtr& parameter = parameters.at(i);
    bool ok = false;
    const QString name = parameter ? parameter->getString(QStringLiteral("parameter_name"), ok) : QString();
    if (SameText(name, "MIRAUSERNAME")) {
      readParameterValue(parameter, userName);
    } else if (SameText(name, "MIRAPASSWORD")) {
      readParameterValue(parameter, password);
    } else if (SameText(name, "MIRACERTIFICATE")) {
      QString certificatePath;
      if (!readParameterValue(parameter, certificatePath)) {
        ++i;
        continue;
      }
      QString privateKeyPath;
      QString keyPassword;
      readMiraKeyDetails(certificatePath, privateKeyPath, keyPassword);
      m_adapter.setMiraCertificate(certificatePath, privateKeyPath, keyPassword);
    } else {
      ++i;
      continue;
    }
    // No executor ever sees a controller credential.
    parameters.removeAt(i);
  }

  if (userName.isEmpty()) {
    m_adapter.refreshMiraCredentials();
    return;
  }
  if (password.isEmpty())
    password = CGlobal::readPassword(QStringLiteral("Provide Mira password for Mira username: ")).trimmed();
  m_adapter.setMiraCredentials(userName, password);
  if (commandId != CommandId::kSet) return;

  // Only credentials a fresh login accepted are stored; what was stored before stays
  // otherwise.
  QString message;
  if (m_adapter.testMiraLogin(userName, password) != 0)
    message = QStringLiteral("Mira cannot be accessed with the username and password supplied.");
  else if (m_adapter.saveMiraCredentials(userName, password) == 0)
    message = QStringLiteral(
        "Successfully saved Mira credentials. Use the command quill -clearmiracreds to clear stored Mira "
        "credentials.");
  else
    message = QStringLiteral("Error while saving credentials to database.");
  CGlobal::printToConsole(message, true);
  QUILL_LOG(CLogger::Info, message, 0);
}
