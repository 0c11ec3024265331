// The proof of the staged components through the fake rpm and the host's sha512sum:
// self-extracting packages by the carried unsigned-components list, rpm packages by rpm's
// check and a maker signer, falling back to the list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

#include "constants/packagetoolconstants.h"
#include "fakehost.h"
#include "fakeupdatehost.h"
#include "logcapture.h"
#include "mirastate.h"
#include "securityutilitylinux.h"
#include "testhostroot.h"

namespace {

using quilltest::FakeHost;
using quilltest::FakeUpdateHost;

// Each test fills a staging directory under the test root, runs verifyComponents on it and judges
// the result by the return value, the captured log and the calls the fake rpm recorded.
// Self-extracting packages stand or fall by the carried checksum list. An rpm package goes through
// rpm's digest check and then a signer check against the imported-keys record, and one that these
// do not prove gets a last chance in the list. A single unproved component makes the whole run
// return 1.
const char kRecord[] = "/opt/quill/.GPGimportkeys";

std::string Committed(const std::string& name) {
  return quilltest::ReadWholeFile(std::string(QUILL_SOURCE_DIR) + "/tests/support/umtrust/components/" +
                                  name);
}
// Signs with the full long id of maker key i, which must be 0 to 3. The payload is not on the
// carried list, so such a package can pass only by its signer.
std::string MakerSigned(int i, const std::string& payload = "maker payload\n") {
  FakeUpdateHost::RpmPackage p;
  p.keyId = MakerKeys().at(i).longId.toStdString();
  p.payload = payload;
  return FakeUpdateHost::rpmPackage(p);
}

class SecurityComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MakerKeys().size(), 4) << "a test build knows four maker keys";
    // The fake ring is filled by short id, the last eight digits of the long id, as rpm names its
    // keys.
    for (const MakerKey& k : MakerKeys()) fakeUpdate_.addRingKey(k.longId.right(8).toStdString());
    quilltest::MakeDirs(staging());
  }
  std::string staging() const { return root_.path("/stage"); }
  void stage(const std::string& name, const std::string& content) const {
    quilltest::WriteWholeFile(staging() + "/" + name, content);
  }
  int verify() { return utility_.verifyComponents(QString::fromStdString(staging())); }
  // Counts the rpm runs whose first argument is exactly the verb. Element 0 of a call is the
  // program name, which is why a call needs at least two elements.
  size_t calls(const std::string& verb) const {
    size_t n = 0;
    for (const FakeHost::Call& c : host_.callsOf("rpm")) n += c.size() >= 2 && c[1] == verb;
    return n;
  }

  // The order of these members matters: host_ is built on root_ and fakeUpdate_ on host_, and
  // members are constructed in the order they are declared.
  quilltest::TestHostRoot root_;
  FakeHost host_{root_};
  FakeUpdateHost fakeUpdate_{host_};
  quilltest::LogCapture log_;
  CSecurityUtilityLinux utility_;
};

TEST_F(SecurityComponents, Matrix) {
  struct File {
    std::string name;
    std::string content;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    int result;
    // When empty, only the return value is checked.
    const char* message;  // a record the run writes, or empty
    bool record = true;   // the imported-keys file exists
  };
  const std::string unsigned_ = Committed("unsigned.rpm");
  const std::string foreign = Committed("foreign.rpm");
  FakeUpdateHost::RpmPackage collision;
  // Keeps the last eight digits of a maker key's long id and replaces the first eight, so the two
  // agree in the short id alone. The signer check has to compare all sixteen digits to refuse it.
  collision.keyId = "FFFFFFFF" + MakerKeys().at(0).longId.right(8).toStdString();
  FakeUpdateHost::RpmPackage corrupt;
  corrupt.keyId = MakerKeys().at(1).longId.toStdString();
  corrupt.corrupt = true;
  // The expected results show that the list is a fallback and not a second hurdle: foreign.rpm
  // fails the signer check, although its key is in the ring and recorded, and still ends in 0
  // because the list names it. The colliding and corrupt packages are on no list and end in 1.
  const Case cases[] = {
      {"nothing staged",
       {},
       0,
       "SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."},
      {"a listed self-extracting package",
       {{"CP000001.scexe", Committed("CP000001.scexe")}},
       0,
       "The verification of the component=[CP000001.scexe] succeeded."},
      {"one the list does not name",
       {{"CP000001.scexe", Committed("CP000001.scexe")}, {"CP999999.scexe", "unknown\n"}},
       1,
       "The verification failed. The components not verified are=[CP999999.scexe]."},
      {"an altered one",
       {{"CP000001.scexe", "altered\n"}},
       1,
       "SHA512SUM verification of SCEXEs has failed."},
      // the OK of xa.scexe is not the OK of a.scexe
      {"a name inside another name",
       {{"a.scexe", "altered\n"}, {"xa.scexe", Committed("xa.scexe")}},
       1,
       "The components not verified are=[a.scexe]."},
      {"an rpm by a maker key",
       {{"m.rpm", MakerSigned(2)}},
       0,
       "Signer information for the component=[m.rpm] verified."},
      {"an rpm by a maker key without the record",
       {{"m.rpm", MakerSigned(2)}},
       1,
       "GPG key imported list was empty. Verification failed for [m.rpm]",
       false},
      {"an unsigned rpm the list names",
       {{"unsigned.rpm", unsigned_}},
       0,
       "1 components could not be verified through signature; verifying them using checksum"},
      {"an unsigned rpm altered", {{"unsigned.rpm", unsigned_ + "more\n"}}, 1, ""},
      {"an rpm by a foreign key the list names",
       {{"foreign.rpm", foreign}},
       0,
       "not available in the list of verified Tarnex public keys"},
      {"the same short id as a maker key",
       {{"c.rpm", FakeUpdateHost::rpmPackage(collision)}},
       1,
       "Signer information for the component=[c.rpm] not available in the list of verified Tarnex public "
       "keys."},
      {"an rpm whose digest is NOT OK",
       {{"bad.rpm", FakeUpdateHost::rpmPackage(corrupt)}},
       1,
       "The components not verified are=[bad.rpm]."},
  };
  fakeUpdate_.addRingKey("89abcdef");  // the foreign key is in the ring, and recorded
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, since a package left from the case before would be verified again and
    // change the result.
    quilltest::RemoveTree(staging());
    quilltest::MakeDirs(staging());
    std::remove((host_.stateDir() + "/calls.log").c_str());
    if (c.record)
      root_.writeFile(kRecord, "gpg-pubkey-89abcdef-61a2b3c4;");
    else
      std::remove(root_.path(kRecord).c_str());
    for (const File& f : c.files) stage(f.name, f.content);
    // The run must leave the process in the directory it started from, whether verification
    // succeeds or fails.
    const QString before = QDir::currentPath();
    EXPECT_EQ(verify(), c.result);
    EXPECT_EQ(QDir::currentPath(), before);
    if (*c.message) {
      EXPECT_TRUE(log_.contains(QString::fromUtf8(c.message))) << c.message;
    }
  }
}

