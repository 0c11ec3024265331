// The name-space record classes and their checks: class names, copies and fresh
// records, the validating readers' verdicts and log lines, and the staging-directory
// rule with its marker.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

#include "global.h"
#include "helmtasksettingsns.h"
#include "logcapture.h"
#include "mirataskqueuens.h"
#include "operatingsystemsettingsns.h"
#include "stagingdirectory.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"
#include "tarntoolssysteminventoryns.h"
#include "tasksettingsns.h"
#include "testhostroot.h"

namespace {

class Records : public testing::Test {
 protected:
  void SetUp() override { log_.reset(new quilltest::LogCapture); }
  void TearDown() override { log_.reset(); }

  quilltest::TestHostRoot root_;
  std::unique_ptr<quilltest::LogCapture> log_;
};

HSharedPtr Json(const char* text) {
  HSharedPtr record = CHIntent::fromJson(QString::fromUtf8(text));
  EXPECT_TRUE(record) << text;
  return record;
}

TEST_F(Records, ClassesCopiesAndFreshRecords) {
  struct Case {
    const char* className;
    std::function<CHIntent*()> make;
    std::function<CHIntent*(const CHIntent&)> copy;
    std::function<bool(const CHIntent*)> isType;
  };
#define QUILL_RECORD_CASE(T)                                                                 \
  Case {                                                                                     \
#T, [] { return new T(); }, [](const CHIntent& s) { return new T(s); },                    \
        [](const CHIntent* r) { return dynamic_cast<const T*>(r) != nullptr; } \
  }
  const Case cases[] = {QUILL_RECORD_CASE(CTarnToolsNS),        QUILL_RECORD_CASE(CTarnToolsSettingsNS),
                        QUILL_RECORD_CASE(CTaskSettingsNS),     QUILL_RECORD_CASE(COperatingSystemSettingsNS),
                        QUILL_RECORD_CASE(CHelmTaskSettingsNS), QUILL_RECORD_CASE(CMIRATaskQueueNS)};
#undef QUILL_RECORD_CASE
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<CHIntent> fresh(c.make());
    EXPECT_EQ(fresh->className(), QLatin1String(c.className));
    EXPECT_TRUE(fresh->attributeNames().isEmpty());

    const HSharedPtr answer = Json(R"({"Mode":"OnDemand","RebootOptions":{"DelaySeconds":60}})");
    std::unique_ptr<CHIntent> copy(c.copy(*answer));
    EXPECT_TRUE(c.isType(copy.get()));
    EXPECT_EQ(copy->toJson(), answer->toJson());

    std::unique_ptr<CHIntent> cloned(copy->clone());
    EXPECT_TRUE(c.isType(cloned.get()));
    EXPECT_EQ(cloned->toJson(), copy->toJson());
    std::unique_ptr<CHIntent> created(copy->create());
    EXPECT_TRUE(c.isType(created.get()));
    EXPECT_EQ(created->className(), QLatin1String(c.className));
    EXPECT_TRUE(created->attributeNames().isEmpty());
  }
}

TEST_F(Records, SystemInventoryNamesItselfOnWave10) {
  ASSERT_TRUE(CGlobal::isWave10Server());
  CTarnToolsSystemInventoryNS fresh;
  bool ok = false;
  EXPECT_EQ(fresh.getString(QStringLiteral("@odata.id"), ok),
            QStringLiteral("/redfish/v1/Systems/1/tarnquill/systeminventory/"));
  EXPECT_EQ(fresh.getString(QStringLiteral("@odata.context"), ok),
            QStringLiteral("/redfish/v1/$metadata#quill.quill/"));
  EXPECT_EQ(fresh.attributeNames().size(), 2);
  // A copy holds the source's attributes only.
  const HSharedPtr answer = Json(R"({"HasFailedDependencies":false})");
  CTarnToolsSystemInventoryNS copy(*answer);
  EXPECT_EQ(copy.attributeNames(), QStringList{QStringLiteral("HasFailedDependencies")});
  std::unique_ptr<CHIntent> created(copy.create());
  EXPECT_EQ(created->attributeNames().size(), 2);
}

const char kGoodRoot[] =
    R"({"PollingIntervalInMinutes":60,"StagingDirectory":"/tmp/stagingdirectory","Mode":"AutoStage",)"
    R"("OperationRequestor":"OS Administrator"})";

