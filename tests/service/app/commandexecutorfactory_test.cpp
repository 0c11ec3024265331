// The executor factory against the simulated controller: which executor each command id
// gets with which flags, the step trees of the deploy, deploy-finish, set and import
// chains (what is shared inside one request and nothing across two), the verify setting
// it writes on the controller, and the settings-backup exporter's file names.
#include "commandexecutorfactory.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "addcertificatecommandexecutor.h"
#include "clearmiracredscommandexecutor.h"
#include "clearstagingdirectorycommandexecutor.h"
#include "configurecommandexecutor.h"
#include "deletecertificatecommandexecutor.h"
#include "deregistercommandexecutor.h"
#include "exportconfigcommandexecutor.h"
#include "global.h"
#include "helpcommandexecutor.h"
#include "highsecurityofflinedeploycommandexecutor.h"
#include "importconfigcommandexecutor.h"
#include "importconfigfromsheafcommandexecutor.h"
#include "importkeyscommandexecutor.h"
#include "installcommandexecutor.h"
#include "installfinishcommandexecutor.h"
#include "isselfupdatecommandexecutor.h"
#include "miraqueuedupdateexecutor.h"
#include "rebootcommandexecutor.h"
#include "recovercommandexecutor.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "restadaptercase.h"
#include "risinterface.h"
#include "schedulecommandexecutor.h"
#include "securityutilitylinux.h"
#include "setcommandexecutor.h"
#include "stagecommandexecutor.h"
#include "startcommandexecutor.h"
#include "statuscommandexecutor.h"
#include "stopcommandexecutor.h"
#include "tarntoolsapplicationoperations.h"
#include "updatemodeprint.h"
#include "vellumstatuscommandexecutor.h"
#include "verifycommandexecutor.h"
#include "versioncommandexecutor.h"

