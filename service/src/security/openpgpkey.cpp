// The product's own reading of an OpenPGP key file: the armour taken off, the first
// packet framed, the version 4 key body walked field by field and its fingerprint made.
#include "openpgpkey.h"

#include <QCryptographicHash>
#include <QList>

namespace {

constexpr int kPublicKeyTag = 6;
constexpr int kSecretKeyTag = 5;
const QByteArray kArmourBegin("-----BEGIN PGP PUBLIC KEY BLOCK-----");
const QByteArray kArmourEnd("-----END PGP PUBLIC KEY BLOCK-----");

// The CRC-24 of the armour's checksum line.
quint32 Crc24(const QByteArray& data) {
  quint32 crc = 0xB704CEu;
  for (const char byte : data) {
    crc ^= quint32(quint8(byte)) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000u) crc ^= 0x1864CFBu;
    }
  }
  return crc & 0xFFFFFFu;
}

bool Base64(const QByteArray& text, QByteArray& bytes) {
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  bytes = *decoded;
  return true;
}

// The binary packets of an armoured key block; the checksum line, when present, must match.
bool Dearmour(const QByteArray& file, QByteArray& packets, QString& reason) {
  const QList<QByteArray> lines = file.split('\n');
  int i = 0;
  while (i < lines.size() && lines.at(i).trimmed() != kArmourBegin) ++i;
  if (i == lines.size()) {
    reason = QStringLiteral("it is armoured but holds no public key block");
    return false;
  }
  // the armour headers end at the first blank line
  for (++i; i < lines.size() && !lines.at(i).trimmed().isEmpty() && lines.at(i).contains(':'); ++i) {
  }
  if (i < lines.size() && lines.at(i).trimmed().isEmpty()) ++i;
  QByteArray text, checksum;
  bool ended = false;
  for (; i < lines.size(); ++i) {
    const QByteArray line = lines.at(i).trimmed();
    if (line == kArmourEnd) {
      ended = true;
      break;
    }
    if (!checksum.isEmpty()) break;  // nothing but the end may follow the checksum
    if (line.startsWith('='))
      checksum = line.mid(1);
    else
      text += line;
  }
  if (!ended || !Base64(text, packets) || packets.isEmpty()) {
    reason = QStringLiteral("its armour is incomplete or not base64");
    return false;
  }
  QByteArray sum;
  if (!checksum.isEmpty() && (!Base64(checksum, sum) || sum.size() != 3 ||
                              ((quint32(quint8(sum[0])) << 16) | (quint32(quint8(sum[1])) << 8) |
                               quint8(sum[2])) != Crc24(packets))) {
    reason = QStringLiteral("its armour checksum does not match");
    return false;
  }
  return true;
}

// Reads the fields of a key body in order; every read fails once the body is overrun.
class BodyReader {
 public:
  explicit BodyReader(const QByteArray& body) : m_body(body) {}
  bool skip(int count) {
    if (count < 0 || count > m_body.size() - m_at) return false;
    m_at += count;
    return true;
  }
  bool byte(quint32& value) { return number(1, value); }
  bool number(int count, quint32& value) {
    if (count > m_body.size() - m_at) return false;
    value = 0;
    for (int k = 0; k < count; ++k) value = (value << 8) | quint8(m_body.at(m_at++));
    return true;
  }
  // A multiprecision integer: its bit count, then the bytes that hold them.
  bool mpi() {
    quint32 bits = 0;
    return number(2, bits) && skip(int((bits + 7) / 8));
  }
  // A curve: a length of 1 to 254, then the curve's object identifier.
  bool oid() {
    quint32 length = 0;
    return byte(length) && length != 0 && length != 0xFF && skip(int(length));
  }
  bool done() const { return m_at == m_body.size(); }

 private:
  const QByteArray& m_body;
  int m_at = 0;
};

