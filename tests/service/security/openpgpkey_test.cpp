// The product's own reading of OpenPGP key files: the long ids of committed keys as gpg
// reports them, in armoured, binary and re-framed forms, and the refusal of key files
// whose id cannot be trusted or read.
#include "openpgpkey.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <string>

#include "mirastate.h"

namespace {

// These tests feed committed key files, and variants cut or rebuilt from them, to
// COpenPgpKey::read and check either the key it fills in or the reason it gives for refusing. The
// fixtures are read from the source tree; Split takes the first packet of a binary one apart, and
// OldPacket frames a body again under a chosen tag. Changing one thing at a time in an otherwise
// good key ties each expected reason to a single defect. The cases share no state, since each
// reads into a fresh key and reason.
QByteArray Committed(const std::string& relative) {
  return QByteArray::fromStdString(
      quilltest::ReadWholeFile(std::string(QUILL_SOURCE_DIR) + "/tests/support/umtrust/" + relative));
}

// The first packet's header and body of a binary key file in the old format.
struct Packet {
  QByteArray header;
  QByteArray body;
};
// Works only for an old-format packet, where the low two bits of the first byte choose the size of
// the length field: 0 gives 1 byte, 1 gives 2, 2 gives 4. The length is big-endian, so the bytes
// 01 0D give 1 * 256 + 13 = 269. What follows the first packet, such as a user id, is left out.
Packet Split(const QByteArray& file) {
  const int lengthBytes = 1 << (quint8(file.at(0)) & 0x03);
  int length = 0;
  for (int k = 0; k < lengthBytes; ++k) length = (length << 8) | quint8(file.at(1 + k));
  return {file.left(1 + lengthBytes), file.mid(1 + lengthBytes, length)};
}
// An old-format public-key packet with a one-byte length.
QByteArray OldPacket(const QByteArray& body, int tag = 6) {
  // Bit 7 marks a packet and the tag sits in bits 2 to 5, with the length bits left at 0 for a
  // one-byte length: tag 6 gives 0x98, tag 5 gives 0x94. The body must therefore stay below 256
  // bytes.
  return QByteArray(1, char(0x80 | (tag << 2))) + QByteArray(1, char(body.size())) + body;
}

TEST(OpenPgpKey, ReadsTheLongIdOfVersion4Keys) {
  struct Case {
    const char* file;
    const char* longId;  // as gpg reports it
  };
  const Case cases[] = {
      {"makerkeys/F39CFF83.pub", "D0A85EF5F39CFF83"},  // RSA, armoured
      {"makerkeys/EA59EE17.pub", "F798D9F8EA59EE17"},
      {"makerkeys/D6A71441.pub", "9F2027B7D6A71441"},  // EdDSA, binary
      {"makerkeys/7F985F4D.pub", "463F444E7F985F4D"},
      {"keys/2935CEA4.pub", "191B63B82935CEA4"},
      {"keys/CA4DAC9C.pub", "1A667207CA4DAC9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    COpenPgpKey key;
    QString reason;
    ASSERT_TRUE(COpenPgpKey::read(Committed(c.file), key, reason)) << reason.toStdString();
    EXPECT_EQ(key.longId().toStdString(), c.longId);
    // A version 4 fingerprint is a 20-byte SHA-1 digest, hence 40 hex digits; the long id is its
    // last 16.
    EXPECT_EQ(key.fingerprint().size(), 40);
    // The committed keys share this creation time. It is also the last part of the names rpm gives
    // keys, as in gpg-pubkey-2935cea4-61a2b3c4.
    EXPECT_EQ(key.created(), 0x61a2b3c4u);
  }
}

TEST(OpenPgpKey, FormsOfTheSameKey) {
  const QByteArray binary = Committed("keys/CA4DAC9C.pub");
  const Packet p = Split(binary);
  const QByteArray armoured = Committed("keys/2935CEA4.pub");
  // The armour's checksum line is the one that starts with '='. Dropping it must not matter, while
  // a wrong one is refused in the next test.
  QByteArray noChecksum;
  for (const QByteArray& line : armoured.split('\n'))
    if (!line.startsWith('=')) noChecksum += line + '\n';
  struct Case {
    const char* name;
    QByteArray file;
    const char* longId;
  };
  // 0xC6 is the new-format marker 0xC0 with tag 6. Its single length byte holds only for bodies
  // under 192 bytes, as larger values start the longer length forms.
  const Case cases[] = {
      {"the new packet format", QByteArray(1, char(0xC6)) + QByteArray(1, char(p.body.size())) + p.body,
       "1A667207CA4DAC9C"},
      {"the key packet alone", p.header + p.body, "1A667207CA4DAC9C"},
      {"armour without its checksum line", noChecksum, "191B63B82935CEA4"},
      {"armour with Windows line ends", QByteArray(armoured).replace("\n", "\r\n"), "191B63B82935CEA4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COpenPgpKey key;
    QString reason;
    ASSERT_TRUE(COpenPgpKey::read(c.file, key, reason)) << reason.toStdString();
    EXPECT_EQ(key.longId().toStdString(), c.longId);
  }
}

TEST(OpenPgpKey, RefusesKeysItCannotTrustOrRead) {
  const QByteArray binary = Committed("keys/CA4DAC9C.pub");
  const Packet p = Split(binary);
  QByteArray unknownAlgorithm = p.body;
  // In a version 4 body, byte 0 is the version and bytes 1 to 4 the creation time, so byte 5 is
  // the algorithm.
  unknownAlgorithm[5] = char(99);
  // a version 3 RSA key: version, creation time, validity, algorithm, modulus, exponent
  const QByteArray v3 = QByteArray::fromHex(
      "03"
      "61a2b3c4"
      "0000"
      "01"
      "0010"
      "c0de"
      "0002"
      "03");
  const QByteArray armoured = Committed("keys/2935CEA4.pub");
  QByteArray badChecksum;
  for (const QByteArray& line : armoured.split('\n'))
    badChecksum += (line.startsWith('=') ? QByteArray("=AAAA") : line) + '\n';
  struct Case {
    const char* name;
    QByteArray file;
    const char* reason;  // part of the reason given
  };
  // The altered bodies go through OldPacket so that the length matches them: the added or missing
  // byte then shows up in the key material and not as a broken packet. In the partial length case,
  // 0xE1 announces a first piece of 1 << 1 = 2 bytes instead of a whole length.
  const Case cases[] = {
      {"empty", QByteArray(), "readable OpenPGP packet"},
      {"text", "not a key\n", "readable OpenPGP packet"},
      {"a truncated packet", binary.left(20), "readable OpenPGP packet"},
      {"a version 3 key", OldPacket(v3), "version 3"},
      {"a version 5 key", OldPacket(QByteArray(1, char(5)) + p.body.mid(1)), "version 5"},
      {"a byte beyond the key material", OldPacket(p.body + QByteArray(1, 'x')), "malformed"},
      {"key material cut short", OldPacket(p.body.left(p.body.size() - 1)), "malformed"},
      {"an unknown algorithm", OldPacket(unknownAlgorithm), "unknown algorithm (99)"},
      {"a secret key", OldPacket(p.body, 5), "secret key"},
      {"a user id first", OldPacket("Quill", 13) + binary, "not a public key"},
      {"an empty key packet", OldPacket(QByteArray()), "empty"},
      {"a partial length", QByteArray::fromHex("c6e1") + p.body, "readable OpenPGP packet"},
      {"armour with a wrong checksum", badChecksum, "checksum"},
      {"armour without its end", armoured.left(armoured.indexOf("-----END")), "incomplete"},
      {"armour that is not base64",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n*!*\n-----END PGP PUBLIC KEY BLOCK-----\n", "incomplete"},
      {"a secret key block", QByteArray(armoured).replace("PUBLIC", "PRIVATE"), "no public key block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COpenPgpKey key;
    QString reason;
    EXPECT_FALSE(COpenPgpKey::read(c.file, key, reason));
    // The reason must be the one for this defect; a refusal on other grounds would hide that the
    // intended check no longer works.
    EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
  }
}

}  // namespace
