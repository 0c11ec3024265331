// The initialisation after an installation: the provider registration, the installer's
// two settings files imported (the backup first) and removed once imported, and the
// recovery file removed only when every step succeeded.
#include <gtest/gtest.h>

#include <QFile>
#include <QSharedPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "answeringstep.h"
#include "applicationoperations.h"
#include "commandexecutor.h"
#include "logcapture.h"
#include "postinstallinitialisation.h"
#include "testhostroot.h"

namespace {

// Runs CPostInstallInitialisation on hand-over files laid in a test host root, with the
// registration and the imports replaced by doubles that return the codes a table row sets. Each
// row lays its files, runs the initialisation once, then compares the answer, the order of the
// imports and the files left. The steps do not stop at a failure: later ones still run, and each
// settings file is judged by its own import.
constexpr const char* kRecovery = "/usr/local/quill/quill_recovery.dat";
constexpr const char* kBackup = "/usr/local/quill/quill_cfg_bkp.dat";
constexpr const char* kUser = "/usr/local/quill/quill_cfg.dat";

// The application's imports as the initialisation calls them, answering per file.
class RecordingOperations : public CApplicationOperations {
 public:
  // Records only the last part of the path, so the expected names do not depend on where the host
  // root lies. A file without a set answer imports with 0, which is success.
  int importSettingsFromBackup(bool, CRISInterface*, CRISAdapter*, bool kestrel, const QString& path,
                               bool importEverything) override {
    const std::string name = path.section(QLatin1Char('/'), -1).toStdString();
    imports.push_back(name);
    EXPECT_TRUE(kestrel);
    EXPECT_FALSE(importEverything);
    return answers.count(name) ? answers[name] : 0;
  }
  int restoreInstallingSettingsBackup(bool, CRISInterface*, CRISAdapter*, bool) override { return 1; }
  int runMiraQueuedUpdate(bool, CRISInterface*, CRISAdapter*, bool, const QString&) override { return 1; }

  std::vector<std::string> imports;
  std::map<std::string, int> answers;
};

using RegisterProvider = quilltest::AnsweringStep;

class PostInstall : public testing::Test {
 protected:
  bool exists(const char* path) const { return QFile::exists(QString::fromStdString(root_.path(path))); }

  quilltest::TestHostRoot root_;
  quilltest::LogCapture log_;
};

TEST_F(PostInstall, HandOverFilesByOutcome) {
  // The first three flags say which files are laid, the three numbers what each step returns,
  // where anything but 0 is a failure, and the last three flags which files remain.
  struct Case {
    const char* name;
    bool recovery, backup, user;
    int registration, backupImport, userImport;
    bool answer;
    std::vector<std::string> imports;
    bool recoveryAfter, backupAfter, userAfter;
  };
  // In the row where the backup import returns 7, the user file is still imported and removed,
  // while the backup and the recovery file stay and the answer is false. A failed registration
  // keeps only the recovery file, since both imports succeeded.
  const Case cases[] = {
      {"both files, all succeed",
       true,
       true,
       true,
       0,
       0,
       0,
       true,
       {"quill_cfg_bkp.dat", "quill_cfg.dat"},
       false,
       false,
       false},
      {"only the recovery file", true, false, false, 0, 0, 0, true, {}, false, false, false},
      {"user import fails",
       true,
       true,
       true,
       0,
       0,
       1,
       false,
       {"quill_cfg_bkp.dat", "quill_cfg.dat"},
       true,
       false,
       true},
      {"backup import fails",
       true,
       true,
       true,
       0,
       7,
       0,
       false,
       {"quill_cfg_bkp.dat", "quill_cfg.dat"},
       true,
       true,
       false},
      {"registration fails",
       true,
       true,
       true,
       1,
       0,
       0,
       false,
       {"quill_cfg_bkp.dat", "quill_cfg.dat"},
       true,
       false,
       false},
      // A plain deploy-finish with nothing to initialise answers false (the command then 1).
      {"nothing present", false, false, false, 0, 0, 0, false, {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.recovery) root_.writeFile(kRecovery, "");
    if (c.backup) root_.writeFile(kBackup, "[Settings]\nMode=onDemand\n");
    if (c.user) root_.writeFile(kUser, "[Settings]\nMode=autodeploy\n");
    // Made anew for each row, so the recorded imports start empty.
    RecordingOperations operations;
    operations.answers = {{"quill_cfg_bkp.dat", c.backupImport}, {"quill_cfg.dat", c.userImport}};
    const QSharedPointer<RegisterProvider> provider(new RegisterProvider(c.registration));
    CPostInstallInitialisation init(true, nullptr, nullptr, true, provider, operations);
    EXPECT_EQ(init.initialiseAfterInstall(), c.answer);
    // Registration runs exactly once in every row, even with no file present or when an import
    // fails.
    EXPECT_EQ(provider->runs, 1);
    EXPECT_EQ(operations.imports, c.imports);
    EXPECT_EQ(exists(kRecovery), c.recoveryAfter);
    EXPECT_EQ(exists(kBackup), c.backupAfter);
    EXPECT_EQ(exists(kUser), c.userAfter);
    // Failing rows leave files behind on purpose; without this they would be found by the next
    // row, which lays only its own.
    for (const char* f : {kRecovery, kBackup, kUser}) QFile::remove(QString::fromStdString(root_.path(f)));
  }
  // The log spans all rows, so this shows that the message was written at least once, not in which
  // row.
  EXPECT_TRUE(log_.text().contains(QLatin1String("Recovery file successfully deleted after initialisation")));
}

}  // namespace