TEST_F(Records, RootCheck) {
  struct Case {
    const char* name;
    const char* property;
    const char* json;  // the property's new value; null: removed
    bool valid;
    const char* line;  // logged
  };
  const Case cases[] = {
      {"good", nullptr, nullptr, true, ""},
      {"polling 1", "PollingIntervalInMinutes", "1", false, "PollingIntervalInMinutes value 1 is invalid"},
      {"polling 2", "PollingIntervalInMinutes", "2", true, ""},
      {"polling 1440", "PollingIntervalInMinutes", "1440", true, ""},
      {"polling 1441", "PollingIntervalInMinutes", "1441", false,
       "PollingIntervalInMinutes value 1441 is invalid"},
      {"polling missing", "PollingIntervalInMinutes", nullptr, false,
       "Unable to find polling interval in quill settings namespace"},
      {"staging empty", "StagingDirectory", "\"\"", false, "Staging directory value  is invalid"},
      {"staging missing", "StagingDirectory", nullptr, false,
       "Unable to find Staging directory in quill settings namespace"},
      {"staging under /opt/quill", "StagingDirectory", "\"/opt/quill/staging\"", true, ""},
      {"staging is /etc", "StagingDirectory", "\"/etc\"", false, "Staging directory value /etc is invalid"},
      {"staging relative", "StagingDirectory", "\"stage\"", false,
       "Staging directory value stage is invalid"},
      {"staging in vital", "StagingDirectory", "\"/opt/quill/vital/s\"", false,
       "Staging directory value /opt/quill/vital/s is invalid"},
      {"mode lower case", "Mode", "\"autodeployreboot\"", true, ""},
      {"mode bad", "Mode", "\"Auto\"", false, "Mode value Auto is invalid"},
      {"mode missing", "Mode", nullptr, false, "Unable to find mode in quill namespace"},
      {"requestor lower case", "OperationRequestor", "\"os administrator\"", true, ""},
      {"requestor bad", "OperationRequestor", "\"Someone\"", false,
       "OperationRequestor value Someone is invalid"},
      {"requestor missing", "OperationRequestor", nullptr, false,
       "Unable to find OperationRequestor in tarnquill namespace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HSharedPtr answer = Json(kGoodRoot);
    if (c.property) {
      answer->removeAttribute(QLatin1String(c.property));
      if (c.json) {
        const HSharedPtr value = Json((std::string("{\"") + c.property + "\":" + c.json + "}").c_str());
        value->copyAttributesTo(answer);
      }
    }
    const QString before = answer->toJson();
    const int lines = c.line[0] ? log_->count(QLatin1String(c.line)) : 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTarnToolsNS(*answer).validate(), c.valid);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer->toJson(), before);
    if (c.line[0]) {
      EXPECT_EQ(log_->count(QLatin1String(c.line)), lines + 1);
    }
  }
}

const char kGoodSettings[] =
    R"({"UriBaseline":"None","AdditionalBaseline":"https://h/b.iso","RequestStatus":"Idle",)"
    R"("OperationMode":"Offline","RebootOptions":{"DelaySeconds":60,"RebootMessage":"Rebooting",)"
    R"("Action":"IfNeeded"},"RebootAllowed":true})";