// The public fields of each algorithm of a version 4 key, consumed whole.
bool ReadKeyMaterial(BodyReader& in, quint32 algorithm) {
  quint32 length = 0;
  switch (algorithm) {
    case 1:  // RSA
    case 2:
    case 3:
      return in.mpi() && in.mpi();
    case 16:  // Elgamal
    case 20:
      return in.mpi() && in.mpi() && in.mpi();
    case 17:  // DSA
      return in.mpi() && in.mpi() && in.mpi() && in.mpi();
    case 18:  // ECDH: curve, point, key derivation parameters
      return in.oid() && in.mpi() && in.byte(length) && length >= 3 && length != 0xFF && in.skip(int(length));
    case 19:  // ECDSA
    case 22:  // EdDSA
      return in.oid() && in.mpi();
    case 25:  // X25519
    case 27:  // Ed25519
      return in.skip(32);
    case 26:  // X448
      return in.skip(56);
    case 28:  // Ed448
      return in.skip(57);
    default:
      return false;
  }
}

// The first packet's tag and body; old and new packet formats, no partial lengths.
bool FirstPacket(const QByteArray& data, int& tag, QByteArray& body) {
  if (data.isEmpty() || !(quint8(data.at(0)) & 0x80)) return false;
  const quint8 head = quint8(data.at(0));
  int at = 1;
  qint64 length = 0;
  auto take = [&](int count) {
    if (count > data.size() - at) return false;
    for (int k = 0; k < count; ++k) length = (length << 8) | quint8(data.at(at++));
    return true;
  };
  if (head & 0x40) {
    tag = head & 0x3F;
    if (at >= data.size()) return false;
    const quint8 first = quint8(data.at(at++));
    if (first < 192) {
      length = first;
    } else if (first < 224) {
      if (at >= data.size()) return false;
      length = ((qint64(first) - 192) << 8) + quint8(data.at(at++)) + 192;
    } else if (first == 255) {
      if (!take(4)) return false;
    } else {
      return false;  // a partial length never frames a key
    }
  } else {
    tag = (head >> 2) & 0x0F;
    const int lengthType = head & 0x03;
    if (lengthType == 3 || !take(1 << lengthType)) return false;
  }
  if (length > data.size() - at) return false;
  body = data.mid(at, int(length));
  return true;
}

}  // namespace

bool COpenPgpKey::read(const QByteArray& keyFile, COpenPgpKey& key, QString& reason) {
  QByteArray packets = keyFile;
  if (keyFile.trimmed().startsWith("-----BEGIN PGP")) {
    if (!Dearmour(keyFile, packets, reason)) return false;
  }
  int tag = 0;
  QByteArray body;
  if (!FirstPacket(packets, tag, body)) {
    reason = QStringLiteral("it does not begin with a readable OpenPGP packet");
    return false;
  }
  if (tag != kPublicKeyTag) {
    reason = tag == kSecretKeyTag ? QStringLiteral("it holds a secret key, not a public key")
                                  : QStringLiteral("its first packet is not a public key");
    return false;
  }
  BodyReader in(body);
  quint32 version = 0, created = 0, algorithm = 0;
  if (!in.byte(version)) {
    reason = QStringLiteral("its key packet is empty");
    return false;
  }
  if (version == 2 || version == 3) {
    reason = QStringLiteral("it is a version 3 key, whose id can be forged");
    return false;
  }
  if (version != 4) {
    reason = QStringLiteral("it is a version %1 key; only version 4 keys are read").arg(version);
    return false;
  }
  if (!in.number(4, created) || !in.byte(algorithm) || !ReadKeyMaterial(in, algorithm) || !in.done() ||
      body.size() > 0xFFFF) {
    reason = QStringLiteral("its key packet is malformed or of an unknown algorithm (%1)").arg(algorithm);
    return false;
  }
  QByteArray framed;
  framed.append(char(0x99));
  framed.append(char((body.size() >> 8) & 0xFF));
  framed.append(char(body.size() & 0xFF));
  framed.append(body);
  key.m_fingerprint =
      QString::fromLatin1(QCryptographicHash::hash(framed, QCryptographicHash::Sha1).toHex()).toUpper();
  key.m_created = created;
  return true;
}
