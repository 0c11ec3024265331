// The program's only client of the controller's REST service: one Redfish client over
// the host channel, the provider header on every request that changes data, the
// mapping of library and HTTP statuses to result codes, one new login and one repeat
// when the session is lost, gzip uploads, the BLOB store and component downloads.
#pragma once

#include <QByteArray>
#include <QString>

#include "redfish/client.h"
#include "redfish/headerlist.h"
#include "redfish/response.h"

class CRedfishLib {
 public:
  CRedfishLib(const QString& userName, const QString& password, bool providerFlag,
              const QString& certificatePath, const QString& privateKeyPath, const QString& keyPassword);
  ~CRedfishLib();
  CRedfishLib(const CRedfishLib&) = delete;
  CRedfishLib& operator=(const CRedfishLib&) = delete;

  int login();
  // retried: 0 from callers; 1 marks the one repetition after a new login.
  int executeRedfishCall(const QString& operation, const QString& link, const QString& body,
                         QByteArray& output, int retried);
  int validateOutput(const QString& operation, int httpStatus, const QByteArray& body);
  int putGzipFile(const QString& path, const char* data, int length, bool providerFlag);
  void setMiraCredentials(const QString& userName, const QString& password);
  void setMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                          const QString& keyPassword);
  // sha256 receives the file's SHA-256 (32 bytes), worked out while it arrives.
  int downloadComponent(const QString& componentName, const QString& destinationPath, QByteArray& sha256);
  int blobOperation(const QString& argumentText, QByteArray& output);

  static int getSecurityState(QString& state);
  static int getFirmwareVersion(int& generation, float& version);
  static int isTpmAbsent();

  // A request body as it may appear in a log: credentials in URIs and the values of
  // members that name a password, token, key or secret are masked.
  static QString maskedBody(const QString& body);

 private:
  int request(const char* method, const QString& link, const QString& body);
  static int mapLibraryStatus(int32_t status);
  bool hasCompleteCredentials() const { return !m_userName.isEmpty() && !m_password.isEmpty(); }

  redfish::Client m_client;
  redfish::Response m_response;
  tarnsrv::HeaderList m_headers;
  QString m_userName;
  QString m_password;
  QString m_certificatePath;
  QString m_privateKeyPath;
  QString m_keyPassword;
  bool m_providerFlag;
};