TEST_F(Records, SettingsCheck) {
  const std::string longMessage(257, 'm');
  struct Case {
    const char* name;
    std::string replace;  // a JSON object whose members replace the good page's; "-X": X removed
    bool valid;
    const char* line;
    const char* absent;  // a line that must not appear
  };
  const Case cases[] = {
      {"good", R"({"Name":"Settings"})", true, "", ""},
      {"delay 59", R"({"RebootOptions":{"DelaySeconds":59,"RebootMessage":"m","Action":"Never"}})", false,
       "Reboot delay value 59 is invalid", ""},
      {"delay 60", R"({"RebootOptions":{"DelaySeconds":60,"RebootMessage":"m","Action":"Never"}})", true, "",
       ""},
      {"delay 3600", R"({"RebootOptions":{"DelaySeconds":3600,"RebootMessage":"m","Action":"no"}})", true, "",
       ""},
      {"delay 3601", R"({"RebootOptions":{"DelaySeconds":3601,"RebootMessage":"m","Action":"Never"}})", false,
       "Reboot delay value 3601 is invalid", ""},
      {"message 256",
       R"({"RebootOptions":{"DelaySeconds":60,"RebootMessage":")" + std::string(256, 'm') +
           R"(","Action":"Always"}})",
       true, "", ""},
      {"message 257",
       R"({"RebootOptions":{"DelaySeconds":60,"RebootMessage":")" + longMessage + R"(","Action":"Always"}})",
       false, "Invalid options: Maximum allowed length for rebootmessage is 256 characters", ""},
      {"action bad", R"({"RebootOptions":{"DelaySeconds":60,"RebootMessage":"m","Action":"Later"}})", false,
       "Reboot action value Later is invalid", ""},
      {"no reboot options", "-RebootOptions", false,
       "Unable to find reboot options in quill settings namespace", "Unable to find reboot delay"},
      {"request status any case", R"({"RequestStatus":"installedpendingreboot"})", true, "", ""},
      {"request status other", R"({"RequestStatus":"Done"})", false, "Request Status value Done is invalid",
       ""},
      {"operation mode online", R"({"OperationMode":"ONLINE"})", true, "", ""},
      {"operation mode bad", R"({"OperationMode":"Maybe"})", false, "Operation Mode value Maybe is invalid",
       ""},
      {"baseline with credentials is masked", R"({"UriBaseline":"https://admin:secret@h/b.zip"})", false,
       "Baseline uri value", "secret"},
      {"additional baseline missing", "-AdditionalBaseline", false,
       "Unable to find Additional Baseline uri in quill settings namespace", ""},
      {"reboot allowed missing", "-RebootAllowed", false,
       "Unable to find reboot allowed flag in quill settings namespace", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HSharedPtr page = Json(kGoodSettings);
    if (c.replace[0] == '-') {
      page->removeAttribute(QString::fromStdString(c.replace.substr(1)));
    } else {
      const HSharedPtr changes = Json(c.replace.c_str());
      changes->copyAttributesTo(page);
    }
    const int lines = c.line[0] ? log_->count(QLatin1String(c.line)) : 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CTarnToolsSettingsNS(*page).validate(), c.valid);
    testing::internal::GetCapturedStdout();
    if (c.line[0]) {
      EXPECT_EQ(log_->count(QLatin1String(c.line)), lines + 1);
    }
    if (c.absent[0]) {
      EXPECT_FALSE(log_->contains(QLatin1String(c.absent)));
    }
  }
}

TEST_F(Records, ConsoleTaskCheck) {
  const char* good = R"({"Properties":{"BaselineSettings":{"Type":"bios","ProgramName":"p","Order":1},)"
                     R"("TaskResults":{"TaskState":"Pending"}}})";
  const char* other =
      R"({"Properties":{"BaselineSettings":{"Type":"network"},"TaskResults":{"TaskState":"Idle"}}})";
  struct Case {
    const char* name;
    std::string json;
    bool valid;
    const char* line;
    const char* absent;
  };
  const Case cases[] = {
      {"empty list", R"({"TaskSettings":[]})", true, "", ""},
      {"no list", R"({"Other":1})", false, "Unable to read TaskSettings from tarnserversettings/tasksettings",
       ""},
      {"good task", std::string(R"({"TaskSettings":[)") + good + "]}", true, "", ""},
      {"other type needs no program", std::string(R"({"TaskSettings":[)") + other + "]}", true, "", ""},
      {"BIOS with an empty program",
       R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"BIOS","ProgramName":""},)"
       R"("TaskResults":{"TaskState":"Pending"}}}]})",
       false, "Error in ProgramName value  read from", "Error in Order"},
      {"storage without order",
       R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"storage","ProgramName":"p"},)"
       R"("TaskResults":{"TaskState":"Pending"}}}]})",
       false, "Error in Order value -3276890 read from", ""},
      {"state in lower case",
       R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"x"},"TaskResults":{"TaskState":"pending"}}}]})",
       false, "TaskSate value pending read from tarnserversettings/tasksettings namespace is invalid", ""},
      {"no properties", R"({"TaskSettings":[{"Id":1}]})", false, "Unable to read Properties from", ""},
      {"no results", R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"x"}}}]})", false,
       "Unable to read TaskResults from", ""},
      // The whole list is copied, so a bad task refuses it wherever it stands.
      {"bad task before a good one",
       std::string(R"({"TaskSettings":[{"Properties":{"BaselineSettings":{"Type":"x"}}},)") + good + "]}",
       false, "Unable to read TaskResults from", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HSharedPtr page = Json(c.json.c_str());
    const int lines = c.line[0] ? log_->count(QLatin1String(c.line)) : 0;
    EXPECT_EQ(CHelmTaskSettingsNS(*page).validateTaskSettings(), c.valid);
    if (c.line[0]) {
      EXPECT_EQ(log_->count(QLatin1String(c.line)), lines + 1);
    }
    if (c.absent[0]) {
      EXPECT_FALSE(log_->contains(QLatin1String(c.absent)));
    }
  }
  EXPECT_TRUE(CTaskSettingsNS().validate());
}

