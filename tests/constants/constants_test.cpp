// The shared texts that peers, stored files and the controller rely on to the letter.
// Those that a peer in the tree carries too (the controller's version text, its Redfish
// keys, the esxcli commands) are checked against it in constantuses_test.cpp instead.
#include <gtest/gtest.h>

#include <QRegExp>

#include "constants/commonconstants.h"

namespace {

// Holds shared constants to the values written out here, so that an edit to one of them fails a
// test. Plain texts are compared to the letter, the two sets of operation names with each other,
// and deploy states by list, by name and by the checks that ignore case. The two patterns run over
// samples they must accept or refuse, and the last test applies a rule of its own to the result
// ids. Most tests walk a table and trace the current row, so a failure names its case.
struct Text {
  const char* name;
  // Refers to the constant itself, so a row compares the shared object and not a copy.
  const QString& value;
  // Written as a literal and not built from other constants, so it cannot change along with them.
  const char* expected;
};

TEST(CommonConstants, ExactTexts) {
  // The comparison is exact, so letter case and slashes count: PATH_TASK_QUEUE has
  // "updateService/updatetaskqueue" where the expanded path has "UpdateService/UpdateTaskQueue".
  // Both spellings are held as they are, and levelling them fails here. A text that is changed on
  // purpose needs its row changed too.
  const Text texts[] = {
      {"PRODUCT_DIR", PRODUCT_DIR, "/opt/quill/"},
      {"CREDENTIALS_MASK", CREDENTIALS_MASK, "<********>"},
      {"REGEX_URI_WITH_CREDENTIALS", REGEX_URI_WITH_CREDENTIALS, "htt[ps]+://.*:.*@.*"},
      {"ROOT_DEFAULTS_FILE", ROOT_DEFAULTS_FILE, "../data/QUILL.json"},
      {"TASK_SETTINGS_DEFAULTS_FILE", TASK_SETTINGS_DEFAULTS_FILE, "../data/QUILLTasksettings.json"},
      {"CLIENT_OP_RAWPOST", CLIENT_OP_RAWPOST, "rawpost"},
      {"CLIENT_OP_RAWGET", CLIENT_OP_RAWGET, "rawget"},
      {"CLIENT_OP_RAWPATCH", CLIENT_OP_RAWPATCH, "rawpatch"},
      {"CLIENT_OP_RAWDELETE", CLIENT_OP_RAWDELETE, "rawdelete"},
      {"CLIENT_OP_RAWPUT", CLIENT_OP_RAWPUT, "rawput"},
      {"CLIENT_OP_DOWNLOADCOMP", CLIENT_OP_DOWNLOADCOMP, "downloadcomp"},
      {"CLIENT_OP_TARNGOOEY", CLIENT_OP_TARNGOOEY, "tarngooey"},
      {"NS_ROOT", NS_ROOT, "TARNQUILL"},
      {"NS_SETTINGS", NS_SETTINGS, "Settings"},
      {"NS_SYSTEM_INVENTORY", NS_SYSTEM_INVENTORY, "SystemInventory"},
      {"NS_SERVER_SETTINGS", NS_SERVER_SETTINGS, "TarnServerSettings"},
      {"NS_BASELINE_SETTINGS", NS_BASELINE_SETTINGS, "firmwaredriverbaselinesettings"},
      {"NS_HELM_TASK_SETTINGS", NS_HELM_TASK_SETTINGS, "helmtasksettings"},
      {"NS_TASK_SETTINGS", NS_TASK_SETTINGS, "tasksettings"},
      {"NS_UPDATE_TASK_QUEUE", NS_UPDATE_TASK_QUEUE, "updatetaskqueue"},
      {"PATH_TASK_QUEUE_EXPANDED", PATH_TASK_QUEUE_EXPANDED,
       "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=."},
      {"PATH_COMPONENT_REPOSITORY_EXPANDED", PATH_COMPONENT_REPOSITORY_EXPANDED,
       "/redfish/v1/UpdateService/ComponentRepository/?$expand=."},
      {"PATH_TASK_QUEUE", PATH_TASK_QUEUE, "/redfish/v1/updateService/updatetaskqueue/"},
      {"PATH_CERTIFICATE_AUTHENTICATION", PATH_CERTIFICATE_AUTHENTICATION,
       "/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/"},
      {"PATH_PART_ROOT", PATH_PART_ROOT, "/tarnquill"},
      {"PATH_PART_ROOT_DIR", PATH_PART_ROOT_DIR, "/tarnquill/"},
      {"PATH_PART_SERVER_SETTINGS", PATH_PART_SERVER_SETTINGS, "/tarnserversettings"},
      {"PATH_PART_SERVER_SETTINGS_DIR", PATH_PART_SERVER_SETTINGS_DIR, "/tarnserversettings/"},
      {"KEY_CERTIFICATE_LOGIN_ENABLED", KEY_CERTIFICATE_LOGIN_ENABLED, "CertificateLoginEnabled"},
      {"KEY_STRICT_CAC_MODE_ENABLED", KEY_STRICT_CAC_MODE_ENABLED, "StrictCACModeEnabled"},
      {"STAGING_DIR_NAME", STAGING_DIR_NAME, "stagingdirectory"},
      {"OP_RAWPOST", OP_RAWPOST, "rawpost"},
      {"OP_RAWGET", OP_RAWGET, "rawget"},
      {"OP_RAWPATCH", OP_RAWPATCH, "rawpatch"},
      {"OP_RAWDELETE", OP_RAWDELETE, "rawdelete"},
      {"OP_RAWPUT", OP_RAWPUT, "rawput"},
      {"OP_TARNGOOEY", OP_TARNGOOEY, "tarngooey"},
      {"OP_DOWNLOADCOMP", OP_DOWNLOADCOMP, "downloadcomp"},
      {"OPT_OUTDIR", OPT_OUTDIR, "--outdir"},
      {"REGISTRY_EN_FILE", REGISTRY_EN_FILE, "../data/QUILLRegistryEN_Redfish.json"},
      {"REGISTER_SEQUENCE_FILE", REGISTER_SEQUENCE_FILE, "../data/QUILLRegisterSequence.json"},
      {"KEY_LINKS", KEY_LINKS, "links"},
      {"KEY_VIRTUAL_MEDIA", KEY_VIRTUAL_MEDIA, "VirtualMedia"},
      {"KEY_MEDIA_TYPES", KEY_MEDIA_TYPES, "MediaTypes"},
      {"KEY_INSERTED", KEY_INSERTED, "Inserted"},
      {"KEY_MEMBER", KEY_MEMBER, "Member"},
      {"KEY_RESOURCES", KEY_RESOURCES, "Resources"},
      {"KEY_HREF", KEY_HREF, "href"},
      {"KEY_TYPE", KEY_TYPE, "Type"},
      {"KEY_REGISTER_SEQUENCE", KEY_REGISTER_SEQUENCE, "RegisterSequence"},
      {"KEY_ODATA_CONTEXT", KEY_ODATA_CONTEXT, "@odata.context"},
      {"KEY_MESSAGE_EXTENDED_INFO", KEY_MESSAGE_EXTENDED_INFO, "@Message.ExtendedInfo"},
      {"KEY_MESSAGE_ID", KEY_MESSAGE_ID, "MessageId"},
      {"RESULT_UPDATE_FAILED", RESULT_UPDATE_FAILED, "UpdateFailed"},
      {"RESULT_SUCCESS_FEEDBACK", RESULT_SUCCESS_FEEDBACK, "SuccessFeedback"},
      {"RESULT_SUCCESS", RESULT_SUCCESS, "Success"},
      {"RESULT_SYSTEM_RESET_REQUIRED", RESULT_SYSTEM_RESET_REQUIRED, "SystemResetRequired"},
      {"RESULT_DEVICE_RESET_REQUIRED", RESULT_DEVICE_RESET_REQUIRED, "DeviceResetRequired"},
      {"RESULT_ALREADY_UP_TO_DATE", RESULT_ALREADY_UP_TO_DATE, "AlreadyUpToDate"},
      {"RESULT_UPDATE_REPOSITORY_UNAVAILABLE", RESULT_UPDATE_REPOSITORY_UNAVAILABLE,
       "UpdateRepositoryUnavailable"},
      {"RESULT_UPDATE_NOT_APPLICABLE", RESULT_UPDATE_NOT_APPLICABLE, "UpdateNotApplicable"},
      {"RESULT_UPDATE_BAD_PARAMETER", RESULT_UPDATE_BAD_PARAMETER, "UpdateBadParameter"},
      {"RESULT_UPDATE_INVALID_OS", RESULT_UPDATE_INVALID_OS, "UpdateInvalidOS"},
      {"RESULT_UPDATE_INVALID_FILE", RESULT_UPDATE_INVALID_FILE, "UpdateInvalidFile"},
      {"RESULT_RESET_REQUIRED", RESULT_RESET_REQUIRED, "ResetRequired"},
      {"RESULT_UPDATE_CANCELLED", RESULT_UPDATE_CANCELLED, "UpdateCancelled"},
      {"RESULT_UPDATE_DEPENDENCY_FAILURE", RESULT_UPDATE_DEPENDENCY_FAILURE, "UpdateDependencyFailure"},
      {"RESULT_INTERNAL_ERROR", RESULT_INTERNAL_ERROR, "InternalError"},
      {"RESULT_FW_FLASH_TPM_OVERRIDE_ENABLED", RESULT_FW_FLASH_TPM_OVERRIDE_ENABLED,
       "FWFlashTPMOverrideEnabled"},
      {"TESSEL_DEFAULT_PARAMETERS", TESSEL_DEFAULT_PARAMETERS, "-s -f"},
      {"TESSEL_EXECUTE_COMMAND", TESSEL_EXECUTE_COMMAND, "./Execute_Component"},
      {"COMPONENT_LOG_FILE", COMPONENT_LOG_FILE, "/var/vdz/Component.log"},
      {"TESSEL_COMPONENT_DIR", TESSEL_COMPONENT_DIR, "/opt/Tessel_Component"},
      {"INSTALL_LOG_BANNER", INSTALL_LOG_BANNER,
       "\n=============== Quill Installation Log ===============\n"},
      {"INSTALL_LOG_RULE", INSTALL_LOG_RULE,
       "\n==================================================================\n"},
      {"INSTALL_LOG_NOT_GENERATED", INSTALL_LOG_NOT_GENERATED,
       "\nError: Update log is not generated by component.\n"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    // As a std::string, a mismatch is printed as readable text.
    EXPECT_EQ(t.value.toStdString(), t.expected);
  }
  // A wrong number of = signs is hard to spot by eye, and one pasted into both the constant and
  // its row would pass the comparison above.
  EXPECT_EQ(INSTALL_LOG_RULE.count(QLatin1Char('=')), 66);
}

TEST(CommonConstants, OperationNamesAgreeBetweenClientAndAdapter) {
  // ExactTexts checks each set by itself; pairing them also catches a text that was changed
  // together with its row in one set only.
  const std::pair<const QString*, const QString*> pairs[] = {
      {&CLIENT_OP_RAWPOST, &OP_RAWPOST},     {&CLIENT_OP_RAWGET, &OP_RAWGET},
      {&CLIENT_OP_RAWPATCH, &OP_RAWPATCH},   {&CLIENT_OP_RAWDELETE, &OP_RAWDELETE},
      {&CLIENT_OP_RAWPUT, &OP_RAWPUT},       {&CLIENT_OP_DOWNLOADCOMP, &OP_DOWNLOADCOMP},
      {&CLIENT_OP_TARNGOOEY, &OP_TARNGOOEY},
  };
  for (const auto& p : pairs) EXPECT_EQ(*p.first, *p.second);
}

TEST(CommonConstants, DeployStates) {
  // List equality compares entry by entry, so the order is fixed here as well as the names.
  const QStringList expected = {"Pending",       "Staging",        "Staged",
                                "StageFailed",   "Installing",     "InstalledPendingReboot",
                                "InstallFailed", "Activating",     "ActivateFailed",
                                "Activated",     "ScheduleFailed", "Scheduled"};
  EXPECT_EQ(DEPLOY_STATES, expected);
  // "Idle" is not a member, which is why the check below has to accept it separately.
  EXPECT_FALSE(DEPLOY_STATES.contains("Idle", Qt::CaseInsensitive));

  // The Settings check: "Idle" or a member, both ignoring case.
  struct Case {
    const char* status;
    bool accepted;
  };
  // A member must match as a whole: "Stage" is refused although "Staged" and "StageFailed" begin
  // with it, while "INSTALLFAILED" differs from a member in case only and passes.
  const Case cases[] = {{"Idle", true},          {"IDLE", true},           {"staged", true},
                        {"INSTALLFAILED", true}, {"Uninitialized", false}, {"Stage", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const QString s = c.status;
    // "IDLE" passes by the first half and "staged" by the second; "Uninitialized" fails both.
    const bool ok =
        s.compare("Idle", Qt::CaseInsensitive) == 0 || DEPLOY_STATES.contains(s, Qt::CaseInsensitive);
    EXPECT_EQ(ok, c.accepted);
  }
}

// The names are the RequestStatus texts the controller stores; readers compare them
// ignoring case.
TEST(CommonConstants, DeployStateNames) {
  struct Case {
    DeployState state;
    const char* name;
  };
  // Thirteen rows against the twelve entries of DEPLOY_STATES, the extra one being Idle. The table
  // is written by hand, so a new state is covered only once it has a row.
  const Case cases[] = {
      {DeployState::kIdle, "Idle"},
      {DeployState::kPending, "Pending"},
      {DeployState::kStaging, "Staging"},
      {DeployState::kStaged, "Staged"},
      {DeployState::kStageFailed, "StageFailed"},
      {DeployState::kScheduled, "Scheduled"},
      {DeployState::kScheduleFailed, "ScheduleFailed"},
      {DeployState::kInstalling, "Installing"},
      {DeployState::kInstallFailed, "InstallFailed"},
      {DeployState::kInstalledPendingReboot, "InstalledPendingReboot"},
      {DeployState::kActivating, "Activating"},
      {DeployState::kActivated, "Activated"},
      {DeployState::kActivateFailed, "ActivateFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name itself is compared with its exact case; only the lookups below ignore case.
    EXPECT_EQ(DeployStateName(c.state), QLatin1String(c.name));
    EXPECT_TRUE(IsDeployState(QString::fromLatin1(c.name).toUpper(), c.state));
    EXPECT_TRUE(IsDeployState(QString::fromLatin1(c.name).toLower(), c.state));
    // One trailing space is enough to refuse a text, so the check must not trim its input.
    EXPECT_FALSE(IsDeployState(QString::fromLatin1(c.name) + QLatin1Char(' '), c.state));
    // Ties the enum to the list: each state but Idle must be in DEPLOY_STATES, spelled exactly as
    // its name.
    EXPECT_EQ(DEPLOY_STATES.contains(QLatin1String(c.name)), c.state != DeployState::kIdle);
  }
  // One match in the set is enough: "staged" is not kStaging but does match kStaged.
  EXPECT_TRUE(IsAnyDeployState(QStringLiteral("staged"), {DeployState::kStaging, DeployState::kStaged}));
  // A shared beginning does not count, so "Staged" matches neither "Staging" nor "StageFailed".
  EXPECT_FALSE(
      IsAnyDeployState(QStringLiteral("Staged"), {DeployState::kStaging, DeployState::kStageFailed}));
  // An empty set matches nothing.
  EXPECT_FALSE(IsAnyDeployState(QStringLiteral("Staged"), {}));
}

TEST(CommonConstants, MiraVersionPattern) {
  struct Case {
    const char* text;
    bool matches;
    // This and the version stay empty in rows that must not match, where they are not read.
    const char* generation;
    const char* version;
  };
  // Each refused row breaks one thing: "2.1" has a single digit after the dot, 6 is not an
  // accepted generation, and "mira" begins with a small letter.
  const Case cases[] = {
      {"Mira 5 version 2.10", true, "5", "2.10"}, {"Mira 4 version 12.07 build 3", true, "4", "12.07"},
      {"Mira 5 version 2.1", false, "", ""},      {"Mira 6 version 2.10", false, "", ""},
      {"mira 5 version 2.10", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QRegExp rx(REGEX_MIRA_VERSION);
    // indexIn searches within the text and returns the position or -1, so "Mira 4 version 12.07
    // build 3" matches in spite of its tail.
    const bool found = rx.indexIn(c.text) >= 0;
    EXPECT_EQ(found, c.matches);
    // Captures mean something only after a match. For "Mira 5 version 2.10" the first is "5" and
    // the second "2.10", compared as text because a number would lose the final zero.
    if (found) {
      EXPECT_EQ(rx.cap(1).toStdString(), c.generation);
      EXPECT_EQ(rx.cap(2).toStdString(), c.version);
    }
  }
}

TEST(CommonConstants, CredentialsPattern) {
  struct Case {
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"https://user:pw@host/path", true},
      {"http://user:pw@host", true},
      {"httpss://u:p@h", true},
      {"see https://user:pw@host for the bundle", true},
      {"https://host:443/path", false},
      {"ftp://user:pw@host", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The search may begin anywhere, so an address in the middle of a sentence is found too; a
    // match at the very start returns 0, hence >= 0.
    EXPECT_EQ(QRegExp(REGEX_URI_WITH_CREDENTIALS).indexIn(c.text) >= 0, c.matches);
  }
}

TEST(CommonConstants, SuccessLikeIds) {
  // Ids that report a needed reset or an item already up to date count as success here, not only
  // the two that say so.
  const QString successLike[] = {RESULT_SUCCESS,
                                 RESULT_SUCCESS_FEEDBACK,
                                 RESULT_SYSTEM_RESET_REQUIRED,
                                 RESULT_DEVICE_RESET_REQUIRED,
                                 RESULT_ALREADY_UP_TO_DATE,
                                 RESULT_RESET_REQUIRED,
                                 RESULT_FW_FLASH_TPM_OVERRIDE_ENABLED};
  // Looks for each text inside the id and ignores case, so a prefix does not matter:
  // "quill.2.5.6.SystemResetRequired" holds "SystemResetRequired". The shorter texts already cover
  // the longer ones that contain them, as "Success" does for "SuccessFeedback".
  auto holdsSuccess = [&](const QString& id) {
    for (const QString& s : successLike)
      if (id.contains(s, Qt::CaseInsensitive)) return true;
    return false;
  };
  struct Case {
    const char* messageId;
    bool success;
  };
  // "success" shows that case is ignored; the two failure ids contain none of the seven texts.
  const Case cases[] = {{"Success", true},
                        {"success", true},
                        {"quill.2.5.6.SystemResetRequired", true},
                        {"UpdateFailed", false},
                        {"UpdateDependencyFailure", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messageId);
    EXPECT_EQ(holdsSuccess(c.messageId), c.success);
  }
}

}  // namespace