namespace {

// The resource that carries the Verify setting. Tests seed it before a factory call and read it
// back afterwards.
constexpr char kRootPath[] = "/redfish/v1/Systems/1/tarnquill";

using Executor = QSharedPointer<CCommandExecutor>;
using Values = std::vector<std::pair<const char*, QVariant>>;
using ClassTest = std::function<bool(const CCommandExecutor*)>;

// Builds a predicate that can sit in a case table. The cast also accepts classes derived from T,
// so it proves "is a T" and not the exact type. A null pointer gives false, so a missing step
// fails the check instead of crashing it.
template <typename T>
ClassTest Is() {
  return [](const CCommandExecutor* e) { return dynamic_cast<const T*>(e) != nullptr; };
}

// Turns name and value pairs into the parameter list a command receives. The order is kept and
// nothing is merged, which matters because several cases depend on whether a switch stands first
// or second. Switches without a value carry an empty string.
HIntentList Params(const std::vector<std::pair<const char*, const char*>>& pairs) {
  HIntentList list;
  for (const auto& p : pairs) {
    // Each pair needs a record of its own. The list holds shared pointers, so one reused record
    // would make every entry show the last pair.
    HSharedPtr record(new CHIntent(QStringLiteral("parameter")));
    record->setString(QStringLiteral("parameter_name"), QLatin1String(p.first));
    record->setString(QStringLiteral("parameter_value"), QLatin1String(p.second));
    list << record;
  }
  return list;
}

// The flags an executor received, read through its accessors.
Values RealValues(const CCommandExecutor* e) {
  // The first cast that succeeds decides which flags are shown, so a class derived from another
  // one in this chain has to stand before its base. The labels are the link to the case tables:
  // ExpectValues looks them up by exact text, so a label changed here must be changed in every
  // table that names it.
  if (const auto* v = dynamic_cast<const CVerifyCommandExecutor*>(e))
    return {{"as a step", v->isAutoVerify()}, {"force", v->isForced()}};
  if (const auto* i = dynamic_cast<const CInstallCommandExecutor*>(e))
    return {{"reboot after deploy", i->rebootsAfterDeploy()}, {"KESTREL mode", i->isKestrelMode()}};
  if (const auto* f = dynamic_cast<const CInstallFinishCommandExecutor*>(e))
    return {{"return-code text", f->returnCodeText()},
            {"detect the update mode first", f->initialisesFirst()},
            {"reboot after deploy", f->rebootsAfterDeploy()},
            {"KESTREL mode", f->isKestrelMode()}};
  if (const auto* s = dynamic_cast<const CStageCommandExecutor*>(e))
    return {{"KESTREL mode", s->isKestrelMode()}, {"queued mode", s->isQueuedMode()}};
  if (const auto* s = dynamic_cast<const CSetCommandExecutor*>(e)) return {{"for import", s->isForImport()}};
  // Labels name a role and not an accessor. "KESTREL mode" is read from offlineEnvironment() here
  // and from isOfflineMode() on the configure executor, while other classes use isKestrelMode().
  if (const auto* q = dynamic_cast<const CMIRAQueuedUpdateExecutor*>(e))
    return {{"reboot after the queue", q->rebootAllowed()},
            {"KESTREL mode", q->offlineEnvironment()},
            {"return-code text", q->returnCodeText()}};
  if (const auto* r = dynamic_cast<const CRebootCommandExecutor*>(e))
    return {{"confirm first", r->promptsUser()}, {"queued mode", r->isQueuedMode()}};
  // "as a step" reads allowsWhileStaged() here but isAutoVerify() on the verify executor, and
  // "queued mode" reads allowsInAnyState(). The same label on two classes therefore compares
  // different accessors.
  if (const auto* c = dynamic_cast<const CClearStagingDirectoryCommandExecutor*>(e))
    return {{"as a step", c->allowsWhileStaged()}, {"queued mode", c->allowsInAnyState()}};
  if (const auto* s = dynamic_cast<const CStatusCommandExecutor*>(e))
    return {{"KESTREL mode", s->isKestrelMode()},
            {"server settings requested", s->serverSettingsRequested()}};
  if (const auto* v = dynamic_cast<const CVellumStatusCommandExecutor*>(e))
    return {{"KESTREL mode", v->isKestrelMode()},
            {"server settings requested", v->serverSettingsRequested()}};
  if (const auto* h = dynamic_cast<const CHighSecurityOfflineDeployCommandExecutor*>(e))
    return {{"KESTREL mode", h->isKestrelMode()}};
  if (const auto* c = dynamic_cast<const CConfigureCommandExecutor*>(e))
    return {{"KESTREL mode", c->isOfflineMode()},
            {"server settings requested", c->usesConsoleTaskSettings()}};
  if (const auto* i = dynamic_cast<const CImportConfigCommandExecutor*>(e))
    return {{"import everything", i->importsEverything()}, {"KESTREL mode", i->isKestrelMode()}};
  if (const auto* x = dynamic_cast<const CExportConfigCommandExecutor*>(e))
    return {{"backup export", x->isBackupExport()},
            {"with self-update state and inventory", x->withSelfUpdateState()}};
  // Reached for a null pointer and for classes without flags listed above. ExpectValues treats the
  // empty result as a failure when a case did ask for flags.
  return {};
}

// The security utility an executor holds.
const void* SecurityUtilityOf(const CCommandExecutor* e) {
  // The address serves only to compare identity, hence the untyped pointer. Other classes and null
  // give null, and two nulls compare equal, so a test that expects a shared utility must also
  // check that one side is not null.
  if (const auto* i = dynamic_cast<const CInstallCommandExecutor*>(e)) return i->securityUtility().data();
  if (const auto* v = dynamic_cast<const CVerifyCommandExecutor*>(e)) return v->securityUtility().data();
  if (const auto* s = dynamic_cast<const CStageCommandExecutor*>(e)) return s->securityUtility().data();
  return nullptr;
}

// The flags and texts an executor received, as asked for.
void ExpectValues(const CCommandExecutor* e, const Values& values) {
  // An empty list asks for nothing and returns before the null check, so cases such as "help" pass
  // through here untested and rely on their class check.
  if (values.empty()) return;
  // A fatal assertion in a helper leaves only the helper; the calling test goes on. Callers that
  // dereference the executor afterwards need their own assertion. The check also has to precede
  // the typeid below, which dereferences the pointer.
  ASSERT_NE(e, nullptr);
  const Values real = RealValues(e);
  // A class asked for flags that these helpers cannot read fails rather than passes unchecked.
  ASSERT_FALSE(real.empty()) << typeid(*e).name() << " shows no flags here";
  // Only the flags a case names are compared; further flags of the executor are ignored.
  // "activate, force second", for example, names "confirm first" alone, although the reboot
  // executor also shows "queued mode".
  for (const auto& v : values) {
    // One side is made a std::string so that the label texts are compared. Comparing two char
    // pointers would compare addresses.
    const auto found = std::find_if(real.begin(), real.end(),
                                    [&v](const auto& r) { return std::string(r.first) == v.first; });
    ASSERT_NE(found, real.end()) << v.first;
    EXPECT_EQ(found->second, v.second) << v.first << ": " << found->second.toString().toStdString();
  }
}

// Walks one level down the tree by label. The result is a plain pointer owned by the tree, valid
// only while the caller holds the root executor. An unknown label and a class without that step
// both give null, so a misspelt label looks like a missing step and callers have to check for it.
const CCommandExecutor* Step(const CCommandExecutor* e, const char* name) {
  if (const auto* q = dynamic_cast<const CMIRAQueuedUpdateExecutor*>(e)) {
    if (QLatin1String(name) == QLatin1String("clear-staging step")) return q->clearStagingStep().data();
    if (QLatin1String(name) == QLatin1String("reboot step")) return q->rebootStep().data();
    return nullptr;
  }
  if (const auto* v = dynamic_cast<const CVerifyCommandExecutor*>(e))
    return QLatin1String(name) == QLatin1String("deregister step") ? v->deregisterStep().data() : nullptr;
  if (const auto* i = dynamic_cast<const CInstallCommandExecutor*>(e)) {
    const QLatin1String step(name);
    if (step == QLatin1String("stage step")) return i->stageStep().data();
    if (step == QLatin1String("reboot step")) return i->rebootStep().data();
    if (step == QLatin1String("register step")) return i->registerStep().data();
    if (step == QLatin1String("verify step")) return i->verifyStep().data();
    return nullptr;
  }
  if (const auto* f = dynamic_cast<const CInstallFinishCommandExecutor*>(e)) {
    const QLatin1String n(name);
    if (n == QLatin1String("reboot step")) return f->rebootStep().data();
    if (n == QLatin1String("register step")) return f->registerStep().data();
    if (n == QLatin1String("verify step")) return f->verifyStep().data();
    if (n == QLatin1String("register-provider step")) return f->registerProviderStep().data();
    if (n == QLatin1String("install step")) return f->installStep().data();
    return nullptr;
  }
  if (const auto* r = dynamic_cast<const CRecoverCommandExecutor*>(e))
    return QLatin1String(name) == QLatin1String("deploy-finish step") ? r->deployFinishStep().data()
                                                                      : nullptr;
  if (const auto* sc = dynamic_cast<const CScheduleCommandExecutor*>(e)) {
    if (QLatin1String(name) == QLatin1String("stage step")) return sc->stageStep().data();
    if (QLatin1String(name) == QLatin1String("install step")) return sc->installStep().data();
    return nullptr;
  }
  if (const auto* stage = dynamic_cast<const CStageCommandExecutor*>(e))
    return QLatin1String(name) == QLatin1String("clear-staging step") ? stage->clearStagingStep().data()
                                                                      : nullptr;
  if (const auto* set = dynamic_cast<const CSetCommandExecutor*>(e)) {
    const QLatin1String n(name);
    if (n == QLatin1String("register step")) return set->registerStep().data();
    if (n == QLatin1String("deregister step")) return set->deregisterStep().data();
    if (n == QLatin1String("settings-backup exporter")) return set->settingsBackup().data();
    return nullptr;
  }
  // Both import executors hold a set step under the same label, so the name is compared once for
  // the two casts that follow.
  const bool setStep = QLatin1String(name) == QLatin1String("set step");
  if (const auto* i = dynamic_cast<const CImportConfigCommandExecutor*>(e))
    return setStep ? i->setStep().data() : nullptr;
  if (const auto* i = dynamic_cast<const CImportConfigFromSHEAFCommandExecutor*>(e))
    return setStep ? i->setStep().data() : nullptr;
  // A null executor also ends here, because every cast above fails on it. Nested calls such as a
  // step of a step therefore pass null on without dereferencing it.
  return nullptr;
}

// Gives each test an adapter on the simulated controller and an interface on top of it, with
// helpers that build one executor tree per call. Tests may replace interface_ to drop what it
// remembers, and must do so before they call make(), which hands the current pointer to the
// factory.
class Factory : public quilltest::RestAdapterCase {
 protected:
  // The base comes first because adapter() and the simulated controller belong to it. The
  // interface comes last because it is built on the adapter's plain pointer.
  void SetUp() override {
    RestAdapterCase::SetUp();
    adapter_ = adapter();
    interface_.reset(new CRISInterface(adapter_.get(), false));
  }
  // Runs in the reverse order of SetUp: the interface holds a plain pointer to the adapter, so it
  // has to go before the adapter, and both go before the base takes its part down.
  void TearDown() override {
    interface_.reset();
    adapter_.reset();
    RestAdapterCase::TearDown();
  }