TEST_F(Records, StagingDirectoryPaths) {
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"/tmp/stagingdirectory", true},
      {"/opt/quill/staging", true},
      {"/vmfs/volumes/ds1/stage/", true},
      {"", false},
      {"stage", false},
      {"/", false},
      {"/tmp", false},
      {"/etc/", false},
      {"/usr", false},
      {"/var", false},
      {"/opt", false},
      {"/opt/quill", false},
      {"/opt/quill/", false},
      {"/opt/quill/bin", false},
      {"/opt/quill/vital", false},
      {"/opt/quill/vital/x", false},
      {"/opt/quill/data", false},
      {"/opt/quill/tmp", false},
      {"/tmp/../etc", false},
      {"/tmp//stage", false},
      {"/tmp/./stage", false},
      {"/tmp/a/..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QString reason;
    EXPECT_EQ(CStagingDirectory::isAllowedPath(QLatin1String(c.path), reason), c.allowed);
    EXPECT_EQ(reason.isEmpty(), c.allowed);
  }
}

TEST_F(Records, StagingDirectoryMarker) {
  const std::string marker = CStagingDirectory::kMarkerName;
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under /tmp/stage before the call; "" makes the directory only
    bool prepared;
    bool cleared;
    bool fileLeft;  // /tmp/stage/keep still there after clear
  };
  const Case cases[] = {
      {"missing directory is made and marked", {}, true, true, false},
      {"empty directory is adopted", {""}, true, true, false},
      {"marked directory is kept and emptied", {marker, "keep", "sub/inner"}, true, true, false},
      {"foreign files are refused", {"keep"}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::RemoveTree(root_.path("/tmp/stage"));
    for (const std::string& f : c.files) {
      if (f.empty())
        quilltest::MakeDirs(root_.path("/tmp/stage"));
      else
        root_.writeFile("/tmp/stage/" + f, "x");
    }
    const bool hadKeep = QFile::exists(QString::fromStdString(root_.path("/tmp/stage/keep")));
    QString error;
    EXPECT_EQ(CStagingDirectory::prepare(QStringLiteral("/tmp/stage"), error), c.prepared)
        << error.toStdString();
    EXPECT_EQ(error.isEmpty(), c.prepared);
    EXPECT_EQ(CStagingDirectory::isMarked(QStringLiteral("/tmp/stage")), c.prepared);
    EXPECT_EQ(CStagingDirectory::clear(QStringLiteral("/tmp/stage"), error), c.cleared);
    EXPECT_EQ(QFile::exists(QString::fromStdString(root_.path("/tmp/stage/keep"))), hadKeep && c.fileLeft);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root_.path("/tmp/stage/sub"))));
    if (c.cleared) {
      EXPECT_TRUE(CStagingDirectory::isMarked(QStringLiteral("/tmp/stage")));
    }
  }
  // A link inside is removed, never what it points to.
  quilltest::RemoveTree(root_.path("/tmp/stage"));
  root_.writeFile("/tmp/outside/precious", "x");
  QString error;
  ASSERT_TRUE(CStagingDirectory::prepare(QStringLiteral("/tmp/stage"), error));
  ASSERT_TRUE(QFile::link(QString::fromStdString(root_.path("/tmp/outside")),
                          QString::fromStdString(root_.path("/tmp/stage/link"))));
  EXPECT_TRUE(CStagingDirectory::clear(QStringLiteral("/tmp/stage"), error));
  EXPECT_EQ(root_.readFile("/tmp/outside/precious"), "x");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/tmp/stage/link"))));
  // A path the rule refuses is never touched.
  EXPECT_FALSE(CStagingDirectory::prepare(QStringLiteral("/opt/quill/vital"), error));
  EXPECT_FALSE(error.isEmpty());
  // Nor is one with a link on the way: nothing is made where the link leads.
  quilltest::MakeDirs(root_.path("/srv/elsewhere"));
  ASSERT_TRUE(QFile::link(QString::fromStdString(root_.path("/srv/elsewhere")),
                          QString::fromStdString(root_.path("/tmp/linked"))));
  EXPECT_FALSE(CStagingDirectory::prepare(QStringLiteral("/tmp/linked/stage"), error));
  EXPECT_EQ(error.toStdString(), "Staging directory /tmp/linked/stage is not allowed: /tmp/linked is a link");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_.path("/srv/elsewhere/stage"))));
}

}  // namespace
