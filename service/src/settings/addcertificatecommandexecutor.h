// CAddCertificateCommandExecutor: the addcertificate command, which stores a client
// certificate with its private key (and the key's password) once the controller
// accepted a login with them.
#pragma once

#include <QList>
#include <QString>

#include "commandexecutor.h"
#include "hintent.h"

class CRISAdapter;
class CRISInterface;

class CAddCertificateCommandExecutor : public CCommandExecutor {
 public:
  CAddCertificateCommandExecutor(bool runByService, bool silent, CRISInterface* risInterface,
                                 CRISAdapter* adapter, const QList<HSharedPtr>& parameters);
  ~CAddCertificateCommandExecutor() override;

  // 14 when the controller cannot take certificates; 1 when a file is missing, the
  // login with the certificate fails or it cannot be stored; 0 when it was stored.
  int execute() override;
  // A controller of generation 5 with firmware 2.10 or later.
  bool isCommandAllowed() override;

  // Tests and stores the certificate, printing the outcome; 0 when it was stored.
  int addCertificate();

 private:
  CRISAdapter* m_adapter;  // borrowed
  QList<HSharedPtr> m_parameters;
  QString m_certificatePath;
  QString m_privateKeyPath;
  QString m_privateKeyPassword;  // never printed or logged
};
