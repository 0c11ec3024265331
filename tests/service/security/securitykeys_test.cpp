// The security utility's key work through the fake rpm and tar: the maker keys brought
// into the key ring from the carried files, the record of imported keys, and key archives
// listed before anything of them is extracted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "constants/packagetoolconstants.h"
#include "fakehost.h"
#include "fakeupdatehost.h"
#include "global.h"
#include "logcapture.h"
#include "mirastate.h"
#include "securityutilitylinux.h"
#include "testhostroot.h"

namespace {

using quilltest::FakeHost;
using quilltest::FakeUpdateHost;
using Member = FakeUpdateHost::TarMember;

// The tests drive two ways of importing keys: importKnownKeys, which copies the carried maker keys
// the ring lacks into the temporary directory and imports them together, and
// importKeysFromArchive, which takes loose key files and archives from a given directory. Both
// bring the ring and the long-id record up to date, and readImportedKeys completes the
// imported-keys record with the maker keys. The results are read back from the fake rpm's ring
// file, its call log, the two records and the temporary directory. State outlives a call within
// one test, so tests that loop over cases clear it first.
const char kRecord[] = "/opt/quill/.GPGimportkeys";
// Holds one line for each key, the rpm key name, a space and the long id, unlike the imported-keys
// record, which is a single run of names that each end in ';'.
const char kIds[] = "/opt/quill/.GPGimportkeyids";

class SecurityKeys : public ::testing::Test {
 protected:
  // The tests index the maker keys 0 to 3 directly, so another count must stop them here.
  void SetUp() override { ASSERT_EQ(MakerKeys().size(), 4) << "a test build knows four maker keys"; }

