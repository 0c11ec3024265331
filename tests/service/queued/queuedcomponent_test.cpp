// One queued component from the controller to the host, the way the queued-update pass
// carries it: the item and its component read from the simulated controller, the item
// taken with a PATCH, the file downloaded into a staging directory and checked against
// the repository record, installed over the fake host tools, and the result PATCHed
// back with its log; for a software bundle, a firmware bundle and a firmware executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "fakehost.h"
#include "install.h"
#include "miraupdatetask.h"
#include "queuedcase.h"
#include "restadaptercase.h"
#include "resultcodes.h"
#include "zipbuilder.h"

namespace {

using quilltest::FakeHost;
using quilltest::MiraRest;
using quilltest::ZipEntry;

const char kQueue[] = "/redfish/v1/updateService/updatetaskqueue";
const char kRepository[] = "/redfish/v1/UpdateService/ComponentRepository";
const QString kBanner = QStringLiteral("\n=============== Quill Installation Log ===============\n");

// What the pass would write back into the item.
struct Result {
  int code;
  QString state;
  QString messageId;
  QString log;
};

class QueuedComponent : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    audit_.reset(new quilltest::AuditRecorder);
    host_.reset(new FakeHost(hostRoot()));
    adapter_ = adapter();
    client_.reset(new CMIRAUpdateTask(adapter_.get()));
    staging_ = QString::fromStdString(hostRoot().path("/opt/quill/tmp/stagingdirectory"));
    QDir().mkpath(staging_);
  }
  void TearDown() override {
    client_.reset();
    adapter_.reset();
    host_.reset();
    audit_.reset();
    RestAdapterCase::TearDown();
  }

  // A queue item for a component whose file the repository serves; digest: the record
  // carries the file's SHA-256 (or, with "wrong", another file's).
  std::string seedItem(int n, const std::string& fileName, const std::string& bytes,
                       const std::string& parameters, const std::string& digest = "right") {
    const std::string item = std::string(kQueue) + "/" + std::to_string(n);
    const std::string component = std::string(kRepository) + "/" + std::to_string(n);
    state().writeRepositoryFile(fileName, bytes);
    std::string digestProperty;
    if (digest != "none") {
      const QByteArray hashed = QByteArray::fromStdString(digest == "right" ? bytes : bytes + "x");
      digestProperty = R"(,"Digest":"sha256:)" +
                       QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex().toStdString() +
                       "\"";
    }
    rest_->seed(component, R"({"@odata.id":")" + component + R"(","Name":"component )" + std::to_string(n) +
                               R"(","Filename":")" + fileName +
                               R"(","Version":"1.0","UpdatableBy":["RuntimeAgent"],)" + R"("SizeBytes":)" +
                               std::to_string(bytes.size()) + R"(,"ExecutionParameters":")" + parameters +
                               "\"" + digestProperty + "}");
    rest_->seed(
        item,
        R"({"@odata.id":")" + item + R"(","Name":"Apply )" + fileName + R"(","Filename":")" + fileName +
            R"(","State":"Pending","Command":"ApplyUpdate","UpdatableBy":"RuntimeAgent","Component":")" +
            component + "\"}");
    return item;
  }

  // The pass's road for one owned ApplyUpdate item.
  Result carryOut(const std::string& itemUri) {
    HSharedPtr item;
    EXPECT_EQ(client_->readTaskItem(QString::fromStdString(itemUri), item), 0);
    bool ok = false;
    const HSharedPtr component = item->getHIntent("component", ok);
    EXPECT_TRUE(ok && component);
    if (!component) return {-1, "", "", ""};
    EXPECT_EQ(textList(component, "updatableby"), QStringList({"ORRERY/QUILL"}));

    HSharedPtr taken(new CHIntent());
    taken->setString("State", "InProgress");
    taken->setString("ResultLog", "!QUILL!");
    EXPECT_EQ(client_->updateTaskItem(QString::fromStdString(itemUri), taken), 0);

    const QString fileName = component->getString("filename", ok);
    const QString target = staging_ + "/" + fileName;
    Result r{ResultCode::kComponentFailed, "Exception", "", "!QUILL!"};
    if (client_->downloadComponent(fileName, target) != 0) {
      r.messageId = "UpdateRepositoryUnavailable";
    } else if (CMIRAUpdateTask::verifyComponentFile(component, target) != 0) {
      QFile::remove(target);
      r.messageId = "UpdateInvalidFile";
    } else {
      const QStringList parameters =
          component->getString("executionparameters", ok).split(' ', Qt::SkipEmptyParts);
      QString logText;
      QString resultId;
      r.code = installer_.deployComponentFile(staging_, fileName, parameters, logText, resultId);
      r.state = r.code == ResultCode::kComponentFailed ? "Exception" : "Complete";
      r.messageId = resultId;
      r.log = logText.right(2048);
      CInstall::writeComponentLog(fileName, logText);
    }
    HSharedPtr body(new CHIntent());
    body->setString("State", r.state);
    body->setString("ResultLog", r.log);
    HSharedPtr result(new CHIntent());
    result->setString("MessageId", r.messageId);
    body->setHIntent("Result", result, false);
    EXPECT_EQ(client_->updateTaskItem(QString::fromStdString(itemUri), body), 0);
    return r;
  }

  static QStringList textList(const HSharedPtr& record, const char* key) {
    bool ok = false;
    return record->getStringList(key, ok);
  }
  std::vector<MiraRest::Request> patchesOf(const std::string& itemUri) const {
    std::vector<MiraRest::Request> found;
    for (const auto& r : rest_->requests()) {
      std::string p = r.path;
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      if (r.method == "PATCH" && p == itemUri) found.push_back(r);
    }
    return found;
  }
  QStringList stagingEntries() const {
    return QDir(staging_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }

  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CMIRAUpdateTask> client_;
  CInstall installer_;
  QString staging_;
  std::unique_ptr<quilltest::AuditRecorder> audit_;
};

