// The proof of a staged update-manager tool kit: the signed aggregate list, with the test
// build's carried key, covering every staged tool file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compsig.h"
#include "constants/updatemanagertoolconstants.h"
#include "cryptohost.h"
#include "logcapture.h"
#include "mirastate.h"
#include "securityutilitylinux.h"
#include "testhostroot.h"
#include "testpki.h"

namespace {

// The order matters as well as the names. sha512sum prints its lines in the order of its
// arguments, so a hash taken over those lines changes when two names are swapped, even if no file
// does.
const std::vector<std::string> kNewerKit = {"gatherlogs.sh",
                                            "x64/tarnoncfg",
                                            "x64/orrery_bin_x64",
                                            "x64/orrery_service_x64",
                                            "x64/orrery_drop_table_x64",
                                            "x64/libtarnoncfg64.so",
                                            "x64/orrery_migration_x64"};

// Lays out a whole kit of the newer naming under /stage and offers the steps that the cases
// combine: stage files, list their checksums, sign the list, verify. Checksums are taken at the
// moment listOf runs, so a change made before it is listed as valid, while a change made after it
// is what the proof must notice.
class SecurityTool : public ::testing::Test {
 protected:
  void SetUp() override {
    quilltest::ProvideCryptoHost(root_);
    // A fatal failure in SetUp keeps the test body from running. Otherwise the cases that expect 1
    // could pass merely because OpenSSL was not loaded.
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
    // The name is part of the content, so no two tool files share a checksum and a line for one
    // file cannot match another.
    for (const std::string& name : kNewerKit) stage(name, "tool file " + name + "\n");
    stage("x64/rest/mirarest", "rest tool\n");
    // the build-information file names the naming, and so the seven tool files
    stage("orrery810_b1.txt", "build\n");
  }

 public:
  // Used by the tampering cases as well.
  std::string staging() const { return root_.path("/stage"); }
  // Names are relative to the stage, in the same form in which the lists and the log messages give
  // them.
  std::string at(const std::string& name) const { return staging() + "/" + name; }
  void stage(const std::string& name, const std::string& content) const {
    const std::string path = at(name);
    // The cut at the last slash gives the folder: x64/rest/mirarest makes /stage/x64/rest, and a
    // plain gatherlogs.sh makes /stage itself. Staging a name again replaces its content.
    quilltest::MakeDirs(path.substr(0, path.rfind('/')));
    quilltest::WriteWholeFile(path, content);
  }
  // "<sha512>  <name>" for each file, as sha512sum prints it.
  std::string listOf(const std::vector<std::string>& names) const {
    // The command runs inside the stage so that the list holds relative names such as
    // x64/tarnoncfg. Names are put in single quotes and so must not contain one.
    std::string command = "cd '" + staging() + "' && sha512sum";
    for (const std::string& name : names) command += " '" + name + "'";
    return quilltest::TestPki::Run(command);
  }
  // The seven tool files and the extra one under x64/rest. The build-information file is not among
  // them, and the proof succeeds without a line for it.
  std::vector<std::string> allFiles() const {
    std::vector<std::string> all = kNewerKit;
    all.push_back("x64/rest/mirarest");
    return all;
  }
  // The aggregate list with its signature by the carried newer key (or another key).
  void signAggregate(const std::string& list, const std::string& key = quilltest::TestToolKey("NEWMIRA5")) {
    // The list must be on disk before the signature is made from it. The key is a key file as
    // TestToolKey gives it, whereas layAndSign further down takes the key's name.
    stage("orrery_aggr_linux64.hash", list);
    quilltest::WriteCompsig(at("orrery_aggr_linux64.hash"), at("orrery_aggr_linux64.compsig"), key);
  }
  int verify() { return utility_.verifyOrreryFiles(QString::fromStdString(staging())); }
  // The case lambdas hold a plain SecurityTool&, and through that type a derived test class may
  // not reach protected members; hence this public accessor and the public helpers above.
  CSecurityUtilityLinux& utility() { return utility_; }