TEST_F(SecurityComponents, DigestFailureNeverReachesTheSignerCheck) {
  FakeUpdateHost::RpmPackage corrupt;
  corrupt.keyId = MakerKeys().at(1).longId.toStdString();
  corrupt.corrupt = true;
  stage("bad.rpm", FakeUpdateHost::rpmPackage(corrupt));
  stage("good.rpm", MakerSigned(0));
  // An empty record is enough for good.rpm: what counts is that the file exists, as the maker keys
  // do not have to be named in it beforehand.
  root_.writeFile(kRecord, "");
  EXPECT_EQ(verify(), 1);
  const auto rpmCalls = host_.callsOf("rpm");
  std::vector<std::string> queried;
  for (const FakeHost::Call& c : rpmCalls)
    if (c.size() == 3 && c[1] == "-qpi") queried.push_back(c[2]);
  // Both packages carry a maker signer, so only the digest result keeps bad.rpm from being
  // queried. One --checksig run covers the two of them.
  EXPECT_EQ(queried, std::vector<std::string>{"good.rpm"});
  EXPECT_EQ(calls("--checksig"), 1u);
}

TEST_F(SecurityComponents, UnreadableChecksigSendsEveryPackageToTheList) {
  // With no output there is no OK line for any package, so none may go on to the signer check.
  // unsigned.rpm is then proved by the list, while m.rpm fails despite its maker signer, because
  // the list does not name it.
  host_.answer("rpm.checksig", "", "");
  stage("unsigned.rpm", Committed("unsigned.rpm"));
  stage("m.rpm", MakerSigned(0));
  root_.writeFile(kRecord, "");
  EXPECT_EQ(verify(), 1);
  EXPECT_EQ(calls("-qpi"), 0u);
  EXPECT_TRUE(
      log_.contains(QStringLiteral("The verification failed. The components not verified are=[m.rpm].")));
}

TEST_F(SecurityComponents, TrustedListComesOnlyFromTheProduct) {
  // a list planted in the staging directory that would prove the unknown package
  const std::string unknown = "unknown\n";
  stage("CP999999.scexe", unknown);
  // A SHA-512 digest is 64 bytes, so the first 128 characters of the output are its hex digits;
  // the rest, the name sha512sum prints for its standard input, is cut off. Digest, two spaces and
  // file name make a line that sha512sum would accept as a check for this very file.
  const std::string planted =
      quilltest::RunShellWithInput("sha512sum", unknown).substr(0, 128) + "  CP999999.scexe\n";
  stage(CARRIED_UNSIGNED_COMPONENTS_LIST.toStdString(), planted);
  EXPECT_EQ(verify(), 1);
  EXPECT_TRUE(log_.contains(QStringLiteral("The components not verified are=[CP999999.scexe].")));
  // the planted file is left as it was
  EXPECT_EQ(quilltest::ReadWholeFile(staging() + "/" + CARRIED_UNSIGNED_COMPONENTS_LIST.toStdString()),
            planted);
}

TEST_F(SecurityComponents, ACopyOfTheListIsLeftForTheRecord) {
  stage("CP000001.scexe", Committed("CP000001.scexe"));
  EXPECT_EQ(verify(), 0);
  // The two spaces before the name and the line end after it make sure a whole list entry is
  // found, not a longer name that contains this one.
  EXPECT_NE(quilltest::ReadWholeFile(staging() + "/" + CARRIED_UNSIGNED_COMPONENTS_LIST.toStdString())
                .find("  CP000001.scexe\n"),
            std::string::npos);
  // SetUp makes only the staging directory itself, so this subdirectory comes from the run.
  EXPECT_TRUE(QDir(QString::fromStdString(staging() + "/keys")).exists());
}

}  // namespace
