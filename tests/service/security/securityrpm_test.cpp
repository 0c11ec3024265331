// The single-package checks of the security utility through the fake rpm: rpm's digest
// and signature check, and the signer named by its whole key id against the maker keys.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "constants/packagetoolconstants.h"
#include "fakehost.h"
#include "fakeupdatehost.h"
#include "logcapture.h"
#include "mirastate.h"
#include "securityutilitylinux.h"
#include "testhostroot.h"

namespace {

using quilltest::FakeUpdateHost;

// Runs the utility's single-package checks against a fake rpm. A case writes a package under the
// host root, the fake rpm answers from it or from a canned output, and the utility's 0 or 1 is
// compared with the expected one. The members build on one another, host_ on root_ and fakeUpdate_
// on host_, so their declaration order must stay.
class SecurityRpm : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertion is fatal, so another number of keys stops the test here instead of at a bad
    // index; the cases below use makerId(0) to makerId(3).
    ASSERT_EQ(MakerKeys().size(), 4) << "a test build knows four maker keys";
    // Only the first maker key enters the ring, by the last eight digits of its id. The signer
    // cases can so show that the other maker keys are known without being in the ring.
    fakeUpdate_.addRingKey(MakerKeys().at(0).longId.right(8).toStdString());
  }
  // A fake package file under the host root; answers its path.
  QString package(const std::string& name, const FakeUpdateHost::RpmPackage& p) const {
    // The cases reuse one file name, so each package must be queried before the next one is
    // written over it.
    root_.writeFile("/pkgs/" + name, FakeUpdateHost::rpmPackage(p));
    return QString::fromStdString(root_.path("/pkgs/" + name));
  }
  static std::string makerId(int i) { return MakerKeys().at(i).longId.toStdString(); }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  FakeUpdateHost fakeUpdate_{host_};
  quilltest::LogCapture log_;
  CSecurityUtilityLinux utility_;
};

TEST_F(SecurityRpm, ChecksigAcceptsOnlyAnIntactPackage) {
  struct Case {
    const char* name;
    std::string keyId;
    bool corrupt;
    int result;
  };
  const Case cases[] = {
      {"signed by a key in the ring", makerId(0), false, 0},
      // rpm's check alone says nothing of the signer: the known-key check must follow
      {"unsigned, digests OK", "", false, 0},
      {"digest spoiled", makerId(0), true, 1},
      {"unsigned and spoiled", "", true, 1},
      {"signed by a key not in the ring", "0123456789ABCDEF", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdateHost::RpmPackage p;
    p.keyId = c.keyId;
    p.corrupt = c.corrupt;
    EXPECT_EQ(utility_.checksigRpm(package("component.rpm", p)), c.result);
  }
  // An absent file gives 1, the same result as a spoiled package, so a caller cannot tell the two
  // apart by the number.
  EXPECT_EQ(utility_.checksigRpm(QString::fromStdString(root_.path("/pkgs/absent.rpm"))), 1);
  EXPECT_TRUE(log_.contains(QStringLiteral("RPM Checksig verification failed for rpm : [")));
}

TEST_F(SecurityRpm, ChecksigOutputForms) {
  struct Case {
    const char* name;
    const char* output;
    int result;
  };
  // An OK somewhere in the text is not enough. The first row has a NOT OK before its OK line, the
  // fourth an error line after it, and the third says "x" where the file is x.rpm; all three must
  // give 1.
  const Case cases[] = {
      {"NOT OK anywhere fails though the text ends in OK", "x.rpm: digests NOT OK\nx.rpm: digests OK\n", 1},
      {"signatures OK", "x.rpm: digests signatures OK\n", 0},
      {"no rpm name", "x: digests OK\n", 1},
      {"an error after the OK", "x.rpm: digests OK\nerror: x.rpm: read failed\n", 1},
      {"nothing", "", 1},
  };
  const QString path = package("x.rpm", FakeUpdateHost::RpmPackage());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The canned text takes the place of what the fake rpm would say of this package, so one path
    // serves the whole table and only the output differs.
    host_.answer("rpm.checksig", "", c.output);
    EXPECT_EQ(utility_.checksigRpm(path), c.result);
  }
}

TEST_F(SecurityRpm, KnownSignerIsAMakerKeyByItsWholeId) {
  struct Case {
    const char* name;
    std::string keyId;
    int result;
  };
  // The id has 16 digits, so substr(8) keeps digits 9 to 16. Put behind FFFFFFFF they form 16
  // digits again, and that row differs from the maker key only in its first half.
  const std::string maker = makerId(2);
  const Case cases[] = {
      {"each maker key", makerId(0), 0},
      {"the last maker key", makerId(3), 0},
      {"a maker key written in lower case", QString::fromStdString(maker).toLower().toStdString(), 0},
      {"unsigned", "", 1},
      {"an unknown signer", "0123456789ABCDEF", 1},
      // the 32-bit id alone is easily shared: the whole 64-bit id decides
      {"the same last eight digits", "FFFFFFFF" + maker.substr(8), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdateHost::RpmPackage p;
    p.keyId = c.keyId;
    EXPECT_EQ(utility_.isSignedByKnownKey(package("component.rpm", p)), c.result);
  }
  EXPECT_TRUE(log_.contains(QStringLiteral("key is unknown, rpm query output is [")));
  EXPECT_EQ(utility_.isSignedByKnownKey(QString::fromStdString(root_.path("/pkgs/absent.rpm"))), 1);
}

TEST_F(SecurityRpm, KnownSignerQueryForms) {
  struct Case {
    const char* name;
    std::string output;
    int result;
  };
  const std::string maker = makerId(1);
  // The id must stand as a word of its own. Two zeros before or after it make an 18-digit word
  // that still contains the maker's 16 digits, and substr(8) leaves a word of 8; each must give 1.
  const Case cases[] = {
      {"a maker id inside a longer word", "Signature   : RSA/SHA256, Key ID 00" + maker + "\n", 1},
      {"a maker id followed by more digits", "Signature   : RSA/SHA256, Key ID " + maker + "00\n", 1},
      {"a maker id at the end", "Signature   : RSA/SHA256, Key ID " + maker + "\n", 0},
      {"a maker id beside another line",
       "Name : x\nSignature   : RSA/SHA256, Key ID " + maker + "\nSize : 1\n", 0},
      {"the short id only", "Signature   : RSA/SHA256, Key ID " + maker.substr(8) + "\n", 1},
  };
  const QString path = package("x.rpm", FakeUpdateHost::RpmPackage());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.answer("rpm.qpi", "", c.output);
    EXPECT_EQ(utility_.isSignedByKnownKey(path), c.result);
  }
}