 protected:
  quilltest::TestHostRoot root_;
  quilltest::LogCapture log_;
  CSecurityUtilityLinux utility_;
};

TEST_F(SecurityTool, AggregateListProvesEveryStagedFile) {
  signAggregate(listOf(allFiles()));
  // The proof must leave the process in the directory where it found it, since relative paths
  // elsewhere in the process depend on it.
  const QString before = QDir::currentPath();
  EXPECT_EQ(verify(), 0);
  EXPECT_EQ(QDir::currentPath(), before);
  for (const std::string& name : allFiles())
    EXPECT_TRUE(
        log_.contains(QStringLiteral("Verification of %1 has succeeded").arg(QString::fromStdString(name))))
        << name;
  // the record copy of the key is written beside the kit
  EXPECT_TRUE(QDir(QString::fromStdString(staging())).exists(QStringLiteral("NEWMIRA5.pem")));
}

TEST_F(SecurityTool, AggregateListForms) {
  struct Case {
    const char* name;
    std::function<std::string(std::string)> edit;  // of the list text
    int result;
    const char* message;
  };
  auto upper = [](std::string list) {
    // every checksum field (128 digits at each line start) in capitals
    for (size_t line = 0; line < list.size(); line = list.find('\n', line) + 1) {
      // Only the 128 checksum digits are raised. The file name behind them is compared with its
      // case, so it has to stay as it is; every line must have at least 128 characters.
      for (size_t i = line; i < line + 128; ++i)
        if (list[i] >= 'a' && list[i] <= 'f') list[i] = static_cast<char>(list[i] - 'a' + 'A');
      // For a last line without a newline, find gives npos, and npos + 1 is 0: the loop would
      // begin again at the first line and never end.
      if (list.find('\n', line) == std::string::npos) break;
    }
    return list;
  };
  const std::string orreryBin = "x64/orrery_bin_x64";
  auto dropLine = [](const std::string& name) {
    return [name](std::string list) {
      // The two spaces and the newline fix both ends of the name, so a longer name that merely
      // contains it is not hit.
      const size_t at = list.find("  " + name + "\n");
      // The line starts after the newline before it, or at 0 for the first line. For
      // x64/orrery_bin_x64, 18 characters long, the erased length is 128 + 2 + 18 + 1 = 149, the
      // whole line with its newline.
      const size_t start = list.rfind('\n', at) == std::string::npos ? 0 : list.rfind('\n', at) + 1;
      return list.erase(start, at + name.size() + 3 - start);
    };
  };
  const Case cases[] = {
      {"checksums in upper case", upper, 0, ""},
      {"binary-mode name field",
       [](std::string list) {
         // sha512sum marks binary mode by an asterisk in place of the second space. With a
         // 128-digit checksum the spaces are at 128 and 129 of a line, and 129 becomes the
         // asterisk.
         for (size_t at = list.find("  "); at != std::string::npos; at = list.find("  ", at + 2))
           list[at + 1] = '*';
         return list;
       },
       0, ""},
      {"a tool file without its line", dropLine(orreryBin), 1, "Verification failed for x64/orrery_bin_x64"},
      {"an extra x64 file without its line", dropLine("x64/rest/mirarest"), 1,
       "Verification failed for x64/rest/mirarest"},
      {"a line naming the file only as part of a longer name",
       [orreryBin](std::string list) {
         // The line becomes "old/x64/orrery_bin_x64" with the right checksum. A search for the
         // name as the end of a line would accept it; the proof must compare the whole name field.
         const size_t at = list.find("  " + orreryBin + "\n");
         return list.insert(at + 2, "old/");
       },
       1, "Verification failed for x64/orrery_bin_x64"},
      {"a list that is empty", [](std::string) { return std::string(); }, 1,
       "Verification failed for gatherlogs.sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit comes before the signing, so the signature holds in every row and a result of 1 can
    // only come from what the list says.
    signAggregate(c.edit(listOf(allFiles())));
    EXPECT_EQ(verify(), c.result);
    // An empty message means that the row expects success and names no log text to look for.
    if (*c.message) {
      EXPECT_TRUE(log_.contains(QString::fromUtf8(c.message)));
    }
  }
  // a missing line fails at that file, after the files before it were proven
  signAggregate(dropLine(orreryBin)(listOf(allFiles())));
  const QString before = QStringLiteral("Verification of x64/tarnoncfg has succeeded");
  const QString after = QStringLiteral("Verification of x64/orrery_service_x64 has succeeded");
  // The rows above have already logged both texts, so only the growth of the counts shows what the
  // next run did.
  const int beforeSeen = log_.count(before), afterSeen = log_.count(after);
  EXPECT_EQ(verify(), 1);
  EXPECT_EQ(log_.count(before), beforeSeen + 1);
  // No growth here: the run stopped at orrery_bin_x64 and did not go on to the service file behind
  // it.
  EXPECT_EQ(log_.count(after), afterSeen);
}

TEST_F(SecurityTool, AggregateRouteRefusesAlteredOrUnsignedContent) {
  struct Case {
    const char* name;
    std::function<void(SecurityTool&)> tamper;  // after the list was signed
    const char* message;
  };
  // Each row starts from a kit that would be proven and changes it after signing. The message
  // tells which step refused it: the signature over the list, the line of a file, or the reading
  // of a file.
  const Case cases[] = {
      {"an altered tool file", [](SecurityTool& t) { t.stage("x64/orrery_bin_x64", "other\n"); },
       "Verification failed for x64/orrery_bin_x64"},
      {"an altered file under x64/rest", [](SecurityTool& t) { t.stage("x64/rest/mirarest", "other\n"); },
       "Verification failed for x64/rest/mirarest"},
      {"an unlisted file added under x64",
       [](SecurityTool& t) { t.stage("x64/hchandriver/hchan.ko", "x\n"); },
       "Verification failed for x64/hchandriver/hchan.ko"},
      {"a missing tool file", [](SecurityTool& t) { std::remove(t.at("x64/tarnoncfg").c_str()); },
       "Unable to generate sha512sum hash for x64/tarnoncfg"},
      {"the list altered after signing",
       [](SecurityTool& t) { t.stage("orrery_aggr_linux64.hash", t.listOf(t.allFiles()) + "\n"); },
       "EVP_DigestVerifyFinal failure"},
      {"no signature file", [](SecurityTool& t) { std::remove(t.at("orrery_aggr_linux64.compsig").c_str()); },
       "Error opening the hash signature file"},
      // a key that came with the bundle is not read: the carried one decides
      {"signed by another key that the bundle carries as NEWMIRA5.pem",
       [](SecurityTool& t) {
         // The list is signed again with MIRA5, and the public half of that key is laid in the
         // stage under the name of the expected key. Signature and staged key agree with each
         // other, so a proof that read the staged key would accept them.
         t.signAggregate(t.listOf(t.allFiles()), quilltest::TestToolKey("MIRA5"));
         quilltest::TestPki::Run("openssl rsa -in '" + quilltest::TestToolKey("MIRA5") + "' -pubout -out '" +
                                 t.at("NEWMIRA5.pem") + "'");
       },
       "EVP_DigestVerifyFinal failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything a row may have changed is put back first: the key file, which an earlier proof or
    // the last row writes, the added driver file, the tool files, and with signAggregate the list
    // and its signature.
    std::remove(at("NEWMIRA5.pem").c_str());
    std::remove(at("x64/hchandriver/hchan.ko").c_str());
    for (const std::string& name : kNewerKit) stage(name, "tool file " + name + "\n");
    stage("x64/rest/mirarest", "rest tool\n");
    signAggregate(listOf(allFiles()));
    c.tamper(*this);
    EXPECT_EQ(verify(), 1);
    EXPECT_TRUE(log_.contains(QString::fromUtf8(c.message))) << c.message;
  }
}

}  // namespace

namespace {

// Four of the seven names differ from the newer kit by the prefix "tarn"; gatherlogs.sh,
// x64/tarnoncfg and the library are the same in both. The order matches the newer one.
const std::vector<std::string> kOlderKit = {"gatherlogs.sh",
                                            "x64/tarnoncfg",
                                            "x64/tarnorrery_bin_x64",
                                            "x64/tarnorrery_service_x64",
                                            "x64/tarnorrery_drop_table_x64",
                                            "x64/libtarnoncfg64.so",
                                            "x64/tarnorrery_migration_x64"};

// A kit of either naming proven by a hash of its checksum lines.
class SecurityToolHashOfHashes : public SecurityTool {
 public:
  // Lays out the kit and its build-information file, and signs the hash of hashes that
  // sha512sum gives, edited.
  void layAndSign(bool newer, const std::function<std::string(std::string)>& edit = nullptr,
                  const std::string& key = "") {
    const std::vector<std::string>& kit = newer ? kNewerKit : kOlderKit;
    for (const std::string& name : kit) stage(name, "tool file " + name + "\n");
    // The build-information file tells the proof which naming to expect, and with it which seven
    // files to hash and which key to use. It must therefore agree with the kit laid out above.
    stage(newer ? "orrery810_b1.txt" : "tarnorrery742_b3.txt", "build\n");
    std::string command = "cd '" + staging() + "' && sha512sum";
    for (const std::string& name : kit) command += " '" + name + "'";
    // The second sha512sum reads from the pipe, so the result is one line: 128 digits, two spaces
    // and "-" as the name. The proof compares this name field too, as the row without it shows.
    std::string hash = quilltest::TestPki::Run(command + " | sha512sum");
    if (edit) hash = edit(hash);
    stage("orrery_linux64.hash", hash);
    // A key given by name wins; otherwise the naming chooses, NEWMIRA5 for the newer and MIRA5 for
    // the older. An older kit signed with NEWMIRA5 is refused, so the two keys are not
    // interchangeable.
    quilltest::WriteCompsig(at("orrery_linux64.hash"), at("orrery_linux64.compsig"),
                            quilltest::TestToolKey(!key.empty() ? key
                                                   : newer      ? "NEWMIRA5"
                                                                : "MIRA5"));
  }
  // Stages nothing, unlike the base. The base also lays out x64/rest/mirarest, which a hash over
  // the seven tool files does not cover, and that alone would make the proof fail.
  void SetUp() override {
    quilltest::ProvideCryptoHost(root_);
    ASSERT_EQ(CGlobal::loadOpenSSL(), 0);
  }
};

TEST_F(SecurityToolHashOfHashes, Forms) {
  struct Case {
    const char* name;
    bool newer;
    std::function<std::string(std::string)> edit;
    std::string key;  // empty: the naming's own
    std::function<void(SecurityTool&)> tamper;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"newer naming", true, nullptr, "", nullptr, 0, "Verification of orrery hash has succeeded"},
      {"older naming", false, nullptr, "", nullptr, 0, "Verification of orrery hash has succeeded"},
      {"an extra blank line at the end", true, [](std::string h) { return h + "\n\n"; }, "", nullptr, 0,
       "Verification of orrery hash has succeeded"},
      {"the checksum without its name field", true, [](std::string h) { return h.substr(0, 128) + "\n"; }, "",
       nullptr, 1,
       "Hash strings of Orrery files in Sheaf did not match with the hash strings carried by Quill"},
      {"older naming signed with the newer key", false, nullptr, "NEWMIRA5", nullptr, 1,
       "EVP_DigestVerifyFinal failure"},
      {"an altered tool file", true, nullptr, "",
       [](SecurityTool& t) { t.stage("x64/orrery_bin_x64", "other\n"); }, 1,
       "Hash strings of Orrery files in Sheaf did not match with the hash strings carried by Quill"},
      {"a missing tool file", false, nullptr, "",
       [](SecurityTool& t) { std::remove(t.at("x64/tarnoncfg").c_str()); }, 1,
       "Unable to generate quill-orrery.hash"},
      {"a file under x64 the hash does not cover", true, nullptr, "",
       [](SecurityTool& t) { t.stage("x64/rest/mirarest", "rest\n"); }, 1,
       "The tool file x64/rest/mirarest is not covered by orrery_linux64.hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A clean stage keeps files of the two namings from mixing. In the first round there is no
    // stage yet; removeRecursively answers true for a folder that does not exist.
    ASSERT_TRUE(QDir(QString::fromStdString(staging())).removeRecursively());
    layAndSign(c.newer, c.edit, c.key);
    if (c.tamper) c.tamper(*this);
    // Several rows share a message, so the count must grow by exactly one; a text left from an
    // earlier row does not pass.
    const int seen = log_.count(QString::fromUtf8(c.message));
    const QString before = QDir::currentPath();
    EXPECT_EQ(verify(), c.result);
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(log_.count(QString::fromUtf8(c.message)), seen + 1) << c.message;
  }
}

TEST_F(SecurityToolHashOfHashes, BothListsAreCheckedByTheAggregateOnly) {
  // The signature is valid but the signed text is no hash, so the proof by hash of hashes would
  // fail here. A result of 0 means that the aggregate list alone decided.
  layAndSign(true, [](std::string) { return std::string("not the hash\n"); });
  stage("x64/rest/mirarest", "rest tool\n");
  signAggregate(listOf(allFiles()));
  EXPECT_EQ(verify(), 0);
  EXPECT_FALSE(log_.contains(QStringLiteral("Hash strings of Orrery files")));
}

}  // namespace

namespace {

// The committed kit of a tool version that the test build carries a list for.
class SecurityToolPerVersion : public SecurityTool {
 public:
  // The kit comes from the source tree because the carried list has fixed checksums: these files
  // must keep their exact bytes. Nothing is signed here. Versions calls this again for every row
  // to get a fresh copy.
  void SetUp() override {
    quilltest::ProvideCryptoHost(root_);
    quilltest::MakeDirs(staging());
    // The "/." at the end copies the content of the folder and not the folder itself, so x64 lies
    // directly under the stage.
    quilltest::TestPki::Run("cp -R '" + std::string(QUILL_SOURCE_DIR) +
                            "/tests/support/umtrust/kits/835/.' '" + staging() + "'");
    // each case stages the build-information files it means
    quilltest::TestPki::Run("find '" + staging() + "' -name '*orrery*_b*.txt' -delete");
  }
};

TEST_F(SecurityToolPerVersion, Versions) {
  struct Case {
    const char* name;
    std::vector<std::string> buildFiles;
    std::function<void(SecurityTool&)> tamper;
    int result;
    std::vector<std::string> logged;
    std::vector<std::string> notLogged;
  };
  const std::string proven = "The verification of Orrery Files for version=[835] has succeeded.";
  const std::string undetermined = "The TarnOrrery version cannot be determined at stagingDirectory=[";
  // In name order the second row gives orrery700, orrery835, tarnorrery742. No list is found for
  // 700, 835 is proven, and 742 must not be tried at all, which its notLogged text checks.
  const Case cases[] = {
      {"the carried version", {"orrery835_b12.txt"}, nullptr, 0, {proven}, {}},
      {"versions tried in name order, the first proven wins",
       {"tarnorrery742_b3.txt", "orrery700_b1.txt", "orrery835_b12.txt"},
       nullptr,
       0,
       {"The SHA512 file=[orrery700.sha512] could not be located", proven},
       {"orrery742.sha512"}},
      {"a build file that gives no version", {"x_orrery_b1.txt"}, nullptr, 1, {undetermined}, {}},
      {"no build file", {}, nullptr, 1, {undetermined}, {}},
      {"a version without a carried list",
       {"tarnorrery742_b3.txt"},
       nullptr,
       1,
       {"The SHA512 file=[orrery742.sha512] could not be located"},
       {}},
      {"a version naming a path", {"orrery..%2F835_b1.txt"}, nullptr, 1, {"could not be located"}, {}},
      {"an altered tool file",
       {"orrery835_b12.txt"},
       [](SecurityTool& t) { t.stage("x64/orrery_bin_x64", "other\n"); },
       1,
       {"The SHA512 verification of version=[835] has failed. Orrery not verified.",
        "x64/orrery_bin_x64: FAILED"},
       {}},
      {"a file under x64 the list does not name",
       {"orrery835_b12.txt"},
       [](SecurityTool& t) { t.stage("x64/hchandriver/extra.ko", "driver\n"); },
       1,
       {"The tool file x64/hchandriver/extra.ko is not covered by orrery835.sha512"},
       {}},
      // a list that came with the bundle is not read: the carried one decides
      {"a staged list matching an altered file",
       {"orrery835_b12.txt"},
       [](SecurityTool& t) {
         // The file is changed first and listed afterwards, so the staged list fits the altered
         // file. Only the carried list still has the checksum from before the change.
         t.stage("x64/orrery_bin_x64", "other\n");
         t.stage("orrery835.sha512",
                 quilltest::TestPki::Run("cd '" + t.staging() +
                                         "' && find gatherlogs.sh x64 -type f | xargs sha512sum"));
       },
       1,
       {"The SHA512 verification of version=[835] has failed."},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture of its own for each row: the notLogged texts would otherwise be found in what
    // earlier rows logged.
    quilltest::LogCapture log;
    ASSERT_TRUE(QDir(QString::fromStdString(staging())).removeRecursively());
    SetUp();
    for (const std::string& name : c.buildFiles) stage(name, "build\n");
    if (c.tamper) c.tamper(*this);
    const QString before = QDir::currentPath();
    EXPECT_EQ(verify(), c.result);
    EXPECT_EQ(QDir::currentPath(), before);
    for (const std::string& text : c.logged) EXPECT_TRUE(log.contains(QString::fromStdString(text))) << text;
    for (const std::string& text : c.notLogged)
      EXPECT_FALSE(log.contains(QString::fromStdString(text))) << text;
  }
}

TEST_F(SecurityToolPerVersion, BuildVersionsFromNames) {
  // The version is what stands between the prefix and "_b": tarnorrery742_b3.txt gives 742. The
  // name must begin with orrery or tarnorrery in lower case, other names are passed over, and the
  // answer keeps the order of the input.
  EXPECT_EQ(CSecurityUtilityLinux::readOrreryBuildVersions(
                {"orrery835_b12.txt", "tarnorrery742_b3.txt", "x_orrery_b1.txt", "Orrery9_b1.txt"}),
            (QStringList{"835", "742"}));
}

}  // namespace

namespace {

TEST_F(SecurityTool, BundleFileCoveredByTheSignedList) {
  const std::string bundle = root_.path("/bundle");
  const std::string conf = "tarnquill_conf/quill_cfg.dat";
  struct Case {
    const char* name;
    std::string listed;  // the name the list gives the settings file
    std::string key;
    std::string content;  // of the file after signing
    bool withList;
    int result;
  };
  // A 0 needs a signed list that is present, a signature by NEWMIRA5, a line with the file's full
  // relative name, and the checksum of its present content. Each later row takes away one of
  // these.
  const Case cases[] = {
      {"listed with its checksum", conf, "NEWMIRA5", "", true, 0},
      {"altered after signing", conf, "NEWMIRA5", "[<SAVELOGS>]\ntrue\n", true, 1},
      {"not listed", "other_conf/quill_cfg.dat", "NEWMIRA5", "", true, 1},
      {"signed by another key", conf, "MIRA5", "", true, 1},
      {"no signed list", conf, "NEWMIRA5", "", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(QString::fromStdString(bundle)).removeRecursively());
    quilltest::MakeDirs(bundle + "/tarnquill_conf");
    quilltest::MakeDirs(bundle + "/assets/signature");
    quilltest::WriteWholeFile(bundle + "/" + conf, "[<SAVELOGS>]\nfalse\n");
    if (c.withList) {
      std::string line = quilltest::TestPki::Run("cd '" + bundle + "' && sha512sum '" + conf + "'");
      // Only the name is exchanged and the checksum stays right. In the "not listed" row the proof
      // must so refuse a line whose digits match but whose folder differs.
      line.replace(line.find(conf), conf.size(), c.listed);
      const std::string list = bundle + "/assets/signature/orrery_aggr_linux64.hash";
      quilltest::WriteWholeFile(list, line);
      quilltest::WriteCompsig(list, bundle + "/assets/signature/orrery_aggr_linux64.compsig",
                              quilltest::TestToolKey(c.key));
    }
    // Written after the signing, so the list still has the checksum of the first content. An empty
    // content leaves the file as it was.
    if (!c.content.empty()) quilltest::WriteWholeFile(bundle + "/" + conf, c.content);
    EXPECT_EQ(utility_.verifyListedBundleFile(QString::fromStdString(bundle), QString::fromStdString(conf)),
              c.result);
  }
  // nothing is written into the bundle
  EXPECT_FALSE(QFile::exists(QString::fromStdString(bundle + "/assets/signature/NEWMIRA5.pem")));
}

}  // namespace

namespace {

// A list whose path gives the signed bytes to the first read and other bytes to any later
// one: the path is a link to a FIFO, and before the first reader sees the end of the
// signed bytes the link is turned to a file of the others.
class ListThatChanges {
 public:
  // The order counts: the later content must exist before the link can turn to it, and the FIFO
  // before the writer opens it. The thread starts last and waits in the background, so the
  // constructor returns before any reader has come.
  ListThatChanges(const std::string& path, const std::string& first, const std::string& later)
      : path_(path), fifo_(path + ".fifo") {
    quilltest::WriteWholeFile(path + ".later", later);
    std::remove(path.c_str());
    std::remove(fifo_.c_str());
    if (::mkfifo(fifo_.c_str(), 0600) != 0 || ::symlink(fifo_.c_str(), path.c_str()) != 0)
      throw std::runtime_error("cannot make the changing list " + path);
    writer_ = std::thread([this, first] {
      // Opening a FIFO for writing blocks until someone opens it for reading, which is how the
      // thread learns of the first read.
      const int fd = ::open(fifo_.c_str(), O_WRONLY);
      if (fd < 0) return;
      if (!stop_) {
        ++reads_;
        // The new link is made under another name and renamed over the path, so the path exists at
        // every moment. This comes before the write: the reader sees the end of the data only
        // after close, and by then the path already leads to the later file.
        const std::string relinked = path_ + ".relink";
        std::remove(relinked.c_str());
        if (::symlink((path_ + ".later").c_str(), relinked.c_str()) != 0 ||
            ::rename(relinked.c_str(), path_.c_str()) != 0 ||
            ::write(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size()))
          failed_ = true;
      }
      ::close(fd);
    });
  }
  ~ListThatChanges() {
    // a writer still waiting for its reader is let go without writing
    stop_ = true;
    // A non-blocking open for reading returns at once and releases a writer that still waits in
    // its own open. stop_ is set before, so that the writer then leaves without writing. The
    // descriptor stays open until the join, or the writer could miss its reader.
    const int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
    // Removed only after the join, because until then the writer may still rename a link onto the
    // path.
    for (const std::string& f : {path_, fifo_, path_ + ".later"}) std::remove(f.c_str());
  }
  // Whether the first read came, and the link was turned.
  bool firstReadServed() const { return reads_ == 1 && !failed_; }

 private:
  std::string path_;
  std::string fifo_;
  // Started in the constructor's body and not in the initialiser list: the atomics below are
  // initialised after this member, and the thread uses them at once.
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<int> reads_{0};
};

// Each signed list is proven and parsed as the same bytes: a list that reads otherwise the
// second time cannot vouch for a file changed after signing.
TEST_F(SecurityTool, SignedListsAreReadOnce) {
  struct Case {
    const char* name;
    std::function<int(SecurityTool&)> prove;
  };
  const Case cases[] = {
      {"the aggregate list",
       [](SecurityTool& t) {
         t.signAggregate(t.listOf(t.allFiles()));
         // The signed bytes must be kept now, since ListThatChanges replaces the file at this
         // path.
         const std::string signedList = quilltest::ReadWholeFile(t.at("orrery_aggr_linux64.hash"));
         t.stage("x64/orrery_bin_x64", "changed after signing\n");
         // The later list is taken after the change and so fits the altered file. A proof that
         // checked the signature on one read and parsed a second would answer 0; one that uses the
         // first bytes for both answers 1.
         ListThatChanges list(t.at("orrery_aggr_linux64.hash"), signedList, t.listOf(t.allFiles()));
         const int result = t.verify();
         EXPECT_TRUE(list.firstReadServed());
         return result;
       }},
      {"the hash of hashes",
       [](SecurityTool& t) {
         // Kept as a command and not as a result, because it runs twice: before the change for the
         // signed hash, and after it for the bytes of a later read.
         const std::string seven = "cd '" + t.staging() + "' && sha512sum " +
                                   QStringList(umtool::provenToolFiles(true)).join(' ').toStdString();
         t.stage("orrery_linux64.hash", quilltest::TestPki::Run(seven + " | sha512sum"));
         quilltest::WriteCompsig(t.at("orrery_linux64.hash"), t.at("orrery_linux64.compsig"),
                                 quilltest::TestToolKey("NEWMIRA5"));
         const std::string signedHash = quilltest::ReadWholeFile(t.at("orrery_linux64.hash"));
         t.stage("x64/orrery_bin_x64", "changed after signing\n");
         // The hash of hashes does not cover this file. If it stayed, the proof would fail because
         // of it, and the 1 would say nothing about the list being read once.
         std::remove(t.at("x64/rest/mirarest").c_str());
         ListThatChanges list(t.at("orrery_linux64.hash"), signedHash,
                              quilltest::TestPki::Run(seven + " | sha512sum"));
         const int result = t.verify();
         EXPECT_TRUE(list.firstReadServed());
         return result;
       }},
      {"a bundle's settings file",
       [](SecurityTool& t) {
         // The bundle lies inside the stage, so clearing the stage for the next row removes it
         // too.
         const std::string bundle = t.staging() + "/bundle";
         const std::string conf = "tarnquill_conf/quill_cfg.dat";
         quilltest::MakeDirs(bundle + "/tarnquill_conf");
         quilltest::MakeDirs(bundle + "/assets/signature");
         quilltest::WriteWholeFile(bundle + "/" + conf, "[<SAVELOGS>]\nfalse\n");
         const std::string lineOf = "cd '" + bundle + "' && sha512sum '" + conf + "'";
         const std::string listPath = bundle + "/assets/signature/orrery_aggr_linux64.hash";
         quilltest::WriteWholeFile(listPath, quilltest::TestPki::Run(lineOf));
         quilltest::WriteCompsig(listPath, bundle + "/assets/signature/orrery_aggr_linux64.compsig",
                                 quilltest::TestToolKey("NEWMIRA5"));
         const std::string signedList = quilltest::ReadWholeFile(listPath);
         // The settings change from false to true after signing; the later list made in the next
         // step has the checksum of the changed file.
         quilltest::WriteWholeFile(bundle + "/" + conf, "[<SAVELOGS>]\ntrue\n");
         ListThatChanges list(listPath, signedList, quilltest::TestPki::Run(lineOf));
         const int result =
             t.utility().verifyListedBundleFile(QString::fromStdString(bundle), QString::fromStdString(conf));
         EXPECT_TRUE(list.firstReadServed());
         return result;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(QString::fromStdString(staging())).removeRecursively());
    // Clearing the stage and laying it out again also takes away the signed lists of the row
    // before. This matters for the hash of hashes, which is not consulted while an aggregate list
    // is there.
    SetUp();
    EXPECT_EQ(c.prove(*this), 1);
  }
}

}  // namespace

namespace {

// At the stage a kit file no list covers is left out where the kit can do without it;
// before a later tool run nothing is left out: the same file makes the proof fail.
TEST_F(SecurityTool, UncoveredFilesAtTheStageAndBeforeALaterRun) {
  stage("tarnoncfg", "tool file x64/tarnoncfg\n");  // a copy of the proven x64 file
  stage("masterdependency.xml", "dependencies\n");
  // The list names neither of the two files added above. The copy is kept because its content
  // equals that of the proven x64/tarnoncfg, and the dependency file is removed.
  signAggregate(listOf(allFiles()));
  const QDir dir(QString::fromStdString(staging()));
  EXPECT_EQ(verify(), 0);
  EXPECT_TRUE(dir.exists(QStringLiteral("tarnoncfg")));
  EXPECT_FALSE(dir.exists(QStringLiteral("masterdependency.xml")));
  EXPECT_EQ(utility_.reverifyOrreryFiles(dir.path()), 0);

  struct Case {
    const char* name;
    std::string file;
    std::string content;
  };
  const Case cases[] = {
      {"an extra file added after the stage", "masterdependency.xml", "dependencies\n"},
      {"a top-level copy changed after the stage", "tarnoncfg", "changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dependency file was left out at the stage, so its content reads as empty here; the
    // clean-up below takes empty to mean that the file was not there.
    const std::string before = quilltest::ReadWholeFile(at(c.file));
    stage(c.file, c.content);
    // The check before a later run only refuses. It does not remove the file as verify did, so the
    // same addition that the stage tolerates gives 1 here.
    EXPECT_EQ(utility_.reverifyOrreryFiles(dir.path()), 1);
    EXPECT_TRUE(
        log_.contains(QStringLiteral("The tool-kit file %1 is not covered by orrery_aggr_linux64.hash; "
                                     "the tool is not run")
                          .arg(QString::fromStdString(c.file))));
    // nothing is left out then: the file is there as it was found
    EXPECT_EQ(quilltest::ReadWholeFile(at(c.file)), c.content);
    if (before.empty())
      std::remove(at(c.file).c_str());
    else
      stage(c.file, before);
    // With the one file put back the kit passes again, so the refusal came from that file alone
    // and left nothing behind.
    EXPECT_EQ(utility_.reverifyOrreryFiles(dir.path()), 0);
  }
}

}  // namespace