  // The flags here are ordered queued, kestrel, silent, installer, runByService, while the
  // factory's constructor takes runByService, kestrel, silent, queued. As all of them are bool, a
  // swapped pair compiles without complaint. The factory is a local and is gone when the executor
  // is returned, so every tree obtained here has to work without it.
  Executor make(int id, const HIntentList& parameters, bool queued, bool kestrel = false, bool silent = false,
                bool installer = false, bool runByService = false) {
    CCommandExecutorFactory factory(adapter_.get(), interface_.get(), runByService, kestrel, silent, queued);
    Executor executor;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here. The caller may then receive a null executor and has to assert on it.
    EXPECT_TRUE(factory.createExecutor(static_cast<CommandId>(id), parameters, executor, installer));
    return executor;
  }

  // The values of Verify the product wrote on the controller, in order.
  std::vector<std::string> verifyWrites() const {
    // Collects the writes from the request log whatever path they went to. Callers compare the
    // whole list, so a repeated write fails as well: two PATCH requests with "noAutoVerify" do not
    // equal an expected single "noAutoVerify".
    std::vector<std::string> writes;
    for (const auto& r : rest_->requests())
      if (r.method == "PATCH" && r.body.isObject() && r.body.isMember("Verify"))
        writes.push_back(r.body["Verify"].asString());
    return writes;
  }

  // Queued updates on with a pending task, as the controller-managed mode shows it.
  void enterVellumMode() {
    // The settings are read, changed in one member and stored again, so the other members keep
    // their values.
    Json::Value settings = rest_->read("/redfish/v1/Systems/1/tarnquill/settings");
    settings["EnableMiraQueuedUpdates"] = true;
    rest_->seed("/redfish/v1/Systems/1/tarnquill/settings", Json::FastWriter().write(settings));
    rest_->seed("/redfish/v1/updateService/updatetaskqueue",
                R"({"Members@odata.count":1,"Members":[{"State":"Pending"}]})");
    // Runs the detection on the current interface, which is the one make() passes on, so
    // interface_ must be replaced before this helper is called and not after. A failure leaves
    // only this helper, and the calling test continues.
    ASSERT_EQ(interface_->detectUpdateMode(), UpdateMode::kTaskWaiting);
  }

