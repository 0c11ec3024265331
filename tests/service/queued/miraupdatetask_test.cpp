// The task-queue and component-repository client against the simulated controller:
// items and components as the product's records, the component retries, the PATCH as
// it reaches the controller, downloads, and the checks of downloaded files.
#include "miraupdatetask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <string>

#include "restadaptercase.h"
#include "resultcodes.h"

namespace {

using quilltest::MiraRest;

constexpr char kItem[] = "/redfish/v1/updateService/updatetaskqueue/1";
constexpr char kComponent[] = "/redfish/v1/UpdateService/ComponentRepository/c1";

// Builds the item's JSON around a fixed id and name. The members follow a comma, so they must be
// non-empty, without outer braces or a trailing comma. ComponentReadsAreRetried relies on the
// fixed "Name" to see that the item's own keys survive a failed component.
std::string item(const std::string& members) {
  return R"({"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","Name":"Task 1",)" + members + "}";
}

// The ok flag is dropped here, so the comparison with the expected list has to carry the whole
// check.
QStringList textList(const HSharedPtr& record, const char* key) {
  bool ok = false;
  return record->getStringList(key, ok);
}

class UpdateTask : public quilltest::RestAdapterCase {
 protected:
  void SetUp() override {
    RestAdapterCase::SetUp();
    adapter_ = adapter();
    // The client gets the adapter as a raw pointer while the fixture keeps ownership, so the
    // adapter has to be created first and has to outlive the client.
    client_.reset(new CMIRAUpdateTask(adapter_.get()));
  }
  // Releases in the reverse order of SetUp: the client first, because it was built on the
  // adapter's raw pointer, then the adapter, and last the base case.
  void TearDown() override {
    client_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }
  size_t countOf(const std::string& method, const std::string& pathPart) const {
    size_t n = 0;
    for (const auto& r : rest_->requests())
      if (r.method == method && r.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CMIRAUpdateTask> client_;
};

// One item holds all the properties at once, so the test shows both the renaming of keys and that
// no property displaces another. Times are expected back as the same text, not reformatted.
TEST_F(UpdateTask, ItemPropertiesBecomeTheProductsKeys) {
  rest_->seed(
      kItem,
      item(
          R"("Filename":"bundle.zip","ExecutionTimeoutMinutes":45,"State":"Pending",)"
          R"("UpdatableBy":["RuntimeAgent","Uefi"],"Command":"ApplyUpdate","Created":"2026-12-01T10:00:00Z",)"
          R"("Modified":"2026-12-01T11:00:00Z","StartAfter":"2026-12-01T12:00:00Z","ResultLog":"!QUILL!",)"
          R"("Result":{"MessageId":"Success"},"CurrentTime":"2026-12-01T12:30:00Z",)"
          R"("Expire":"2026-12-02T00:00:00Z","WaitTimeSeconds":30,"Ignored":"x"})"));
  HSharedPtr record;
  ASSERT_EQ(client_->readTaskItem(kItem, record), 0);
  ASSERT_TRUE(record);
  bool ok = false;
  struct Text {
    const char* key;
    const char* value;
  };
  // "StartAfter" is expected twice, as "scheduledatetime" and under its own name.
  // "waittimeseconds" is read as text although the JSON holds the number 30, so the comparison is
  // with "30".
  const Text texts[] = {{"id", "T/redfish/v1/updateService/updatetaskqueue/1"},
                        {"uri", "/redfish/v1/updateService/updatetaskqueue/1"},
                        {"name", "Task 1"},
                        {"Filename", "bundle.zip"},
                        {"command", "ApplyUpdate"},
                        {"date", "2026-12-01T10:00:00Z"},
                        {"modified", "2026-12-01T11:00:00Z"},
                        {"scheduledatetime", "2026-12-01T12:00:00Z"},
                        {"StartAfter", "2026-12-01T12:00:00Z"},
                        {"resultlog", "!QUILL!"},
                        {"CurrentTime", "2026-12-01T12:30:00Z"},
                        {"Expire", "2026-12-02T00:00:00Z"},
                        {"waittimeseconds", "30"}};
  for (const Text& t : texts) {
    SCOPED_TRACE(t.key);
    EXPECT_EQ(record->getString(t.key, ok), t.value);
  }
  EXPECT_EQ(record->getLongLong("executiontimeoutminutes", ok), 45);
  EXPECT_EQ(record->getLongLong("state", ok), CMIRAUpdateTask::kPending);
  EXPECT_EQ(textList(record, "updatableby"), QStringList({"RuntimeAgent", "Uefi"}));
  // "Result" becomes a nested record, which has its own keys and needs its own lookup.
  const HSharedPtr result = record->getHIntent("result", ok);
  ASSERT_TRUE(ok && result);
  EXPECT_EQ(result->getString("MessageId", ok), "Success");
  // A property outside the mapping is dropped rather than copied, and an item without a
  // "Component" gets no "component" key.
  EXPECT_FALSE(record->hasAttribute("Ignored"));
  EXPECT_FALSE(record->hasAttribute("component"));
}

TEST_F(UpdateTask, ItemEdgeCases) {
  struct Case {
    const char* name;
    std::string members;
    const char* key;
    const char* expected;  // the value as text; nullptr: the key is absent
  };
  // State texts match in any case, and an unknown one such as "Done" gives 0. A timeout of -5 or a
  // missing one is also stored as 0, while the text "12" is accepted as 12. An empty "Modified" or
  // an empty updater list leaves its key out, without touching neighbours such as "date".
  const Case cases[] = {
      {"state in lower case", R"("State":"complete")", "state", "3"},
      {"state in capitals", R"("State":"COMPLETE")", "state", "3"},
      {"unknown state", R"("State":"Done")", "state", "0"},
      {"timeout 0", R"("ExecutionTimeoutMinutes":0)", "executiontimeoutminutes", "0"},
      {"timeout -5", R"("ExecutionTimeoutMinutes":-5)", "executiontimeoutminutes", "0"},
      {"timeout missing", R"("State":"Pending")", "executiontimeoutminutes", "0"},
      {"timeout as text", R"("ExecutionTimeoutMinutes":"12")", "executiontimeoutminutes", "12"},
      {"single updater text", R"("UpdatableBy":"RuntimeAgent")", "updatableby", "RuntimeAgent"},
      {"empty updater list", R"("UpdatableBy":[])", "updatableby", nullptr},
      {"empty Modified", R"("Created":"2026-12-01T10:00:00Z","Modified":"")", "modified", nullptr},
      {"Created kept beside an empty Modified", R"("Created":"2026-12-01T10:00:00Z","Modified":"")", "date",
       "2026-12-01T10:00:00Z"},
      {"Result that is no object", R"("Result":"Success")", "result", nullptr},
      {"no Component", R"("State":"Pending")", "component", nullptr},
      {"empty Component", R"("Component":"")", "component", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->seed(kItem, item(c.members));
    HSharedPtr record;
    ASSERT_EQ(client_->readTaskItem(kItem, record), 0);
    // Absence is asked for by hasAttribute, because a text lookup alone would not tell a missing
    // key from an empty value.
    if (!c.expected) {
      EXPECT_FALSE(record->hasAttribute(c.key));
      continue;
    }
    bool ok = false;
    // The list form is tried first and the text form is used only if that fails. A single
    // "RuntimeAgent" therefore passes either as a list of one or as plain text.
    const QStringList list = record->getStringList(c.key, ok);
    EXPECT_EQ(ok ? list.join(",") : record->getString(c.key, ok), c.expected);
  }
}

// The component is never read directly: the item's "Component" link makes readTaskItem fetch it
// and nest its record under "component". Each case changes one property of that second resource.
TEST_F(UpdateTask, ComponentPropertiesBecomeTheProductsKeys) {
  struct Case {
    const char* name;
    std::string component;
    const char* key;
    const char* expected;  // list items joined with ","; nullptr: absent
  };
  const std::string base = R"("@odata.id":"/redfish/v1/UpdateService/ComponentRepository/c1",)";
  // Updater names are translated one by one, in any letter case and in their original order: "bmc"
  // becomes MIRA, "runtimeagent" becomes ORRERY/QUILL, and "Uefi" stays as it is. The key
  // "citicality" is pinned letter for letter, since a lookup under another spelling would be a
  // different key.
  const Case cases[] = {
      {"id", base + R"("Name":"x")", "id", "C/redfish/v1/UpdateService/ComponentRepository/c1"},
      {"agent as single text", base + R"("UpdatableBy":"RuntimeAgent")", "updatableby", "ORRERY/QUILL"},
      {"controller in lower case and others kept", base + R"("UpdatableBy":["bmc","Uefi","runtimeagent"])",
       "updatableby", "MIRA,Uefi,ORRERY/QUILL"},
      {"locked false is stored", base + R"("Locked":false)", "locked", "false"},
      {"no execution parameters", base + R"("Name":"x")", "executionparameters", ""},
      {"execution parameters", base + R"("ExecutionParameters":"-s -f")", "executionparameters", "-s -f"},
      {"activation", base + R"("Activates":"afterreboot")", "activates", "2"},
      {"unknown activation", base + R"("Activates":"Never")", "activates", "0"},
      {"criticality under its own key", base + R"("Criticality":"Critical")", "citicality", "3"},
      {"size", base + R"("SizeBytes":5000)", "sizebytes", "5000"},
      {"single target", base + R"("Targets":"guid-1")", "targetguids", "guid-1"},
      {"device class", base + R"("DeviceClass":"guid-d")", "deviceguid", "guid-d"},
      {"file name in lower case key", base + R"("Filename":"esx.zip")", "filename", "esx.zip"},
      {"digest", base + R"("Digest":"sha256:00")", "digest", "sha256:00"},
      {"unnamed property", base + R"("Oem":{"x":1})", "Oem", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->seed(kComponent, "{" + c.component + "}");
    // The link is a JSON string holding the component's path, so the quotes are added around
    // kComponent here. Both resources have to be in place before readTaskItem, which follows the
    // link in the same call.
    rest_->seed(kItem, item(std::string(R"("Component":")") + kComponent + "\""));
    HSharedPtr record;
    ASSERT_EQ(client_->readTaskItem(kItem, record), 0);
    bool ok = false;
    const HSharedPtr component = record->getHIntent("component", ok);
    // The nested record must exist before a key is tested for absence; otherwise a component that
    // was not read at all could not be told from a dropped property.
    ASSERT_TRUE(ok && component);
    if (!c.expected) {
      EXPECT_FALSE(component->hasAttribute(c.key));
      continue;
    }
    const QStringList list = component->getStringList(c.key, ok);
    EXPECT_EQ(ok ? list.join(",") : component->getString(c.key, ok), c.expected);
  }
}

// Two layers of retries are at work: the client tries the component up to five times, and each of
// those tries is three GETs by the adapter. The test separates them by log lines, which only the
// client's tries add, and by the time slept.
TEST_F(UpdateTask, ComponentReadsAreRetried) {
  struct Case {
    const char* name;
    int failedTries;  // component GETs that fail all three adapter attempts
    std::string componentValue;
    int result;
    bool stored;
    int errorLines;
    qint64 waitedMs;  // the client's own waits
  };
  const std::string uri = std::string("\"") + kComponent + "\"";
  // The client waits 5 s after each failed try, the fifth included, hence 25000 ms for five
  // failures. A null component is not a failure: the read succeeds with no "component" key, no log
  // line and no wait.
  const Case cases[] = {
      {"fails once", 1, uri, 0, true, 1, 5000},
      {"fails every time", 5, uri, ResultCode::kNotFound, false, 5, 25000},
      {"a JSON null is no component", 0, "null", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rest_->clear();
    rest_->seed(kComponent, R"({"Name":"c1","Filename":"esx.zip"})");
    rest_->seed(kItem, item(R"("Component":)" + c.componentValue));
    // One failed client try uses up three faults, so "fails once" queues 3 and the fourth GET
    // succeeds, while "fails every time" queues 15, enough for all five tries.
    if (c.failedTries > 0) rest_->queueFault("GET", "*/ComponentRepository/c1", 404, 3 * c.failedTries);
    // The log and the clock keep adding up over the cases, so each case compares the difference
    // from these starting values.
    const int before = log_->count("is unavailable, retry count");
    const qint64 sleptBefore = clock_->sleptInLongWaits();
    HSharedPtr record;
    EXPECT_EQ(client_->readTaskItem(kItem, record), c.result);
    // The record is filled even when the call returns kNotFound: it lacks only the component, and
    // callers can still use the item's other keys.
    EXPECT_EQ(record->hasAttribute("component"), c.stored);
    EXPECT_TRUE(record->hasAttribute("name")) << "the item's other keys are kept";
    EXPECT_EQ(log_->count("is unavailable, retry count") - before, c.errorLines);
    // Each failed try also has the adapter's waits of 2 s after its attempts.
    EXPECT_EQ(clock_->sleptInLongWaits() - sleptBefore, c.waitedMs + c.failedTries * 6000);
  }
  // The waited time in the message is the running total of the client's own waits, 5 after the
  // first failure and 25 after the fifth. The adapter's waits are not part of it.
  EXPECT_TRUE(
      log_->contains(QStringLiteral("Component URI [%1] is unavailable, retry count 1, total waited time=5")
                         .arg(kComponent)));
  EXPECT_TRUE(log_->contains(QStringLiteral("retry count 5, total waited time=25")));
}

TEST_F(UpdateTask, AFailedItemReadLeavesAnEmptyRecord) {
  rest_->queueFault("GET", "*/updatetaskqueue/1", 500, -1);
  // The record passed in already holds a key, so the test shows that a failed read clears old
  // content instead of leaving it to be mistaken for the item's.
  HSharedPtr record(new CHIntent());
  record->setString("stale", "x");
  EXPECT_EQ(client_->readTaskItem(kItem, record), ResultCode::kServerError);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->attributeNames().isEmpty());
}

TEST_F(UpdateTask, ResultBodiesReachTheItemUnchanged) {
  rest_->seed(kItem, item(R"("State":"Pending","ResultLog":"")"));
  HSharedPtr body(new CHIntent());
  body->setString("State", "InProgress");
  body->setString("ResultLog", "!QUILL!");
  ASSERT_EQ(client_->updateTaskItem(kItem, body), 0);
  // The requests are kept in a local variable, so the reference to the last one stays valid.
  // Taking the last one also pins that the client sends nothing after the PATCH.
  const auto requests = rest_->requests();
  ASSERT_FALSE(requests.empty());
  const MiraRest::Request& patch = requests.back();
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.body["State"].asString(), "InProgress");
  EXPECT_EQ(patch.body["ResultLog"].asString(), "!QUILL!");
  // Exactly the two given keys are sent; the client adds none of its own. The next check then
  // looks at the stored item, to show that the PATCH also took effect.
  EXPECT_EQ(patch.body.size(), 2u);
  EXPECT_EQ(rest_->read(kItem)["State"].asString(), "InProgress");

  HSharedPtr empty(new CHIntent());
  EXPECT_EQ(client_->updateTaskItem(kItem, empty), 0) << "an empty body is sent as it is";
  // The fault is queued only after the successful updates, which it would otherwise have hit. The
  // controller's error comes back as the result of the call.
  rest_->queueFault("PATCH", "*/updatetaskqueue/1", 500, -1);
  EXPECT_EQ(client_->updateTaskItem(kItem, body), ResultCode::kServerError);
}

// The simulated controller's clock: standing, it stamps a PATCHed item with its DateTime
// as stored; with "stores.clock=FACTOR" it runs on from the stored DateTime FACTOR times as
// fast as real time, and the stamps follow it. The DateTime here was stored ten real
// seconds ago.
class ControllerClock : public UpdateTask, public testing::WithParamInterface<int> {
 protected:
  quilltest::SimulatorOptions simulatorOptions() const override {
    quilltest::SimulatorOptions o = UpdateTask::simulatorOptions();
    // Factor 0 leaves the setting out, which gives the standing clock; 60 adds "stores.clock=60".
    if (GetParam() > 0) o.settings.push_back("stores.clock=" + std::to_string(GetParam()));
    return o;
  }
};

TEST_P(ControllerClock, RunsAtItsFactorAndStampsItems) {
  const char* clock = "/redfish/v1/Managers/1/DateTime";
  rest_->seed(clock, R"({"DateTime":"2026-12-01T10:00:00+00:00"})");
  const std::string file = state().dir() + clock + "/index.json";
  // Moving the stored file's times back ten seconds makes the DateTime look stored ten seconds
  // ago, without a real wait. It must follow the seed, which writes the file with the present
  // time.
  struct timespec times[2] = {};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 10;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const QDateTime stored = QDateTime::fromString(QStringLiteral("2026-12-01T10:00:00+00:00"), Qt::ISODate);
  // Ten seconds at the factor, and a little more for the time the case takes.
  const qint64 least = 10LL * GetParam();
  // At factor 60 the clock must have moved 600 to 720 seconds, which leaves the case two real
  // seconds to run in. At factor 0 both limits are 0, so the stored time must come back exactly.
  const qint64 most = GetParam() > 0 ? 12LL * GetParam() : 0;

  const QString now = adapter_->readMiraDateTime();
  const qint64 moved = stored.secsTo(QDateTime::fromString(now, Qt::ISODate));
  EXPECT_TRUE(now.endsWith(QLatin1String("+00:00"))) << now.toStdString();
  EXPECT_GE(moved, least) << now.toStdString();
  EXPECT_LE(moved, most) << now.toStdString();

  // The item is seeded without "Modified", so the stamp read back below can only come from the
  // PATCH.
  rest_->seed(kItem, item(R"("State":"Pending")"));
  HSharedPtr body(new CHIntent());
  body->setString("State", "InProgress");
  ASSERT_EQ(client_->updateTaskItem(kItem, body), 0);
  const QString stamp = QString::fromStdString(rest_->read(kItem)["Modified"].asString());
  const qint64 stamped = stored.secsTo(QDateTime::fromString(stamp, Qt::ISODate));
  // The PATCH comes after the clock was read, so its stamp may be equal or later but not earlier.
  EXPECT_GE(stamped, moved) << stamp.toStdString();
  EXPECT_LE(stamped, most) << stamp.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Factors, ControllerClock, testing::Values(0, 60));

// Spaces, semicolons and "$(id)" are legal in a file name and must reach the controller and the
// disk as plain characters, though a shell would split or expand them. The byte comparison shows
// that the right file arrived whole.
TEST_F(UpdateTask, DownloadsOnlyPlainNamesIntoTheGivenPath) {
  state().writeRepositoryPattern("esx driver;$(id).zip", 5000);
  const QString staging = QString::fromStdString(hostRoot().path("/opt/quill/tmp/stagingdirectory"));
  QDir().mkpath(staging);
  EXPECT_EQ(client_->downloadComponent("esx driver;$(id).zip", staging + "/esx driver;$(id).zip"), 0);
  EXPECT_EQ(quilltest::ReadWholeFile((staging + "/esx driver;$(id).zip").toStdString()),
            quilltest::ReadWholeFile(state().repositoryPath("esx driver;$(id).zip")));

  struct Case {
    const char* name;
    QString reference;
    QString destination;
  };
  // Every refused call returns 1. For the empty reference and the escape character the destination
  // is an ordinary path, so the reference alone must cause the refusal; for the empty destination
  // it is the other way round.
  const Case cases[] = {
      {"empty reference", "", staging + "/a.zip"},
      {"empty destination", "a.zip", ""},
      {"parent directory", "../../etc.zip", staging + "/../../etc.zip"},
      {"sub-directory", "a/b.zip", staging + "/a/b.zip"},
      {"backslash", "a\\b.zip", staging + "/a\\b.zip"},
      {"leading dash", "-x.zip", staging + "/-x.zip"},
      {"line feed", "a\nb.zip", staging + "/a\nb.zip"},
      {"escape character", "a\x1b[2Jb.zip", staging + "/a.zip"},
  };
  // The good download above has left its own trace, so the traces are cleared before counting. A
  // count of 0 then proves that names are checked before the controller is asked.
  state().clearTraces();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client_->downloadComponent(c.reference, c.destination), 1);
  }
  EXPECT_EQ(state().traceCount("repository.trace"), 0u) << "no controller call";
  // Only the first download is in the directory, so the refused calls left no empty or partial
  // file there.
  EXPECT_EQ(QDir(staging).entryList(QDir::Files), QStringList({"esx driver;$(id).zip"}));
}

TEST_F(UpdateTask, DownloadedFilesAreCheckedAgainstTheRepositoryRecord) {
  const QString path = QString::fromStdString(hostRoot().path("/opt/quill/tmp/c.zip"));
  const QByteArray bytes = QByteArray::fromStdString(quilltest::PatternBytes(100000));
  {
    // The inner block closes the file at its end, so the buffered bytes are on disk before
    // verifyComponentFile reads it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const QString digest = "sha256:" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  QByteArray other = bytes;
  // Flipping one bit keeps the length at 100000 but changes the hash, so the case using it can
  // fail only on the digest and not on the size.
  other[5] = static_cast<char>(other[5] ^ 1);
  const QString otherDigest = "sha256:" + QCryptographicHash::hash(other, QCryptographicHash::Sha256).toHex();
  struct Case {
    const char* name;
    qint64 size;  // -1: no SizeBytes
    QString digest;
    int result;
  };
  // The size is required and the digest optional, but a digest that is present must be understood:
  // "md5:abc" fails instead of being skipped. In the capitals case the prefix is put back to
  // "sha256", so only the hex digits differ in case.
  const Case cases[] = {
      {"size matches, no digest", 100000, "", 0},
      {"size and digest match", 100000, digest, 0},
      {"digest in capitals", 100000, digest.toUpper().replace("SHA256", "sha256"), 0},
      {"size differs", 99999, "", 1},
      {"no size", -1, "", 1},
      {"digest differs", 100000, otherDigest, 1},
      {"unknown digest form", 100000, "md5:abc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HSharedPtr component(new CHIntent());
    // The key is left out for -1, so "no size" tests a record without "sizebytes" and not one with
    // a negative number.
    if (c.size >= 0) component->setLongLong("sizebytes", c.size);
    if (!c.digest.isEmpty()) component->setString("digest", c.digest);
    EXPECT_EQ(CMIRAUpdateTask::verifyComponentFile(component, path), c.result);
  }
  HSharedPtr component(new CHIntent());
  // The size given is the right one for the original file, so the failure comes from the missing
  // file.
  component->setLongLong("sizebytes", 100000LL);
  EXPECT_EQ(CMIRAUpdateTask::verifyComponentFile(component, path + ".missing"), 1);
}

TEST_F(UpdateTask, ConfigurationNeverReachesTheLog) {
  rest_->seed(kComponent, R"({"Name":"c1","Configuration":"c2VjcmV0LXBhc3N3b3Jk"})");
  rest_->seed(kItem, item(std::string(R"("Configuration":"c2VjcmV0LXBhc3N3b3Jk","Component":")") +
                          kComponent + "\""));
  // The record's content is logged at debug level, so debug is switched on before the read. The
  // check for "Content of : " below proves that the line was written; without it, the check that
  // the value is not in the log could pass on an empty log.
  if (g_pLogger) g_pLogger->setDebug(true);
  HSharedPtr record;
  ASSERT_EQ(client_->readTaskItem(kItem, record), 0);
  const QString text = CMIRAUpdateTask::textForLog(record);
  EXPECT_FALSE(text.contains("c2VjcmV0LXBhc3N3b3Jk")) << text.toStdString();
  // The log text gives the length in place of the value, here 20 characters. The value sits in
  // both the item and its component, so the masking has to reach the nested record too.
  EXPECT_TRUE(text.contains("<20 characters>")) << text.toStdString();
  EXPECT_TRUE(log_->contains("Content of : "));
  EXPECT_FALSE(log_->contains("c2VjcmV0LXBhc3N3b3Jk"));
  bool ok = false;
  EXPECT_EQ(record->getHIntent("component", ok)->getString("configuration", ok), "c2VjcmV0LXBhc3N3b3Jk")
      << "the record itself keeps it";
}

// The conversions are static, so they run without the fixture and its simulator and fit one table
// as plain function pointers.
TEST(UpdateTaskVocabulary, TextsToNumbersAndBack) {
  struct Case {
    int (*convert)(const QString&);
    const char* text;
    int number;
  };
  // Unknown texts do not share one number: for states, activation and criticality they give 0, but
  // for commands 0 is "ApplyUpdate", so the unknown "Reboot" gives 5. Testing a command against 0
  // would therefore not find an unknown one.
  const Case cases[] = {
      {CMIRAUpdateTask::taskStateFromString, "pending", 1},
      {CMIRAUpdateTask::taskStateFromString, "InProgress", 2},
      {CMIRAUpdateTask::taskStateFromString, "EXCEPTION", 5},
      {CMIRAUpdateTask::taskStateFromString, "Canceled", 0},
      {CMIRAUpdateTask::taskStateFromString, "", 0},
      {CMIRAUpdateTask::taskCommandFromString, "applyupdate", 0},
      {CMIRAUpdateTask::taskCommandFromString, "Wait", 4},
      {CMIRAUpdateTask::taskCommandFromString, "HardPowerCycle", 3},
      {CMIRAUpdateTask::taskCommandFromString, "Reboot", 5},
      {CMIRAUpdateTask::activationFromString, "Immediately", 1},
      {CMIRAUpdateTask::activationFromString, "AfterHardPowerCycle", 4},
      {CMIRAUpdateTask::activationFromString, "", 0},
      {CMIRAUpdateTask::criticalityFromString, "optional", 1},
      {CMIRAUpdateTask::criticalityFromString, "Critical", 3},
      {CMIRAUpdateTask::criticalityFromString, "High", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.convert(c.text), c.number);
  }
  // Both 0 and a number outside the known states, such as 9, give "Unknown", so turning a number
  // into text and back can lose the number.
  EXPECT_EQ(CMIRAUpdateTask::taskStateToString(0), "Unknown");
  EXPECT_EQ(CMIRAUpdateTask::taskStateToString(9), "Unknown");
  EXPECT_EQ(CMIRAUpdateTask::taskStateToString(3), "Complete");
  EXPECT_EQ(CMIRAUpdateTask::taskStateToString(5), "Exception");
}

}  // namespace