TEST_F(SecurityRpm, AdministratorKeySignsByItsRecordedLongId) {
  const std::string id = FakeUpdateHost::longIdOf(FakeUpdateHost::TestKey::kArmoured);
  const std::string name = "gpg-pubkey-2935cea4-61a2b3c4";
  // A record line is the key's name, a space and the long id. The middle part of the name must
  // equal the last eight digits of the id: the last row below pairs aaaa1111 with this id and is
  // refused, though that name is imported and in the ring.
  const std::string record = name + " " + id + "\n";
  struct Case {
    const char* name;
    std::string ids;       // the long-id record; empty: none
    std::string imported;  // the imported-keys file
    std::string ring;      // the short id in the fake key ring
    std::string keyId;     // the package's signer
    int result;
  };
  const Case cases[] = {
      {"recorded, installed and imported", record, name + ";", "2935cea4", id, 0},
      {"an id recorded in lower case",
       "other line\n" + name + " " + QString::fromStdString(id).toLower().toStdString() + "\n", name + ";",
       "2935cea4", id, 0},
      {"no long-id record", "", name + ";", "2935cea4", id, 1},
      {"another key with the same last eight digits", record, name + ";", "2935cea4",
       "FFFFFFFF" + id.substr(8), 1},
      {"the key no longer in the ring", record, name + ";", "", id, 1},
      {"the key not in the imported-keys file", record, "gpg-pubkey-aaaa1111-61a2b3c4;", "2935cea4", id, 1},
      {"the name recorded with a second id", record + name + " 00000000" + id.substr(8) + "\n", name + ";",
       "2935cea4", id, 1},
      // the id recorded under a second name: neither record vouches, the last one included
      {"the id recorded under a second name", "gpg-pubkey-2935cea4-7777aaaa " + id + "\n" + record,
       "gpg-pubkey-2935cea4-7777aaaa;" + name + ";", "2935cea4", id, 1},
      {"a record whose name does not carry the id", "gpg-pubkey-aaaa1111-61a2b3c4 " + id + "\n",
       "gpg-pubkey-aaaa1111-61a2b3c4;", "aaaa1111", id, 1},
  };
  const std::string staging = root_.path("/stage");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ring outlasts a case. Without this removal 2935cea4 would still be there from the rows
    // before, and the row with an empty ring would prove nothing.
    std::remove((host_.stateDir() + "/rpmkeys").c_str());
    for (const MakerKey& k : MakerKeys()) fakeUpdate_.addRingKey(k.longId.right(8).toStdString());
    if (!c.ring.empty()) fakeUpdate_.addRingKey(c.ring);
    // An empty ids means no record file at all, so the file left by the row before has to go as
    // well.
    if (!c.ids.empty())
      root_.writeFile("/opt/quill/.GPGimportkeyids", c.ids);
    else
      std::remove(root_.path("/opt/quill/.GPGimportkeyids").c_str());
    root_.writeFile("/opt/quill/.GPGimportkeys", c.imported);
    FakeUpdateHost::RpmPackage p;
    p.keyId = c.keyId;
    // a single package (the product's own) is vouched for by a maker key only
    EXPECT_EQ(utility_.isSignedByKnownKey(package("a.rpm", p)), 1);
    // the staged form: an unproven signer falls to the checksum list, which does not name it
    quilltest::RemoveTree(staging);
    // The tree was removed just before, so a.rpm is the only staged component and the result
    // speaks for this one signer.
    root_.writeFile("/stage/a.rpm", FakeUpdateHost::rpmPackage(p));
    EXPECT_EQ(utility_.verifyComponents(QString::fromStdString(staging)), c.result);
  }
}

TEST_F(SecurityRpm, QueriesRunRpmWithoutAShell) {
  // In a shell the quote would open a string, the space would split the name and $( ) would run
  // touch. The name therefore reaches rpm unchanged only if no shell reads it.
  const std::string name = "it's $(touch pwned).rpm";
  FakeUpdateHost::RpmPackage p;
  p.keyId = makerId(0);
  const QString path = package(name, p);
  EXPECT_EQ(utility_.checksigRpm(path), 0);
  EXPECT_EQ(utility_.isSignedByKnownKey(path), 0);
  const auto calls = host_.callsOf("rpm");
  ASSERT_EQ(calls.size(), 2u);
  // Whole calls are compared: the path must arrive as one argument, and each of the two checks may
  // run rpm only once.
  EXPECT_EQ(calls[0], (quilltest::FakeHost::Call{"rpm", "--checksig", path.toStdString()}));
  EXPECT_EQ(calls[1], (quilltest::FakeHost::Call{"rpm", "-qpi", path.toStdString()}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path("/pkgs/pwned"))));
}

}  // namespace