TEST_F(QueuedComponent, EachKindFromTheQueueToTheHost) {
  struct Case {
    const char* name;
    std::string fileName;
    std::string bytes;
    std::string parameters;
    int code;
    const char* messageId;
    QString logStart;   // the log text begins so
    QString component;  // the audit record's component
    const char* tool;   // the program that did the install
  };
  const Case cases[] = {
      {"a nested software bundle", "esx-driver.zip",
       quilltest::ZipBytes({{"wrapper.zip", quilltest::ZipBytes({{"TARN-driver_1.0-offline_bundle.zip",
                                                                  quilltest::Depot()}})}}),
       "--no-live-install", 0, "Success",
       kBanner + "\nComponent name : TARN-driver_1.0-offline_bundle.zip\nReturn Code : 0",
       "TARN-driver_1.0-offline_bundle.zip", "esxcli"},
      {"a firmware bundle", "bios.zip", quilltest::ZipBytes({{"TARN_BIOS_2.1_VMw.zip", quilltest::Depot()}}),
       "", 1, "SystemResetRequired", kBanner + "Execute_Component: firmware image flashed\n",
       "TARN_BIOS_2.1_VMw.zip", "Execute_Component"},
      {"an executable package", "nic.zip",
       quilltest::ZipBytes({{"NIC_FW_3.0.vmexe64", FakeHost::firmwareProgram()}}), "-s -f", 0, "Success",
       kBanner + "NIC_FW_3.0.vmexe64: firmware image flashed\n", "NIC_FW_3.0.vmexe64", "NIC_FW_3.0.vmexe64"},
  };
  host_->answer("Execute_Component", "", "", 1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quilltest::AuditRecorder::records().clear();
    const std::string item = seedItem(++n, c.fileName, c.bytes, c.parameters);
    const Result r = carryOut(item);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.state, "Complete");
    EXPECT_EQ(r.messageId, c.messageId);
    EXPECT_TRUE(r.log.startsWith(c.logStart)) << r.log.toStdString();
    EXPECT_FALSE(host_->callsOf(c.tool).empty());

    // The controller saw the item taken, then its result.
    const auto patches = patchesOf(item);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].body["State"].asString(), "InProgress");
    EXPECT_EQ(patches[0].body["ResultLog"].asString(), "!QUILL!");
    EXPECT_EQ(patches[1].body["State"].asString(), "Complete");
    EXPECT_EQ(patches[1].body["Result"]["MessageId"].asString(), c.messageId);
    EXPECT_EQ(QString::fromStdString(patches[1].body["ResultLog"].asString()), r.log);
    EXPECT_EQ(rest_->read(item)["State"].asString(), "Complete");

    ASSERT_EQ(quilltest::AuditRecorder::records().size(), 1u);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].name, c.component);
    EXPECT_EQ(quilltest::AuditRecorder::records()[0].message, r.log);
    EXPECT_TRUE(stagingEntries().isEmpty()) << stagingEntries().join(",").toStdString();
    const std::string base = c.fileName.substr(0, c.fileName.find(".zip"));
    EXPECT_EQ(QString::fromStdString(hostRoot().readFile("/opt/quill/tmp/localhost/" + base + ".log")),
              r.log);
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(hostRoot().path("/opt/Tessel_Component"))));
}

TEST_F(QueuedComponent, NothingRunsThatTheRepositoryDoesNotVouchFor) {
  struct Case {
    const char* name;
    std::string digest;  // "right", "wrong" or "none"
    int sizeDelta;       // added to the SizeBytes the record carries
    const char* knob;    // a repository fault, or ""
    const char* messageId;
  };
  const Case cases[] = {
      {"another file's digest", "wrong", 0, "", "UpdateInvalidFile"},
      {"a size that differs", "none", 1, "", "UpdateInvalidFile"},
      {"the repository fails", "right", 0, "repo.status=5", "UpdateRepositoryUnavailable"},
  };
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = quilltest::ZipBytes({{"fw.vmexe64", FakeHost::firmwareProgram()}});
    const std::string item = seedItem(++n, "fw.zip", bytes, "", c.digest);
    if (c.sizeDelta) {
      const std::string component = std::string(kRepository) + "/" + std::to_string(n);
      Json::Value record = rest_->read(component);
      record["SizeBytes"] = static_cast<Json::Int64>(bytes.size() + c.sizeDelta);
      rest_->seed(component, Json::writeString(Json::StreamWriterBuilder(), record));
    }
    state().setKnobs(c.knob);
    const Result r = carryOut(item);
    state().setKnobs("");
    EXPECT_EQ(r.state, "Exception");
    EXPECT_EQ(r.messageId, c.messageId);
    EXPECT_TRUE(host_->callsOf("fw.vmexe64").empty()) << "the program never ran";
    EXPECT_TRUE(host_->callsOf("esxcli").empty());
    EXPECT_EQ(patchesOf(item).back().body["Result"]["MessageId"].asString(), c.messageId);
  }
}

}  // namespace