  // Declared before interface_ so that it is destroyed after it, as the interface keeps using the
  // adapter through a plain pointer.
  std::unique_ptr<CRISAdapter> adapter_;
  std::unique_ptr<CRISInterface> interface_;
};

// Runs every row of one table through the same steps: fresh interface, marked Verify setting,
// empty request log, one factory call, then class, flags and writes.
TEST_F(Factory, EachIdGetsItsExecutorWithItsFlags) {
  struct Case {
    const char* name;
    int id;
    // Order and content both choose the executor. For deploy, "offlinehighsecurity" is found in
    // first or second place and wins over the queued flag, and then even an accompanying
    // "noautoverify" leads to no write of the Verify setting.
    HIntentList parameters;
    // For ids 4, 5 and 16 this flag changes the class to the queued executor. Stage and activate
    // keep their class and carry the flag instead, set keeps its class, and clear staging (11)
    // reports "queued mode" false although the request is queued.
    bool queued;
    // The value given to the factory, not the one expected. Deploy (4) passes it on, whereas
    // deploy-reboot (5), deploy-finish (16) and the queued hand-over (25) report false even when
    // it is true here.
    bool kestrel;
    ClassTest is;
    // Return codes are compared as text. For deploy-finish "  3 " becomes "3" and a missing code
    // becomes "1"; the queued hand-over trims " 7 " to "7" but shows an empty text when no code is
    // given.
    Values values;
    // The exact sequence expected; an empty list means that no write may happen. Deploy-reboot
    // shows three outcomes: no parameters write "autoVerify", "noautoverify" in first place writes
    // "noAutoVerify", and a credential in first place with "noautoverify" behind it writes
    // nothing.
    std::vector<std::string> verify;  // Verify writes
    // Last and defaulted, so that only the controller-managed row has to give it.
    bool vellum = false;
  };
  // Rows that look alike differ in the place of a parameter. "force" in second place counts for
  // verify (17) but not for activate (12), which still confirms first. A return code of 3 behind
  // another parameter is passed over by deploy-finish, which then reports "1". Parameter names
  // match in any case: "SERVERSETTINGS" and "FORCE" work like their small-letter forms.
  const std::vector<Case> cases = {
      {"help", 1, {}, false, false, Is<CHelpCommandExecutor>(), {}, {}},
      {"status",
       2,
       Params({{"MIRAUSERNAME", "u"}}),
       false,
       true,
       Is<CStatusCommandExecutor>(),
       {{"KESTREL mode", true}, {"server settings requested", false}},
       {}},
      {"status, server settings in capitals",
       2,
       Params({{"x", ""}, {"SERVERSETTINGS", ""}}),
       false,
       false,
       Is<CStatusCommandExecutor>(),
       {{"KESTREL mode", false}, {"server settings requested", true}},
       {}},
      {"status, controller-managed",
       2,
       Params({{"serversettings", ""}}),
       true,
       true,
       Is<CVellumStatusCommandExecutor>(),
       {{"KESTREL mode", true}, {"server settings requested", true}},
       {},
       true},
      {"stage",
       3,
       {},
       true,
       true,
       Is<CStageCommandExecutor>(),
       {{"KESTREL mode", true}, {"queued mode", true}},
       {}},
      {"offline deploy",
       4,
       Params({{"offlinehighsecurity", ""}, {"noautoverify", ""}}),
       false,
       true,
       Is<CHighSecurityOfflineDeployCommandExecutor>(),
       {{"KESTREL mode", true}},
       {}},
      {"offline deploy, after noautoverify",
       4,
       Params({{"noautoverify", ""}, {"offlinehighsecurity", ""}}),
       true,
       false,
       Is<CHighSecurityOfflineDeployCommandExecutor>(),
       {{"KESTREL mode", false}},
       {}},
      {"deploy, queued, noautoverify",
       4,
       Params({{"noautoverify", ""}}),
       true,
       true,
       Is<CMIRAQueuedUpdateExecutor>(),
       {{"reboot after the queue", false}, {"KESTREL mode", true}, {"return-code text", QString()}},
       {"noAutoVerify"}},
      {"deploy, noautoverify",
       4,
       Params({{"NoAutoVerify", ""}}),
       false,
       false,
       Is<CInstallCommandExecutor>(),
       {{"reboot after deploy", false}, {"KESTREL mode", false}},
       {"noAutoVerify"}},
      {"deploy",
       4,
       {},
       false,
       true,
       Is<CInstallCommandExecutor>(),
       {{"reboot after deploy", false}, {"KESTREL mode", true}},
       {"autoVerify"}},
      {"deploy-reboot, queued, a credential first",
       5,
       Params({{"MIRAUSERNAME", "u"}, {"noautoverify", ""}}),
       true,
       true,
       Is<CMIRAQueuedUpdateExecutor>(),
       {{"reboot after the queue", true}, {"KESTREL mode", false}, {"return-code text", QString()}},
       {}},
      {"deploy-reboot",
       5,
       {},
       false,
       true,
       Is<CInstallCommandExecutor>(),
       {{"reboot after deploy", true}, {"KESTREL mode", false}},
       {"autoVerify"}},
      {"deploy-reboot, noautoverify first",
       5,
       Params({{"noautoverify", ""}}),
       true,
       false,
       Is<CMIRAQueuedUpdateExecutor>(),
       {},
       {"noAutoVerify"}},
      {"set",
       6,
       Params({{"MODE", "auto"}}),
       true,
       false,
       Is<CSetCommandExecutor>(),
       {{"for import", false}},
       {}},
      {"import config",
       7,
       Params({{"FILENAME", "/x"}, {"importeverything", ""}}),
       false,
       true,
       Is<CImportConfigCommandExecutor>(),
       {{"import everything", true}, {"KESTREL mode", true}},
       {}},
      {"import config, settings only",
       7,
       Params({{"FILENAME", "/x"}}),
       false,
       false,
       Is<CImportConfigCommandExecutor>(),
       {{"import everything", false}, {"KESTREL mode", false}},
       {}},
      {"export config",
       8,
       Params({{"FILENAME", "/x"}}),
       false,
       false,
       Is<CExportConfigCommandExecutor>(),
       {{"backup export", false}, {"with self-update state and inventory", false}},
       {}},
      {"clear staging, queued",
       11,
       {},
       true,
       false,
       Is<CClearStagingDirectoryCommandExecutor>(),
       {{"as a step", false}, {"queued mode", false}},
       {}},
      {"activate",
       12,
       {},
       true,
       false,
       Is<CRebootCommandExecutor>(),
       {{"confirm first", true}, {"queued mode", true}},
       {}},
      {"activate, force first",
       12,
       Params({{"force", ""}}),
       false,
       false,
       Is<CRebootCommandExecutor>(),
       {{"confirm first", false}, {"queued mode", false}},
       {}},
      {"activate, force second",
       12,
       Params({{"MIRAUSERNAME", "u"}, {"force", ""}}),
       false,
       false,
       Is<CRebootCommandExecutor>(),
       {{"confirm first", true}},
       {}},
      {"version", 15, {}, false, false, Is<CVersionCommandExecutor>(), {}, {}},
      {"deploy-finish",
       16,
       {},
       false,
       true,
       Is<CInstallFinishCommandExecutor>(),
       {{"return-code text", QStringLiteral("1")},
        {"detect the update mode first", true},
        {"reboot after deploy", false},
        {"KESTREL mode", false}},
       {}},
      {"deploy-finish, padded return code",
       16,
       Params({{"quillreturncode", "  3 "}}),
       false,
       false,
       Is<CInstallFinishCommandExecutor>(),
       {{"return-code text", QStringLiteral("3")}},
       {}},
      {"deploy-finish, queued",
       16,
       Params({{"quillreturncode", "0"}}),
       true,
       false,
       Is<CMIRAQueuedUpdateExecutor>(),
       {{"reboot after the queue", false},
        {"KESTREL mode", false},
        {"return-code text", QStringLiteral("0")}},
       {}},
      {"deploy-finish, return code not first",
       16,
       Params({{"x", ""}, {"quillreturncode", "3"}}),
       false,
       false,
       Is<CInstallFinishCommandExecutor>(),
       {{"return-code text", QStringLiteral("1")}},
       {}},
      {"verify, force second",
       17,
       Params({{"MIRAUSERNAME", "u"}, {"FORCE", ""}}),
       false,
       false,
       Is<CVerifyCommandExecutor>(),
       {{"as a step", false}, {"force", true}},
       {}},
      {"verify",
       17,
       {},
       false,
       false,
       Is<CVerifyCommandExecutor>(),
       {{"as a step", false}, {"force", false}},
       {}},
      {"is self-update", 19, {}, false, false, Is<CIsSelfUpdateCommandExecutor>(), {}, {}},
      {"configure",
       20,
       Params({{"options", "BIOS"}, {"serversettings", ""}}),
       false,
       true,
       Is<CConfigureCommandExecutor>(),
       {{"KESTREL mode", true}, {"server settings requested", true}},
       {}},
      {"import keys", 22, Params({{"dir", "/k"}}), false, false, Is<CImportKeysCommandExecutor>(), {}, {}},
      {"import from bundle", 23, {}, false, false, Is<CImportConfigFromSHEAFCommandExecutor>(), {}, {}},
      {"queued hand-over",
       25,
       Params({{"QuillReturnCode", " 7 "}}),
       true,
       true,
       Is<CMIRAQueuedUpdateExecutor>(),
       {{"reboot after the queue", false},
        {"KESTREL mode", false},
        {"return-code text", QStringLiteral("7")}},
       {}},
      {"queued hand-over, no return code",
       25,
       {},
       true,
       false,
       Is<CMIRAQueuedUpdateExecutor>(),
       {{"return-code text", QString()}},
       {}},
      {"clear credentials", 26, {}, false, false, Is<CClearMIRACredsCommandExecutor>(), {}, {}},
      {"add certificate",
       27,
       Params({{"FILENAME", "/c"}}),
       false,
       false,
       Is<CAddCertificateCommandExecutor>(),
       {},
       {}},
      {"clear certificate", 28, {}, false, false, Is<CDeleteCertificateCommandExecutor>(), {}, {}},
  };
  // All rows share one simulated controller. The loop renews the interface, the Verify setting and
  // the request log for each row, but it does not take back what enterVellumMode() seeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each request in a process of its own: the cache holds no earlier write.
    interface_.reset(new CRISInterface(adapter_.get(), false));
    // Has to come after the new interface, on which it runs the detection, and before
    // clearRequests(), so that its traffic stays out of the log.
    if (c.vellum) enterVellumMode();
    // Puts a marker into Verify that no row expects as a written value. Reading it back then tells
    // "never written" apart from "written with the value it already had".
    Json::Value root = rest_->read(kRootPath);
    root["Verify"] = "untouched";
    rest_->seed(kRootPath, Json::FastWriter().write(root));
    // Cleared after all preparation, so the log holds only what the factory call below sends.
    rest_->clearRequests();
    const Executor e = make(c.id, c.parameters, c.queued, c.kestrel);
    // Fatal for the whole test, so the remaining rows are not run. The lines below dereference the
    // executor.
    ASSERT_TRUE(e);
    EXPECT_TRUE(c.is(e.data()));
    ExpectValues(e.data(), c.values);
    EXPECT_EQ(verifyWrites(), c.verify);
    // verifyWrites() does not look at the path, so this read proves that the write reached the
    // right resource. An expected "noAutoVerify" must now stand there; with no expected write the
    // marker must still be there.
    EXPECT_EQ(rest_->read(kRootPath)["Verify"].asString(), c.verify.empty() ? "untouched" : c.verify.back());
    // Executors that take parameters get the whole list.
    if (const auto* i = dynamic_cast<const CIsSelfUpdateCommandExecutor*>(e.data())) {
      EXPECT_EQ(i->risInterface(), interface_.get());
      EXPECT_FALSE(i->isRunByService());
    }
  }
}

