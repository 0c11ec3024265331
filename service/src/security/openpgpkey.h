// COpenPgpKey: the identity of an OpenPGP public key read from its key file, so that the
// product knows the long id of every key it imports without asking an outside tool.
#pragma once

#include <QByteArray>
#include <QString>

class COpenPgpKey {
 public:
  // Reads the key file's first packet, which must be a version 4 public key, from
  // ASCII-armoured or binary form. False, with a one-line reason, otherwise: a version 3
  // key's id is taken from its modulus and can be chosen at will, so it is never read.
  static bool read(const QByteArray& keyFile, COpenPgpKey& key, QString& reason);

  // 40 upper-case hexadecimal digits: SHA-1 over 0x99, the body's two-byte length and
  // the body of the key packet.
  const QString& fingerprint() const { return m_fingerprint; }
  // The 64-bit key id: the fingerprint's last 16 digits.
  QString longId() const { return m_fingerprint.right(16); }
  quint32 created() const { return m_created; }

 private:
  QString m_fingerprint;
  quint32 m_created = 0;
};