  // The last eight of the sixteen digits: 191B63B82935CEA4 gives 2935CEA4.
  static std::string shortId(int i) { return MakerKeys().at(i).longId.right(8).toStdString(); }
  static std::string keyName(int i) { return MakerKeys().at(i).keyName().toStdString(); }
  // Returns whole calls, so that tests can compare the arguments as well as the count. Element 0
  // is "rpm" and element 1 the verb.
  std::vector<FakeHost::Call> rpmCalls(const std::string& verb) const {
    std::vector<FakeHost::Call> calls;
    for (const FakeHost::Call& c : host_.callsOf("rpm"))
      if (c.size() >= 2 && c[1] == verb) calls.push_back(c);
    return calls;
  }
  // Reads the fake rpm's ring file. A missing file counts as an empty ring, which is how the tests
  // reset it.
  std::string ring() const {
    QFile f(QString::fromStdString(host_.stateDir() + "/rpmkeys"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }
  // The entries of the temporary directory (the key copies must not stay there).
  QStringList tempEntries() const {
    // Looks for key copies and for the private directories archives are unpacked into. Other
    // entries are ignored, so an empty result does not mean that the directory itself is empty.
    return QDir(QString::fromStdString(root_.path("/opt/quill/tmp")))
        .entryList({QStringLiteral("*.pub"), QStringLiteral("keyarchive.*")},
                   QDir::AllEntries | QDir::NoDotAndDotDot);
  }

  // Keep this order: host_ needs root_ and fakeUpdate_ needs host_, and members are constructed as
  // declared. utility_ comes last, when the fakes and the log capture are in place.
  quilltest::TestHostRoot root_;
  FakeHost host_{root_};
  FakeUpdateHost fakeUpdate_{host_};
  quilltest::LogCapture log_;
  CSecurityUtilityLinux utility_;
};

TEST_F(SecurityKeys, KnownKeysImportsWhatTheRingLacks) {
  struct Case {
    const char* name;
    std::vector<int> installed;  // maker keys in the ring before
    std::vector<int> imported;   // maker keys in the one rpm --import
  };
  // The two lists of a case complement each other: with 0 and 2 in the ring, just 1 and 3 may be
  // imported.
  const Case cases[] = {
      {"all four installed: nothing copied", {0, 1, 2, 3}, {}},
      {"two missing: both in one import", {0, 2}, {1, 3}},
      {"none installed", {}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files carry over from the case before: old ring entries would make keys look installed,
    // and old calls would spoil the count of imports.
    std::remove((host_.stateDir() + "/rpmkeys").c_str());
    std::remove((host_.stateDir() + "/calls.log").c_str());
    for (int i : c.installed) fakeUpdate_.addRingKey(shortId(i));
    EXPECT_EQ(utility_.importKnownKeys(), 0);
    const auto imports = rpmCalls("--import");
    if (c.imported.empty()) {
      EXPECT_TRUE(imports.empty());
      EXPECT_TRUE(
          log_.contains(QStringLiteral("All needed Keys are installed on the system, import not required.")));
      continue;
    }
    // The missing keys must share one rpm call, and imports[0] below exists only if this holds,
    // hence the assertion that ends the test.
    ASSERT_EQ(imports.size(), 1u);
    FakeHost::Call expected{"rpm", "--import"};
    QStringList names;
    for (int i : c.imported) {
      const QString file = MakerKeys().at(i).fileName();
      // The comparison covers the arguments in order, so the copies must be passed by full path
      // and in the order of the maker keys. With 1 and 3 missing the call is rpm, --import, the
      // path of key 1, the path of key 3.
      expected.push_back(root_.path("/opt/quill/tmp/" + file.toStdString()));
      names.append(file);
    }
    EXPECT_EQ(imports[0], expected);
    EXPECT_TRUE(log_.contains(QStringLiteral("Keys [%1] are not installed on the system, will be imported.")
                                  .arg(names.join(QStringLiteral(", ")))));
    for (int i = 0; i < 4; ++i) EXPECT_NE(ring().find(keyName(i)), std::string::npos) << i;
    EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
  }
}

TEST_F(SecurityKeys, KnownKeysAllOrNone) {
  // a copy already in the way stops the import: the carried file is never replaced
  root_.writeFile("/opt/quill/tmp/" + MakerKeys().at(1).fileName().toStdString(), "planted\n");
  // Key 0 is copied before the planted file blocks key 1, so the run has a copy of its own to
  // clean up when it fails. Nothing may reach rpm, not even the key that was copied.
  EXPECT_EQ(utility_.importKnownKeys(), 1);
  EXPECT_TRUE(rpmCalls("--import").empty());
  EXPECT_TRUE(log_.contains(QStringLiteral("Unable to copy source file [:/")));
  // the copy made before it is gone, the planted file stays
  EXPECT_EQ(tempEntries(), QStringList{MakerKeys().at(1).fileName()});

  // rpm refusing the import fails it, and the copies go
  QFile::remove(
      QString::fromStdString(root_.path("/opt/quill/tmp/" + MakerKeys().at(1).fileName().toStdString())));
  // The copies now succeed and the failure comes from rpm itself, which tests the clean-up after
  // the import step.
  host_.answer("rpm", "import", "", 1, "error: key import failed\n");
  EXPECT_EQ(utility_.importKnownKeys(), 1);
  EXPECT_TRUE(log_.contains(QStringLiteral("failed with output : [error: key import failed]")));
  EXPECT_TRUE(tempEntries().isEmpty());
}

TEST_F(SecurityKeys, KnownKeysRecordTheirLongIds) {
  fakeUpdate_.addRingKey(shortId(1));
  EXPECT_EQ(utility_.importKnownKeys(), 0);
  std::string expected;
  // Key 1 was in the ring already and so is not imported: it gets no line. The others are written
  // in the order of the maker keys.
  for (int i : {0, 2, 3}) expected += keyName(i) + " " + MakerKeys().at(i).longId.toStdString() + "\n";
  EXPECT_EQ(root_.readFile(kIds), expected);
}

TEST_F(SecurityKeys, ImportRecordsTheLongIdReadFromTheKeyFile) {
  using TestKey = FakeUpdateHost::TestKey;
  std::string v3 = FakeUpdateHost::publicKeyFile(TestKey::kBinary);
  // The file starts with a tag byte and a one-byte length, so index 2 is the first byte of the
  // body. The rest stays a version 4 key, and the refusal must come from the version alone.
  v3[2] = 3;  // the version byte of the key packet
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    int result;
    std::string ids;      // the long-id record afterwards
    const char* message;  // a line of the log
  };
  // rpm writes the short id in lower case in its key names, while the key files are named in upper
  // case.
  const std::string armouredName =
      "gpg-pubkey-" +
      QString::fromStdString(FakeUpdateHost::shortIdOf(TestKey::kArmoured)).toLower().toStdString() +
      "-61a2b3c4";
  // The fake rpm names an installed key after its file, which is how AAAA1111.pub enters the ring
  // under an id that its content does not have. That import still counts as a success, but no long
  // id is recorded. Files that cannot be read as a version 4 key are refused before rpm sees them.
  const Case cases[] = {
      {"an armoured key", FakeUpdateHost::shortIdOf(TestKey::kArmoured) + ".pub",
       FakeUpdateHost::publicKeyFile(TestKey::kArmoured), 0,
       armouredName + " " + FakeUpdateHost::longIdOf(TestKey::kArmoured) + "\n",
       "Successfully written key=[gpg-pubkey-2935cea4-61a2b3c4] into GPG key file"},
      {"a binary key", FakeUpdateHost::shortIdOf(TestKey::kBinary) + ".pub",
       FakeUpdateHost::publicKeyFile(TestKey::kBinary), 0,
       "gpg-pubkey-ca4dac9c-61a2b3c4 " + FakeUpdateHost::longIdOf(TestKey::kBinary) + "\n",
       "Successfully written key=[gpg-pubkey-ca4dac9c-61a2b3c4] into GPG key file"},
      // installed under another id than its own: the pair would vouch for another key
      {"a key file named after another id", "AAAA1111.pub", FakeUpdateHost::publicKeyFile(TestKey::kArmoured),
       0, "", "which does not carry its id"},
      {"a malformed key packet", "CA4DAC9C.pub",
       FakeUpdateHost::publicKeyFile(TestKey::kBinary).substr(0, 30), 1, "",
       "is refused: it does not begin with a readable OpenPGP packet."},
      {"a version 3 key", "CA4DAC9C.pub", v3, 1, "", "is refused: it is a version 3 key"},
      {"not a key", "CA4DAC9C.pub", "key\n", 1, "", "Failed to import the public key=[CA4DAC9C.pub]."},
  };
  const std::string dir = root_.path("/keys");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(dir);
    quilltest::MakeDirs(dir);
    // Both records, the call log and the ring are cleared because the cases reuse the same ids:
    // CA4DAC9C left in the ring by the binary key would change what happens to the later files of
    // that name.
    std::remove(root_.path(kRecord).c_str());
    std::remove(root_.path(kIds).c_str());
    std::remove((host_.stateDir() + "/calls.log").c_str());
    std::remove((host_.stateDir() + "/rpmkeys").c_str());
    quilltest::WriteWholeFile(dir + "/" + c.file, c.content);
    EXPECT_EQ(utility_.importKeysFromArchive(QString::fromStdString(dir)), c.result);
    // A result of 0 goes with exactly one import and 1 with none, also for the key whose long id
    // is left out of the record.
    EXPECT_EQ(rpmCalls("--import").size(), c.result == 0 ? 1u : 0u) << "an unreadable key is never installed";
    EXPECT_EQ(root_.readFile(kIds), c.ids);
    EXPECT_TRUE(log_.contains(QString::fromUtf8(c.message))) << c.message;
  }
}

TEST_F(SecurityKeys, LongIdRecordFollowsTheImportedKeysFile) {
  using TestKey = FakeUpdateHost::TestKey;
  const std::string dir = root_.path("/keys");
  quilltest::MakeDirs(dir);
  const std::string armoured = FakeUpdateHost::shortIdOf(TestKey::kArmoured) + ".pub";
  const std::string binary = FakeUpdateHost::shortIdOf(TestKey::kBinary) + ".pub";
  const std::string armouredLine =
      "gpg-pubkey-2935cea4-61a2b3c4 " + FakeUpdateHost::longIdOf(TestKey::kArmoured) + "\n";
  const std::string binaryLine =
      "gpg-pubkey-ca4dac9c-61a2b3c4 " + FakeUpdateHost::longIdOf(TestKey::kBinary) + "\n";
  // a key installed and recorded before its long id was: met again, its id is recorded
  fakeUpdate_.addRingKey(FakeUpdateHost::shortIdOf(TestKey::kArmoured));
  root_.writeFile(kRecord, "gpg-pubkey-2935cea4-61a2b3c4;");
  // An unusual mode on purpose: if the new file merely got default permissions, the comparison
  // further down would fail.
  ASSERT_EQ(::chmod(root_.path(kRecord).c_str(), 0640), 0);
  quilltest::WriteWholeFile(dir + "/" + armoured, FakeUpdateHost::publicKeyFile(TestKey::kArmoured));
  EXPECT_EQ(utility_.importKeysFromArchive(QString::fromStdString(dir)), 0);
  // The key is already in the ring and in the record, so only the missing long id is added and rpm
  // is not asked to import it again.
  EXPECT_TRUE(rpmCalls("--import").empty());
  EXPECT_EQ(root_.readFile(kIds), armouredLine);

  // a new key joins the record; the old line is kept once, with the imported-keys file's mode
  quilltest::WriteWholeFile(dir + "/" + binary, FakeUpdateHost::publicKeyFile(TestKey::kBinary));
  // The directory now holds both files, so the first key is met a second time. Its line must
  // neither double nor move: the new one is added behind it.
  EXPECT_EQ(utility_.importKeysFromArchive(QString::fromStdString(dir)), 0);
  EXPECT_EQ(root_.readFile(kIds), armouredLine + binaryLine);
  EXPECT_EQ(QFile::permissions(QString::fromStdString(root_.path(kIds))),
            QFile::permissions(QString::fromStdString(root_.path(kRecord))));
  // and no scratch file of the atomic write is left beside it
  EXPECT_EQ(QDir(QString::fromStdString(root_.path("/opt/quill")))
                .entryList({QStringLiteral(".GPGimportkeyids*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral(".GPGimportkeyids")});
}

TEST_F(SecurityKeys, RecordNamesTheMakerKeys) {
  // no record: nothing read, nothing created
  EXPECT_TRUE(utility_.readImportedKeys().isEmpty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path(kRecord))));

  // a record that lacks some maker keys gets them appended once
  root_.writeFile(kRecord, keyName(1) + ";gpg-pubkey-aaaa1111-61a2b3c4;");
  // Key 1 is already named and a foreign key stands beside it. The missing names 0, 2 and 3 go
  // behind the existing text in that order, and the foreign entry stays where it is.
  const QStringList keys = utility_.readImportedKeys();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(keys.contains(QString::fromStdString(keyName(i)))) << i;
  const std::string expected =
      keyName(1) + ";gpg-pubkey-aaaa1111-61a2b3c4;" + keyName(0) + ";" + keyName(2) + ";" + keyName(3) + ";";
  EXPECT_EQ(root_.readFile(kRecord), expected);
  // A second read finds all four names and must not append them again; otherwise the record would
  // grow with each read.
  utility_.readImportedKeys();
  EXPECT_EQ(root_.readFile(kRecord), expected);
}

TEST_F(SecurityKeys, LookupMatchesWholeKeyNames) {
  // the ring holds keys whose names contain the id of the key file, but none is it
  const std::string dir = root_.path("/keys");
  quilltest::MakeDirs(dir);
  // The id aaaa11 is the start of aaaa1111 and the end of 00aaaa11, so a search for part of a name
  // would take this key for one already installed and recorded.
  quilltest::WriteWholeFile(dir + "/AAAA11.pub", FakeUpdateHost::publicKeyFile());
  root_.writeFile(kRecord, "gpg-pubkey-aaaa1111-61a2b3c4;gpg-pubkey-00aaaa11-61a2b3c4;");
  fakeUpdate_.addRingKey("aaaa1111");
  fakeUpdate_.addRingKey("00aaaa11");
  EXPECT_EQ(utility_.importKeysFromArchive(QString::fromStdString(dir)), 0);
  // not dropped as recorded: it is imported and recorded under its own name
  ASSERT_EQ(rpmCalls("--import").size(), 1u);
  EXPECT_FALSE(log_.contains(QStringLiteral("Removed the key=[")));
  // The ';' on both sides shows that a whole entry was added behind the existing ones, not that
  // part of a longer name was matched.
  EXPECT_NE(root_.readFile(kRecord).find(";gpg-pubkey-aaaa11-61a2b3c4;"), std::string::npos);
}

TEST_F(SecurityKeys, HostileArchivesAreRefusedBeforeExtraction) {
  fakeUpdate_.useBusyboxTar();
  struct Case {
    const char* name;
    std::vector<Member> members;
  };
  // All but one of the cases pair the bad member with a harmless one, before or after it, so the
  // listing must be checked to its end and one bad member refuses the whole archive. In
  // d/../../x.pub the first .. only undoes d; the second one leaves the directory, although the
  // name does not begin with a climb.
  const Case cases[] = {
      {"an absolute member", {Member::file("AAAA1111.pub", "a\n"), Member::file("/etc/x.pub", "x\n")}},
      {"a climbing member", {Member::file("AAAA1111.pub", "a\n"), Member::file("../x.pub", "x\n")}},
      {"a climbing inner part", {Member::directory("d"), Member::file("d/../../x.pub", "x\n")}},
      {"a symbolic link", {Member::symlink("x.pub", "/etc/passwd"), Member::file("AAAA1111.pub", "a\n")}},
      {"a hard link", {Member::file("AAAA1111.pub", "a\n"), Member::hardlink("x.pub", "AAAA1111.pub")}},
  };
  // One level below /keys, so that ../x.pub unpacked here would land in /keys/x.pub, where the
  // test looks for it.
  const std::string dir = root_.path("/keys/d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(root_.path("/keys"));
    quilltest::RemoveTree(root_.path("/etc"));
    quilltest::MakeDirs(dir);
    std::remove((host_.stateDir() + "/calls.log").c_str());
    FakeUpdateHost::makeTarGz(dir + "/keys.tar.gz", c.members);
    EXPECT_EQ(utility_.importKeysFromArchive(QString::fromStdString(dir)), 1);
    EXPECT_TRUE(log_.contains(QStringLiteral("is refused: its member [")));
    // tar may be run to list the members, but a call with -xvf means that extraction began before
    // the listing was judged.
    for (const FakeHost::Call& call : host_.callsOf("tar"))
      EXPECT_EQ(std::find(call.begin(), call.end(), "-xvf"), call.end()) << "extracted";
    EXPECT_TRUE(rpmCalls("--import").empty());
    // The archive must be the only entry left, which also rules out the harmless members having
    // been unpacked beside it.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keys.tar.gz")});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path("/keys/x.pub"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path("/etc/x.pub"))));
    EXPECT_TRUE(tempEntries().isEmpty());
  }
}

TEST_F(SecurityKeys, SafeArchiveExtractsIntoAPrivateDirectory) {
  fakeUpdate_.useBusyboxTar();
  const std::string dir = root_.path("/keys/d");
  quilltest::MakeDirs(dir);
  // The three files hold the same key under different names. The fake rpm names keys after their
  // files, so the imports can still be told apart.
  FakeUpdateHost::makeTarGz(
      dir + "/keys.tar.gz",
      {Member::directory("sub"), Member::file("BBBB2222.pub", FakeUpdateHost::publicKeyFile()),
       Member::file("sub/CCCC3333.pub", FakeUpdateHost::publicKeyFile())});
  quilltest::WriteWholeFile(dir + "/AAAA1111.pub", FakeUpdateHost::publicKeyFile());
  EXPECT_EQ(utility_.importKeysFromArchive(QString::fromStdString(dir)), 0);
  std::vector<std::string> imported;
  // Unlike the maker keys, each file here has an rpm call of its own, with the bare file name as
  // its argument.
  for (const FakeHost::Call& c : rpmCalls("--import")) imported.push_back(c[2]);
  // the archive's top-level keys join the loose ones; nothing lands in the key directory
  EXPECT_EQ(imported, (std::vector<std::string>{"AAAA1111.pub", "BBBB2222.pub"}));
  // Neither BBBB2222.pub nor sub may appear here: the archive is unpacked elsewhere, and that
  // private directory is gone afterwards, as the last check shows.
  EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("AAAA1111.pub"), QStringLiteral("keys.tar.gz")}));
  // sub/CCCC3333.pub leaves no entry, since only keys at the archive's top level are taken.
  EXPECT_EQ(root_.readFile(kRecord), "gpg-pubkey-aaaa1111-61a2b3c4;gpg-pubkey-bbbb2222-61a2b3c4;");
  EXPECT_TRUE(tempEntries().isEmpty());
}

}  // namespace