// The two switches sit in one table, but each row has only one that is read: shortForm for version
// (15), deletesLocks for deregister (10).
TEST_F(Factory, VersionAndDeregisterSwitches) {
  struct Case {
    const char* name;
    int id;
    HIntentList parameters;
    // Goes to createExecutor() as its last argument and not into the parameters. It is the only
    // difference between the two deregister rows, and it alone turns the deletion of the lock
    // files on.
    bool installer;
    bool shortForm;
    bool deletesLocks;
  };
  const Case cases[] = {
      {"version", 15, {}, false, false, false},
      {"version short", 15, Params({{"SHORT", ""}}), false, true, false},
      {"deregister", 10, {}, false, false, false},
      {"deregister by the installer", 10, {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Executor e = make(c.id, c.parameters, false, false, false, c.installer);
    // Every id other than 15 is treated as deregister, so a row for a third command needs a branch
    // of its own.
    if (c.id == 15) {
      const auto* v = dynamic_cast<const CVersionCommandExecutor*>(e.data());
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->isShortForm(), c.shortForm);
    } else {
      const auto* d = dynamic_cast<const CDeregisterCommandExecutor*>(e.data());
      ASSERT_NE(d, nullptr);
      // The command removes the provider whether or not the installer runs it. The deregister
      // steps inside the deploy and set chains must not, as their tests check.
      EXPECT_TRUE(d->removesProvider());
      EXPECT_EQ(d->deletesLockFiles(), c.deletesLocks);
      ASSERT_TRUE(d->stopStep());
      // The stop step has to work on the same service manager as the deregister executor that
      // holds it, not on a second one.
      EXPECT_EQ(d->stopStep()->serviceManager(), d->serviceManager());
    }
  }
}

TEST_F(Factory, UnsupportedIdsThrowAndLeaveTheOutArgument) {
  // Covers gaps between the supported ids as well as values below and above them.
  for (int id : {0, 9, 13, 14, 24, 29, -1}) {
    SCOPED_TRACE(id);
    CCommandExecutorFactory factory(adapter_.get(), interface_.get(), false, false, false, false);
    // Starts with a real help executor. With an empty pointer a factory that cleared the argument
    // before throwing would go unnoticed.
    Executor executor = make(1, {}, false);
    // The executor is still held, so its address cannot be reused by a new object and an equal
    // pointer means the same object.
    const CCommandExecutor* before = executor.data();
    try {
      factory.createExecutor(static_cast<CommandId>(id), {}, executor, false);
      // Reached only when the call returns normally. The failure is not fatal, so the out argument
      // is still checked below.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // Compares the characters of the message, so any change to the wording in the factory has to
      // be repeated here.
      EXPECT_STREQ(e.what(), "Failed to initialize command execution object; unsupported command");
    }
    EXPECT_EQ(executor.data(), before);
  }
}

// The deploy and deploy-reboot chains: one security utility for stage and install, one
// service manager for every step that manages the service.
TEST_F(Factory, DeployChains) {
  struct Case {
    const char* name;
    int id;
    bool kestrel;
    // What the install and stage executors have to show, as opposed to the flag given to the
    // factory. Deploy-reboot is made with true and must carry false through the chain.
    bool stageKestrel;
    // A plain deploy asks before its reboot step; deploy-reboot already stands for consent and
    // does not ask.
    bool confirmReboot;
  };
  const Case cases[] = {
      {"deploy", 4, true, true, true},
      {"deploy-reboot", 5, true, false, false},
      {"deploy outside KESTREL", 4, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Executor e = make(c.id, {}, false, c.kestrel);
    const auto* install = dynamic_cast<const CInstallCommandExecutor*>(e.data());
    ASSERT_NE(install, nullptr);
    ExpectValues(install, {{"reboot after deploy", c.id == 5}, {"KESTREL mode", c.stageKestrel}});
    const CCommandExecutor* stage = Step(install, "stage step");
    ASSERT_TRUE(Is<CStageCommandExecutor>()(stage));
    ExpectValues(stage, {{"KESTREL mode", c.stageKestrel}, {"queued mode", false}});
    // Equality alone would also hold for two nulls, so the next line has to stay with it.
    EXPECT_EQ(SecurityUtilityOf(stage), SecurityUtilityOf(install));
    EXPECT_NE(SecurityUtilityOf(install), nullptr);
    const CCommandExecutor* clear = Step(stage, "clear-staging step");
    ASSERT_TRUE(Is<CClearStagingDirectoryCommandExecutor>()(clear));
    // The clear-staging command on its own shows "as a step" false; as part of the stage step it
    // must be true.
    ExpectValues(clear, {{"as a step", true}, {"queued mode", false}});
    const CCommandExecutor* reboot = Step(install, "reboot step");
    ASSERT_TRUE(Is<CRebootCommandExecutor>()(reboot));
    ExpectValues(reboot, {{"confirm first", c.confirmReboot}, {"queued mode", false}});

    const auto* reg = dynamic_cast<const CRegisterCommandExecutor*>(Step(install, "register step"));
    ASSERT_NE(reg, nullptr);
    // Deploy registers the service unconditionally and leaves it stopped. The set chain expects
    // the opposite of both flags.
    EXPECT_TRUE(reg->installsAlways());
    EXPECT_TRUE(reg->skipsStart());
    EXPECT_EQ(reg->programFilePath(), QString());  // no application object in this test
    // The start step exists although the register step reports that it skips the start, and it has
    // to share the chain's service manager like the others.
    const auto* start = dynamic_cast<const CStartCommandExecutor*>(reg->startStep().data());
    ASSERT_NE(start, nullptr);
    EXPECT_FALSE(start->isQueuedMode());
    const CCommandExecutor* verify = Step(install, "verify step");
    ASSERT_TRUE(Is<CVerifyCommandExecutor>()(verify));
    ExpectValues(verify, {{"as a step", true}, {"force", false}});
    // The verify run proves the staged kit again with the chain's utility.
    EXPECT_EQ(SecurityUtilityOf(verify), SecurityUtilityOf(install));
    const auto* dereg = dynamic_cast<const CDeregisterCommandExecutor*>(Step(verify, "deregister step"));
    ASSERT_NE(dereg, nullptr);
    // Within a deploy the deregister step must leave the provider and the lock files in place,
    // unlike the deregister command.
    EXPECT_FALSE(dereg->removesProvider());
    EXPECT_FALSE(dereg->deletesLockFiles());
    // The register step's manager is the reference for the comparisons below. It is checked for
    // null first, because otherwise a chain with no manager at all would pass.
    const void* manager = reg->serviceManager().get();
    EXPECT_NE(manager, nullptr);
    EXPECT_EQ(start->serviceManager().get(), manager);
    EXPECT_EQ(dereg->serviceManager().get(), manager);
    EXPECT_EQ(dereg->stopStep()->serviceManager().get(), manager);
    // The cast cannot give null here, since the class of this step was asserted above.
    EXPECT_EQ(dynamic_cast<const CVerifyCommandExecutor*>(verify)->serviceManager().get(), manager);
  }
}

TEST_F(Factory, QueuedChainsAndTheDeployFinishChain) {
  // Each id is made with the queued and the KESTREL flag both true, so any difference between the
  // three comes from the id alone.
  for (int id : {4, 5, 25}) {
    SCOPED_TRACE(id);
    const Executor e = make(id, {}, true, true);
    const CCommandExecutor* clear = Step(e.data(), "clear-staging step");
    ASSERT_TRUE(Is<CClearStagingDirectoryCommandExecutor>()(clear));
    ExpectValues(clear, {{"as a step", true}, {"queued mode", true}});
    const CCommandExecutor* reboot = Step(e.data(), "reboot step");
    ASSERT_TRUE(Is<CRebootCommandExecutor>()(reboot));
    // The reboot step is present and never confirms, even for ids 4 and 25, whose rebootAllowed()
    // is false. That flag sits on the queued executor and not on the step.
    ExpectValues(reboot, {{"confirm first", false}, {"queued mode", true}});
    const auto* pass = dynamic_cast<const CMIRAQueuedUpdateExecutor*>(e.data());
    ASSERT_NE(pass, nullptr);
    EXPECT_NE(pass->securityUtility(), nullptr);
    EXPECT_EQ(pass->rebootAllowed(), id == 5);
    // Made in KESTREL mode: only DEPLOY takes the flag.
    EXPECT_EQ(pass->offlineEnvironment(), id == 4);
  }

  // Made unqueued but in KESTREL mode; the flag must not reach the install step or its stage step.
  const Executor finish = make(16, {}, false, true);
  const CCommandExecutor* install = Step(finish.data(), "install step");
  ASSERT_TRUE(Is<CInstallCommandExecutor>()(install));
  // The install step inside the finish reboots after the deploy, while the finish executor itself
  // reports false for the same label in the table above.
  ExpectValues(install, {{"reboot after deploy", true}, {"KESTREL mode", false}});
  ExpectValues(Step(install, "stage step"), {{"KESTREL mode", false}, {"queued mode", false}});
  // The install step runs the same reboot, register and verify steps as the finish.
  for (const char* step : {"reboot step", "register step", "verify step"}) {
    SCOPED_TRACE(step);
    // Without this check two missing steps would count as one shared step in the comparison below.
    EXPECT_NE(Step(finish.data(), step), nullptr);
    EXPECT_EQ(Step(finish.data(), step), Step(install, step));
  }
  // No confirmation here, in contrast to the reboot step of a plain deploy, which asks first.
  ExpectValues(Step(finish.data(), "reboot step"), {{"confirm first", false}, {"queued mode", false}});
  EXPECT_TRUE(Is<CRegisterProviderCommandExecutor>()(Step(finish.data(), "register-provider step")));
  const auto* reg = dynamic_cast<const CRegisterCommandExecutor*>(Step(finish.data(), "register step"));
  ASSERT_NE(reg, nullptr);
  EXPECT_TRUE(reg->installsAlways());
  EXPECT_TRUE(reg->skipsStart());
  const auto* verify = dynamic_cast<const CVerifyCommandExecutor*>(Step(finish.data(), "verify step"));
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->serviceManager().get(), reg->serviceManager().get());
}

// The deploy commands reach the application's imports and hand-over through its one
// operations object, in every chain that holds one.
TEST_F(Factory, DeployCommandsReachTheApplicationThroughItsOperations) {
  struct Case {
    const char* name;
    int id;
    const char* step;  // null: the command's own executor
  };
  const Case cases[] = {
      {"deploy", 4, nullptr},
      {"deploy-reboot", 5, nullptr},
      {"deploy-finish", 16, nullptr},
      {"the deploy-finish's install step", 16, "install step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Executor e = make(c.id, {}, false);
    // A row without a step label checks the root executor; the last row goes one level down,
    // because the install step inside the finish needs the operations object as well.
    const CCommandExecutor* executor = c.step ? Step(e.data(), c.step) : e.data();
    ASSERT_NE(executor, nullptr);
    // Sorts the rows by class and not by id: ids 4 and 5 and the install step take this branch,
    // and whatever is left has to be a deploy-finish.
    if (const auto* install = dynamic_cast<const CInstallCommandExecutor*>(executor)) {
      // Compares addresses, so a second operations object with the same behaviour would fail.
      EXPECT_EQ(install->applicationOperations(), &CTARNTOOLSApplicationOperations::instance());
      continue;
    }
    const auto* f = dynamic_cast<const CInstallFinishCommandExecutor*>(executor);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->applicationOperations(), &CTARNTOOLSApplicationOperations::instance());
  }
}

TEST_F(Factory, SetAndImportChains) {
  struct Case {
    const char* name;
    int id;
    bool queued;
    // Given to the factory, whereas the next field is what the chain must show. They differ for
    // the import from a bundle, which is silent throughout although the factory is not.
    bool factorySilent;
    bool silent;     // of every member of the chain
    bool forImport;  // of the set executor
  };
  const Case cases[] = {
      {"set", 6, false, false, false, false},
      {"set, queued", 6, true, false, false, false},
      {"set, silent factory", 6, false, true, true, false},
      {"import config", 7, false, false, false, true},
      {"import from bundle", 23, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Executor e = make(c.id, Params({{"FILENAME", "/f"}}), c.queued, false, c.factorySilent);
    ASSERT_TRUE(e);
    // For set the root is the set executor itself; the two imports (7 and 23) hold it as a step.
    const CCommandExecutor* set = c.id == 6 ? e.data() : Step(e.data(), "set step");
    ASSERT_TRUE(Is<CSetCommandExecutor>()(set));
    EXPECT_EQ(e->isSilent(), c.silent);
    EXPECT_EQ(set->isSilent(), c.silent);
    ExpectValues(set, {{"for import", c.forImport}});
    const auto* reg = dynamic_cast<const CRegisterCommandExecutor*>(Step(set, "register step"));
    const auto* dereg = dynamic_cast<const CDeregisterCommandExecutor*>(Step(set, "deregister step"));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(dereg, nullptr);
    // A change of settings must not force an installation and must let the service start, so both
    // flags are the reverse of the deploy chain's.
    EXPECT_FALSE(reg->installsAlways());
    EXPECT_FALSE(reg->skipsStart());
    const auto* start = dynamic_cast<const CStartCommandExecutor*>(reg->startStep().data());
    ASSERT_NE(start, nullptr);
    // The start step follows the request's queued flag, so it is true for the queued set and for
    // the import from a bundle, which is also made queued.
    EXPECT_EQ(start->isQueuedMode(), c.queued);
    EXPECT_FALSE(dereg->removesProvider());
    EXPECT_FALSE(dereg->deletesLockFiles());
    EXPECT_EQ(dereg->serviceManager(), reg->serviceManager());
    EXPECT_EQ(dereg->stopStep()->serviceManager(), reg->serviceManager());
    // The casts bring the four pointers to one base type, without which the braced list has no
    // common type to loop over.
    for (const CCommandExecutor* member :
         {static_cast<const CCommandExecutor*>(reg), static_cast<const CCommandExecutor*>(dereg),
          static_cast<const CCommandExecutor*>(start),
          static_cast<const CCommandExecutor*>(dereg->stopStep().data())})
      EXPECT_EQ(member->isSilent(), c.silent) << typeid(*member).name();
    const CCommandExecutor* exporter = Step(set, "settings-backup exporter");
    ASSERT_TRUE(Is<CExportConfigCommandExecutor>()(exporter));
    // The exporter stays silent even in rows where the rest of the chain is not.
    EXPECT_TRUE(exporter->isSilent());
    ExpectValues(exporter, {{"backup export", true}, {"with self-update state and inventory", false}});
    // The class was asserted above, so the cast can be dereferenced directly.
    const auto& exported = dynamic_cast<const CExportConfigCommandExecutor*>(exporter)->parameters();
    // Has to be fatal, because first() must not be called on an empty list.
    ASSERT_EQ(exported.size(), 1);
    bool ok = false;
    // The request's own file name "/f" must not reach the exporter, which writes to its fixed
    // backup path instead.
    EXPECT_EQ(exported.first()->getString(QStringLiteral("parameter_value"), ok),
              CGlobal::hostPath(QStringLiteral("/opt/quill/vital/backup_cfg.dat")));
  }
}

TEST_F(Factory, TwoRequestsBuildIndependentTrees) {
  // The constructor order applies here: run by the service, not KESTREL, silent, not queued. One
  // factory serves both requests, so anything it kept between calls would show up as shared.
  CCommandExecutorFactory factory(adapter_.get(), interface_.get(), true, false, true, false);
  Executor first, second;
  ASSERT_TRUE(factory.createExecutor(CommandId::kDeploy, {}, first, false));
  ASSERT_TRUE(factory.createExecutor(CommandId::kDeploy, {}, second, false));
  const auto* a = dynamic_cast<const CRegisterCommandExecutor*>(Step(first.data(), "register step"));
  const auto* b = dynamic_cast<const CRegisterCommandExecutor*>(Step(second.data(), "register step"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both trees are still held at this point, so different addresses mean two live objects and not
  // memory used again.
  EXPECT_NE(a->serviceManager(), b->serviceManager());
  EXPECT_NE(SecurityUtilityOf(first.data()), SecurityUtilityOf(second.data()));
  // The factory's service and silent flags reach the steps.
  EXPECT_TRUE(first->isRunByService());
  EXPECT_TRUE(Step(first.data(), "stage step")->isSilent());
  // The tree outlives the factory and holds its steps while the caller holds the root.
  QWeakPointer<CCommandExecutor> stage =
      dynamic_cast<const CInstallCommandExecutor*>(first.data())->stageStep();
  // The weak pointer turns null only when no strong reference is left. A copy kept by the factory,
  // which is still in scope, or a cycle between the steps would keep the stage step alive. The
  // plain pointer a belongs to this tree and must not be used from here on.
  first.reset();
  EXPECT_TRUE(stage.isNull());
}

TEST_F(Factory, SettingsBackupExporterNames) {
  struct Case {
    const char* name;
    QString fileName;
    QString path;
  };
  // The canonical path resolves symbolic links, so the comparison holds where the temporary
  // directory is reached through one. It is empty for a path that does not exist, so the directory
  // has to be there already.
  const QString temp = QFileInfo(CGlobal::tempDirectory().path()).canonicalFilePath();
  // The file name alone picks the directory, and its case counts: "backup_cfg.dat" goes to the
  // product's vital directory, while "Backup_Cfg.dat" goes to the temporary one like any other
  // name here.
  const Case cases[] = {
      {"the settings backup", "backup_cfg.dat",
       CGlobal::hostPath(QStringLiteral("/opt/quill/vital/backup_cfg.dat"))},
      {"the self-update backup", "backup_cfg_selfupdate.dat", temp + "/backup_cfg_selfupdate.dat"},
      {"the backup name in another case", "Backup_Cfg.dat", temp + "/Backup_Cfg.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function is static, so an exporter can be made without a factory. All three flags are
    // passed as true, so this test shows that they arrive but not which argument sets which
    // property.
    const QSharedPointer<CExportConfigCommandExecutor> e =
        CCommandExecutorFactory::createSettingsBackupExecutor(true, true, c.fileName, interface_.get(), true);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isSilent());
    EXPECT_TRUE(e->isRunByService());
    EXPECT_TRUE(e->isBackupExport());
    EXPECT_TRUE(e->withSelfUpdateState());
    // Fatal, because the lines below take the first entry of the list.
    ASSERT_EQ(e->parameters().size(), 1);
    bool ok = false;
    EXPECT_EQ(e->parameters().first()->getString(QStringLiteral("parameter_name"), ok), "FILENAME");
    EXPECT_EQ(e->parameters().first()->getString(QStringLiteral("parameter_value"), ok), c.path);
  }
}

TEST_F(Factory, ImportFromBundleProvesItsSettingsFile) {
  const Executor e = make(23, {}, true, false);
  const auto* importer = dynamic_cast<const CImportConfigFromSHEAFCommandExecutor*>(e.data());
  ASSERT_NE(importer, nullptr);
  // The cast gives null for a missing utility and for one of another kind, so this single check
  // covers both.
  EXPECT_TRUE(dynamic_cast<const CSecurityUtilityLinux*>(importer->securityUtility()) != nullptr);
}

// The service-side recover and schedule ids, which no verb reaches: their chains.
TEST_F(Factory, RecoverAndScheduleChains) {
  // Both KESTREL settings are run, because the flag has to reach the recover and schedule
  // executors themselves.
  for (bool kestrel : {false, true}) {
    SCOPED_TRACE(kestrel);
    // The last argument is runByService; the two before it are silent and installer.
    const Executor recover = make(18, {}, false, kestrel, false, false, true);
    const auto* r = dynamic_cast<const CRecoverCommandExecutor*>(recover.data());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isRunByService());
    EXPECT_EQ(r->isKestrelMode(), kestrel);
    // Its deploy-finish skips the initialisation and verifies without the automatic flag.
    const CCommandExecutor* finish = Step(recover.data(), "deploy-finish step");
    ASSERT_TRUE(Is<CInstallFinishCommandExecutor>()(finish));
    // "KESTREL mode" is expected false in both rounds: recover keeps the flag for itself and does
    // not hand it to its deploy-finish step.
    ExpectValues(finish, {{"return-code text", QStringLiteral("1")},
                          {"detect the update mode first", false},
                          {"reboot after deploy", false},
                          {"KESTREL mode", false}});
    ExpectValues(Step(finish, "verify step"), {{"as a step", false}, {"force", false}});
    EXPECT_TRUE(Is<CInstallCommandExecutor>()(Step(finish, "install step")));

    Json::Value root = rest_->read(kRootPath);
    // Seeds a value different from the expected one, so that "autoVerify" can only come from
    // making the schedule executor below.
    root["Verify"] = "noVerify";
    rest_->seed(kRootPath, Json::FastWriter().write(root));
    // Has to follow the seeding and precede make(), so that nothing remembered about the old
    // setting affects the write. The recover tree was made with the interface destroyed here and
    // is not used after this line.
    interface_.reset(new CRISInterface(adapter_.get(), false));
    const Executor schedule = make(21, {}, false, kestrel, false, false, true);
    // Without parameters the schedule's deploy verifies automatically.
    EXPECT_EQ(rest_->read(kRootPath)["Verify"].asString(), "autoVerify");
    const auto* sc = dynamic_cast<const CScheduleCommandExecutor*>(schedule.data());
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->isKestrelMode(), kestrel);
    const CCommandExecutor* install = Step(schedule.data(), "install step");
    ASSERT_TRUE(Is<CInstallCommandExecutor>()(install));
    // The schedule stages with the same stage step its deploy holds.
    const CCommandExecutor* stage = Step(schedule.data(), "stage step");
    ASSERT_TRUE(Is<CStageCommandExecutor>()(stage));
    // One stage object serves both the schedule and its deploy. It was proved to exist just above,
    // so two nulls cannot pass as equal.
    EXPECT_EQ(Step(install, "stage step"), stage);
  }
}

}  // namespace
