// The controller gateway: lock file, retries, error-id capture and the uploads.
#include "risadapter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "constants/version.h"
#include "global.h"
#include "logger.h"
#include "mirataskqueuens.h"
#include "redfishlib.h"
#include "resultcodes.h"
#include "sametext.h"
#include "support/fixedhostpath.h"
#include "tarntoolsns.h"
#include "tarntoolssettingsns.h"
#include "tarntoolssysteminventoryns.h"
#include "tasksettingsns.h"

// Talks to the server's management controller over Redfish for the product. Calls take a recursive
// mutex against other threads and a file lock against other processes, then go to one CRedfishLib
// client that is built on first use. Named pages are turned into controller paths, read or written
// as CHIntent records, and checked by their own type where one exists. When a product page is
// missing, reading it registers the product as a provider: the provider document is posted,
// default pages are written and registries and schemas uploaded. A registration that can be
// neither finished nor undone leaves a recovery file, which a later one replays. The global below
// keeps the last error id the controller sent, shared by all adapters.
QString lastMiraErrorMessageId;

namespace {

constexpr quill::FixedHostPath kAesKeyFile("/opt/quill/vital/quill_aes");

// A call that fails three times sleeps 3 x 2000 ms, so it adds 6 seconds, and the mutex and file
// lock stay held meanwhile.
constexpr int kAttempts = 3;
constexpr int kRetryWaitMs = 2000;

// The results that end the retries at once: success, an answer without content, and
// those the client already answered with its own new login and repetition.
bool EndsRetries(int result) {
  // A 404 is left out because its meaning depends on the caller, who decides through NotFound. An
  // answer without content is nonzero (19) but final, so repeating the call would change nothing.
  return result == ResultCode::kSuccess || result == ResultCode::kNoContent ||
         result == ResultCode::kUnauthorized || result == ResultCode::kDriverMissing ||
         result == ResultCode::kAccessDenied;
}

// A whole file read into memory, freed on every path.
struct FileBuffer {
  // Filled by CGlobal::readFileToBuffer and released with free(), so the memory has to come from
  // the malloc family.
  char* data = nullptr;
  int length = 0;
  // free() accepts null, so a buffer that was never filled needs no check. A copy of this struct
  // would free the same memory twice; keep it a local and pass its members on.
  ~FileBuffer() { std::free(data); }
};

}  // namespace

// Only opens the lock file and fills in paths; no client is made and no login happens here. The
// trailing slashes matter, because nameSpacePath appends names directly: the product root plus
// "settings" becomes /redfish/v1/systems/1/tarnquill/settings/.
CRISAdapter::CRISAdapter(const QString& applicationDirectory, bool kestrel, bool wave10)
    : m_applicationDirectory(applicationDirectory), m_wave10(wave10), m_kestrel(kestrel) {
  m_aesKeyFilePath = QString::fromStdString(kAesKeyFile.path());
  createLockFile();
  m_productRootPath = QStringLiteral("/redfish/v1/systems/1/tarnquill/");
  m_serverSettingsPath = QStringLiteral("/redfish/v1/systems/1/tarnserversettings/");
  m_sessionsPath = QStringLiteral("/redfish/v1/Sessions/");
  m_providersPath = QStringLiteral("/redfish/v1/Providers/");
  m_managersPath = QStringLiteral("/redfish/v1/Managers/");
  m_managerPath = QStringLiteral("/redfish/v1/Managers/1/");
  m_systemPath = QStringLiteral("/redfish/v1/Systems/1/");
  m_registryEnPath = QStringLiteral("/redfish/v1/registrystore/registries/en/quillreg.v2_5_6.quillreg/");
  m_registryJpPath = QStringLiteral("/redfish/v1/registrystore/registries/jp/quillreg.v2_5_6.quillreg/");
  // The order of these names must match the schema files in m_gzipFiles, since uploadSchemas pairs
  // paths and files by index.
  for (const char* schema : {"QUILL", "QUILLSettings", "QUILLTaskSettings", "QUILLSystemInventory"}) {
    m_schemaEnPaths
        << QStringLiteral("/redfish/v1/schemastore/en/%1.v2_5_6.json/").arg(QLatin1String(schema));
    m_schemaJpPaths
        << QStringLiteral("/redfish/v1/schemastore/jp/%1.v2_5_6.json/").arg(QLatin1String(schema));
  }
  m_virtualMediaPaths << QStringLiteral("/redfish/v1/Managers/1/VirtualMedia/2/")
                      << QStringLiteral("/redfish/v1/Managers/1/VirtualMedia/1/");
  m_dateTimePath = QStringLiteral("/redfish/v1/Managers/1/DateTime/");
  m_providerDocument = QStringLiteral("../data/QUILLProvider_Wave10.json");
  // Position carries the meaning: entries 0 and 1 are the English and Japanese registries, entries
  // 2 to 5 the schemas in the order of the loop above. A file inserted in between would be
  // uploaded to the wrong path.
  m_gzipFiles << QStringLiteral("../data/QUILLRegistryEN_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLRegistryJP_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLSchema_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLSettingsSchema_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLTasksettings_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLSystemInventorySchema_Redfish_zipped.json.gz");
  m_settingsDefaultsFile = QStringLiteral("../data/QUILLSettings_Wave10.json");
  m_oemKey = QStringLiteral("Tarnex");
}

// The client goes first, while the lock descriptor is still open. Closing the descriptor also
// gives up a file lock that is still held.
CRISAdapter::~CRISAdapter() {
  delete m_redfishlib;
  m_redfishlib = nullptr;
  if (m_lockDescriptor >= 0) ::close(m_lockDescriptor);
}

// A failure is only logged here. Without a temp directory the path stays empty, open() fails, and
// the negative descriptor makes each later lock attempt return 1, so calls are refused rather than
// run unlocked.
void CRISAdapter::createLockFile() {
  QString path;
  if (!CGlobal::tempDirectory().exists())
    LogError(QStringLiteral("Unable to get temp path"));
  else
    path = CGlobal::tempDirectory().filePath(QStringLiteral("mirarest.lock"));
  // O_CLOEXEC matters for the lock itself: flock belongs to the open file, so a started child
  // program that inherited the descriptor could keep the lock alive after this process is gone.
  m_lockDescriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
  if (m_lockDescriptor < 0) LogError(QStringLiteral("Unable to create %1 file").arg(path));
}

// Waits without a time limit until other processes let go. The lock is not counted: taking it
// twice on this descriptor succeeds, and a single unlock releases it. It also does not separate
// threads of this process, which is the job of m_accessMutex.
int CRISAdapter::lockControllerAccess() {
  if (m_lockDescriptor < 0) return 1;
  return ::flock(m_lockDescriptor, LOCK_EX) == 0 ? 0 : 1;
}

int CRISAdapter::unlockControllerAccess() {
  if (m_lockDescriptor < 0) return 1;
  return ::flock(m_lockDescriptor, LOCK_UN) == 0 ? 0 : 1;
}

// Call it with the mutex and the file lock held, as both callers do, because building the client
// logs in to the controller at once.
void CRISAdapter::makeClientIfNeeded() {
  if (m_clientReady) return;
  QString user, password;
  getMiraCredentials(user, password);
  makeClient(user, password);
  m_clientReady = true;
}

// Passes on the certificate fields as they are now, so setMiraCertificate has to store them before
// it calls this. It overwrites m_redfishlib without deleting it; callers make sure that no client
// exists yet.
void CRISAdapter::makeClient(const QString& userName, const QString& password) {
  // The constructor logs in at once.
  m_redfishlib =
      new CRedfishLib(userName, password, m_wave10, m_certificatePath, m_privateKeyPath, m_keyPassword);
}

// Runs one call up to three times and returns the result of the last attempt. The mutex must be
// recursive, since performRestOperation already holds it when it gets here.
int CRISAdapter::runLockedWithRetry(const QString& operation, const QString& link, QByteArray& output,
                                    const QString& body, NotFound notFound) {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  if (lockControllerAccess() != 0) {
    LogError(QStringLiteral("Unable to lock mirarest.lock"));
    return ResultCode::kFailure;
  }
  // Comes after the file lock so that the login, too, does not overlap with another process.
  makeClientIfNeeded();
  int result = ResultCode::kFailure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    result = m_redfishlib->executeRedfishCall(operation, link, body, output, 0);
    // With NotFound::kStanding a 404 is returned after the first attempt; otherwise it is repeated
    // like a server error, for a page that may only be late.
    if (EndsRetries(result) || (result == ResultCode::kNotFound && notFound == NotFound::kStanding)) break;
    LogError(QStringLiteral("REST call failed, wait 2 seconds before retrying %1 time\n").arg(attempt));
    CGlobal::sleepMilliseconds(kRetryWaitMs);
  }
  unlockControllerAccess();
  return result;
}

// Returns the result of the call unchanged. Reading the error body only serves to update
// lastMiraErrorMessageId, so an answer that cannot be parsed does not alter what the caller sees.
int CRISAdapter::performRestOperation(const QString& operation, const QString& link, QByteArray& output,
                                      const HSharedPtr& entity, NotFound notFound) {
  // Held to the end: the error id below is shared with the other thread too.
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  LogInfo(QStringLiteral("Performing %1 onto %2").arg(operation, link));
  // Without an entity, as for reads and deletes, the body is empty.
  const QString body = entity ? entity->toJson() : QString();
  const int result = runLockedWithRetry(operation, link, output, body, notFound);
  // A failed read of the console's settings is an ordinary answer on a server the console does not
  // manage, so it must not replace the error id of an earlier, real failure. The compare ignores
  // case because the path is built in lower case.
  const bool serverSettingsRead = operation == QLatin1String("rawget") &&
                                  link.contains(QLatin1String("TarnServerSettings"), Qt::CaseInsensitive);
  // Text may stand before the JSON, so parsing starts at the first brace. Success and answers
  // without a brace leave the stored error id as it was.
  const int brace = output.indexOf('{');
  if (result == 0 || serverSettingsRead || brace < 0) return result;
  const QString text = QString::fromUtf8(output.mid(brace));
  if (text.isEmpty()) {
    LogInfo(QStringLiteral("No error details in response"));
    return result;
  }
  const HSharedPtr answer = CHIntent::fromJson(text);
  if (!answer) return result;
  bool ok = false;
  const HSharedPtr error = answer->getHIntent(QStringLiteral("error"), ok);
  if (!ok || !error) return result;
  // The expected shape is {"error":{"@Message.ExtendedInfo":[{"MessageId":"..."}]}}, and only the
  // first entry of the list is used.
  const HIntentList details = error->getHIntentList(QStringLiteral("@Message.ExtendedInfo"), ok);
  if (!ok || details.isEmpty() || !details.first()) {
    LogInfo(QStringLiteral("No error details in response"));
    return result;
  }
  const QString messageId = details.first()->getString(QStringLiteral("MessageId"), ok);
  // Replaced only when an id was found. The global is not cleared by a successful call, so it can
  // still hold the id of an older failure.
  if (ok) lastMiraErrorMessageId = messageId;
  LogInfo(QStringLiteral("Mira Error Msg ID is %1").arg(messageId));
  return result;
}

// Makes a single attempt, without the retries of runLockedWithRetry, and does not touch the stored
// error id. The operation text is used for the log line only; the client method decides what is
// sent.
int CRISAdapter::putGzipFile(const QString& operation, const QString& path, const char* data, int length) {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  LogInfo(QStringLiteral("Performing %1 onto %2").arg(operation, path));
  if (lockControllerAccess() != 0) {
    LogError(QStringLiteral("Unable to lock mirarest.lock"));
    return ResultCode::kFailure;
  }
  makeClientIfNeeded();
  const int result = m_redfishlib->putGzipFile(path, data, length, m_wave10);
  unlockControllerAccess();
  return result;
}

// Relative names are resolved against the application directory, not the current one: with
// /opt/quill/bin, "../data/QUILL.json" becomes /opt/quill/bin/../data/QUILL.json. An absolute name
// would be returned as it is.
QString CRISAdapter::dataFile(const QString& relativePath) const {
  return QDir(m_applicationDirectory).filePath(relativePath);
}

// Sends m_gzipFiles[0] to the English path and m_gzipFiles[1] to the Japanese one. The first
// failure ends it, so the second registry may not have been tried.
int CRISAdapter::uploadRegistries() {
  const QString* targets[] = {&m_registryEnPath, &m_registryJpPath};
  int result = 0;
  for (int i = 0; i < 2; ++i) {
    FileBuffer file;
    result = CGlobal::readFileToBuffer(dataFile(m_gzipFiles[i]), file.data, file.length);
    if (result != 0) return result;
    result = putGzipFile(QStringLiteral("rawput"), *targets[i], file.data, file.length);
    if (result != 0) {
      LogInfo(QStringLiteral("Failed to register schema for %1").arg(*targets[i]));
      return result;
    }
  }
  return result;
}

// One schema file serves both languages and is read once, then sent to the Japanese and the
// English path. For i = 1 that is m_gzipFiles[3], the settings schema, sent to the two
// QUILLSettings paths. The first failure returns with the remaining ones not sent.
int CRISAdapter::uploadSchemas() {
  for (int i = 0; i < m_schemaEnPaths.size(); ++i) {
    FileBuffer file;
    const int read = CGlobal::readFileToBuffer(dataFile(m_gzipFiles[2 + i]), file.data, file.length);
    if (read != 0) return read;
    for (const QString* target : {&m_schemaJpPaths[i], &m_schemaEnPaths[i]}) {
      const int result = putGzipFile(QStringLiteral("rawput"), *target, file.data, file.length);
      if (result != 0) {
        LogInfo(QStringLiteral("Failed to register schema for %1").arg(*target));
        return result;
      }
    }
  }
  return 0;
}

// Reuses the general call with other meanings for its arguments: the link carries the component
// name, the body carries the destination path, and the output receives the SHA-256 digest. The
// retries apply, but no error id is recorded because performRestOperation is bypassed.
int CRISAdapter::downloadComponent(const QString& componentName, const QString& destinationPath,
                                   QByteArray* sha256) {
  LogInfo(
      QStringLiteral("Performing component download from %1 to path %2").arg(componentName, destinationPath));
  QByteArray digest;
  const int result =
      runLockedWithRetry(QStringLiteral("downloadcomp"), componentName, digest, destinationPath);
  // Cleared on failure, so a caller never compares against partial output or a digest left from an
  // earlier download.
  if (sha256) *sha256 = result == ResultCode::kSuccess ? digest : QByteArray();
  return result;
}

// For static queries of CRedfishLib that need both locks but no logged-in client, so none is made
// here. There are no retries. A lock failure returns 1 without running the query, which leaves the
// caller's output variables untouched.
template <typename Query>
int CRISAdapter::runLocked(Query query) {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  if (lockControllerAccess() != 0) {
    LogError(QStringLiteral("Unable to lock mirarest.lock"));
    return 1;
  }
  const int result = query();
  unlockControllerAccess();
  return result;
}

int CRISAdapter::getMiraFirmwareVersion(int& generation, float& version) {
  return runLocked([&] { return CRedfishLib::getFirmwareVersion(generation, version); });
}

// Returns 0 when the firmware is new enough, and passes on a failed query as it is. Generation 5
// and later pass whatever the version; generation 4 needs 2.3, so 2.30 passes and 2.29 gives
// kFirmwareTooOld, being below 2.2999; older generations are refused.
int CRISAdapter::checkMiraVersion() {
  int generation = 0;
  float version = 0;
  const int result = getMiraFirmwareVersion(generation, version);
  if (result != 0) return result;
  if (generation > 4) return 0;
  // Floats: "2.30" reads as 2.3, so compare with a little slack below it.
  if (generation == 4) return version >= 2.3f - 1e-4f ? 0 : ResultCode::kFirmwareTooOld;
  return ResultCode::kFirmwareTooOld;
}

// A lock failure also answers that the TPM is absent.
int CRISAdapter::isTpmAbsent() {
  return runLocked([] { return CRedfishLib::isTpmAbsent(); });
}

int CRISAdapter::getMiraSecurityState(QString& state) {
  return runLocked([&] { return CRedfishLib::getSecurityState(state); });
}

// Keeps scrambled copies for getMiraCredentials and hands the plain values to the client. If there
// is no client yet, one is built and logs in right here.
void CRISAdapter::setMiraCredentials(const QString& userName, const QString& password) {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  LogInfo(QStringLiteral("In setMiraCredentials of risadapter"));
  m_scrambledUserName = CGlobal::scrambleText(userName.toUtf8().constData());
  m_scrambledPassword = CGlobal::scrambleText(password.toUtf8().constData());
  if (!m_redfishlib)
    makeClient(userName, password);
  else
    m_redfishlib->setMiraCredentials(userName, password);
  // Without this the next call would build a second client over the first one and leak it.
  m_clientReady = true;
}

void CRISAdapter::setMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                                     const QString& keyPassword) {
  const std::lock_guard<std::recursive_mutex> lock(m_accessMutex);
  LogInfo(QStringLiteral("In setMiraCertificate of risadapter"));
  // Stored before the client is touched, because makeClient reads these fields instead of taking
  // them as arguments.
  m_certificatePath = certificatePath;
  m_privateKeyPath = privateKeyPath;
  m_keyPassword = keyPassword;
  if (!m_redfishlib) {
    QString user, password;
    getMiraCredentials(user, password);
    makeClient(user, password);
  } else {
    m_redfishlib->setMiraCertificate(certificatePath, privateKeyPath, keyPassword);
  }
  m_clientReady = true;
}

// Hands out plain text from the scrambled fields, so callers should keep the two strings only as
// long as they need them.
void CRISAdapter::getMiraCredentials(QString& userName, QString& password) {
  userName = QString::fromUtf8(CGlobal::unscrambleText(m_scrambledUserName.constData()));
  password = QString::fromUtf8(CGlobal::unscrambleText(m_scrambledPassword.constData()));
}

// ---- name-space reads and writes ----

QString CRISAdapter::nameSpacePath(const QString& name, const QString& subResource) const {
  // An empty name stands for the product's root page. "settings" gives
  // /redfish/v1/systems/1/tarnquill/settings/, while "tarnserversettings" with "helmtasksettings"
  // gives /redfish/v1/systems/1/tarnserversettings/tasksettings/. The sub-resource is ignored for
  // other names. An empty path means there is nothing to call, and readers and writers turn it
  // into kFailure.
  if (name == QLatin1String("tarnserversettings")) {
    if (m_serverSettingsPath.isEmpty() || subResource.isEmpty()) return m_serverSettingsPath;
    QString sub = subResource;
    // The controller's name for this page is "tasksettings"; the longer name keeps it apart from
    // the product's own page of that name.
    if (SameText(sub, "helmtasksettings")) sub = QStringLiteral("tasksettings");
    return m_serverSettingsPath + sub + QLatin1Char('/');
  }
  if (name == QLatin1String("updatetaskqueue"))
    return QStringLiteral("/redfish/v1/updateService/updatetaskqueue/");
  if (m_productRootPath.isEmpty() || name.isEmpty()) return m_productRootPath;
  return m_productRootPath + name + QLatin1Char('/');
}

// The record is assigned only on result 0, when it is also sure to be non-null. An answer without
// content (19) is returned like an error, with the record untouched.
int CRISAdapter::getResource(const QString& path, HSharedPtr& record, NotFound notFound) {
  QByteArray output;
  const int result = performRestOperation(QStringLiteral("rawget"), path, output, HSharedPtr(), notFound);
  if (result != 0) return result;
  return recordFromAnswer(output, record);
}

// Cuts the JSON out of the raw answer: from the first brace up to the first zero byte, if there is
// one. The record changes only when the text parses.
int CRISAdapter::recordFromAnswer(const QByteArray& output, HSharedPtr& record) {
  const int brace = output.indexOf('{');
  if (brace < 0) return ResultCode::kFailure;
  QByteArray json = output.mid(brace);
  // QByteArray keeps its length across zero bytes, so padding after the document would otherwise
  // reach the parser and spoil a good answer.
  const int nul = json.indexOf('\0');
  if (nul >= 0) json.truncate(nul);
  const QString text = QString::fromUtf8(json);
  if (text.isEmpty()) return ResultCode::kFailure;
  const HSharedPtr answer = CHIntent::fromJson(text);
  if (!answer) return ResultCode::kFailure;
  record = answer;
  return ResultCode::kSuccess;
}

// The record is cloned because the shared pointer deletes what it holds, and the caller still owns
// the original.
int CRISAdapter::putResource(const CHIntent& record, const QString& path) {
  QByteArray output;
  return performRestOperation(QStringLiteral("rawput"), path, output, HSharedPtr(record.clone()));
}

int CRISAdapter::patchResource(const CHIntent& record, const QString& path) {
  QByteArray output;
  return performRestOperation(QStringLiteral("rawpatch"), path, output, HSharedPtr(record.clone()));
}

// Reads a page and creates it if it is a missing product page. A 404 is first checked against the
// provider list: if the provider may be there, the page is read again, and only a further 404
// starts the registration. That can throw through failRegistration, so callers have to expect an
// exception from a read.
int CRISAdapter::readNameSpace(const QString& name, CHIntent& record, const QString& subResource) {
  const QString path = nameSpacePath(name, subResource);
  if (path.isEmpty()) return ResultCode::kFailure;
  const bool consoleResource = name == QLatin1String("tarnserversettings");
  // Only the product's own name spaces are made by registering: a missing console
  // resource or task queue is no reason to write the product's default pages.
  const bool productNameSpace = !consoleResource && name != QLatin1String("updatetaskqueue");
  // A server the console does not manage has no console resources, and a page of a
  // product that was never registered does not exist: waiting on those 404s only adds
  // seconds to every command.
  const NotFound notFound = consoleResource || productNameSpace ? NotFound::kStanding : NotFound::kRetried;
  HSharedPtr answer;
  int result = getResource(path, answer, notFound);
  if (result == ResultCode::kNotFound && productNameSpace) {
    // When the provider is certainly absent the second read is skipped, as the page cannot exist
    // yet.
    if (mayHoldProductPages()) result = getResource(path, answer);
    if (result == ResultCode::kNotFound) {
      registerProvider(false);
      // The registration has just written the page or replayed what it could not.
      result = getResource(path, answer, NotFound::kStanding);
    }
  }
  if (result == ResultCode::kSuccess) record = *answer;
  return result;
}

namespace {

// A validated read: the record is taken only when its check passes; an empty name
// space (204) stays 19 so the caller writes the defaults.
template <typename Record>
int ReadValidated(CRISAdapter& adapter, const QString& name, Record& record, bool (Record::*check)() const,
                  const char* failure) {
  // A local record takes the answer, so the caller's one stays unchanged on failure. Errors other
  // than 204 collapse into one code: a 404 (71) or a 412 (16) both come back as 1.
  Record fresh;
  int result = adapter.readNameSpace(name, fresh);
  if (result == ResultCode::kSuccess) {
    if ((fresh.*check)())
      record = fresh;
    else
      result = ResultCode::kFailure;
  } else if (result != ResultCode::kNoContent) {
    result = ResultCode::kFailure;
  }
  if (result != ResultCode::kSuccess) LogInfo(QLatin1String(failure));
  return result;
}

// Checks before sending, so a record that fails its own check never replaces a page. The failure
// text is logged for that case only; the result of the write itself is returned unchanged.
template <typename Record>
int PutValidated(CRISAdapter& adapter, const QString& name, const Record& record,
                 bool (Record::*check)() const, const char* failure) {
  if (!(record.*check)()) {
    LogInfo(QLatin1String(failure));
    return ResultCode::kFailure;
  }
  return adapter.writeNameSpace(record, name, QStringLiteral("rawput"));
}

}  // namespace

int CRISAdapter::readRootNameSpace(CTarnToolsNS& record) {
  return ReadValidated(*this, QString(), record, &CTarnToolsNS::validate,
                       "Failed to get data from quill name space");
}

int CRISAdapter::readSettings(CTarnToolsSettingsNS& record) {
  return ReadValidated(*this, QStringLiteral("settings"), record, &CTarnToolsSettingsNS::validate,
                       "Failed to get data from quill settings name space");
}

int CRISAdapter::readTaskSettings(CTaskSettingsNS& record) {
  return ReadValidated(*this, QStringLiteral("tasksettings"), record, &CTaskSettingsNS::validate,
                       "Failed to get data from quill tasksettings name space");
}

// There is no check for this page, so the caller gets the result code of the read as it is, not
// the reduced codes of ReadValidated.
int CRISAdapter::readSystemInventory(CHIntent& record) {
  LogInfo(QStringLiteral("Reading from SystemInventory RIS"));
  return readNameSpace(QStringLiteral("systeminventory"), record);
}

int CRISAdapter::readBaselineSettings(CHIntent& record) {
  return readNameSpace(QStringLiteral("tarnserversettings"), record,
                       QStringLiteral("firmwaredriverbaselinesettings"));
}

int CRISAdapter::readHelmTaskSettings(CHIntent& record) {
  return readNameSpace(QStringLiteral("tarnserversettings"), record, QStringLiteral("helmtasksettings"));
}

// Keeps the original result code, and copies into the caller's record only on success, so a failed
// poll leaves the last known queue in place.
int CRISAdapter::readTaskQueue(CMIRATaskQueueNS& record) {
  CMIRATaskQueueNS fresh;
  const int result = readNameSpace(QStringLiteral("updatetaskqueue"), fresh);
  if (result == ResultCode::kSuccess)
    record = fresh;
  else
    LogInfo(QStringLiteral("Failed to get data from mira task queue name space"));
  return result;
}

// More than a test: a missing root page makes readNameSpace register the provider, so this call
// can write pages and can throw.
bool CRISAdapter::isRootNameSpaceReadable() {
  CTarnToolsNS scratch;
  return readNameSpace(QString(), scratch) == ResultCode::kSuccess;
}

// Unlike readNameSpace it does not register anything when the page is missing; the 404 goes back
// to the caller. "rawput" sends the whole page and "rawpatch" only the members to change.
int CRISAdapter::writeNameSpace(const CHIntent& record, const QString& name, const QString& operation,
                                const QString& subResource) {
  const QString path = nameSpacePath(name, subResource);
  if (path.isEmpty()) return ResultCode::kFailure;
  QByteArray output;
  return performRestOperation(operation, path, output, HSharedPtr(record.clone()));
}

int CRISAdapter::putRootNameSpace(const CTarnToolsNS& record) {
  return PutValidated(*this, QString(), record, &CTarnToolsNS::validate,
                      "Failed to put into tarnquill name space");
}

int CRISAdapter::putSettings(const CTarnToolsSettingsNS& record) {
  return PutValidated(*this, QStringLiteral("settings"), record, &CTarnToolsSettingsNS::validate,
                      "Failed to put into quill settings name space");
}

int CRISAdapter::putTaskSettings(const CTaskSettingsNS& record) {
  return PutValidated(*this, QStringLiteral("tasksettings"), record, &CTaskSettingsNS::validate,
                      "Failed to put into quill tasksettings name space");
}

int CRISAdapter::putSystemInventory(const CHIntent& record) {
  return writeNameSpace(record, QStringLiteral("systeminventory"), QStringLiteral("rawput"));
}

int CRISAdapter::patchHelmTaskSettings(const CHIntent& record) {
  return writeNameSpace(record, QStringLiteral("tarnserversettings"), QStringLiteral("rawpatch"),
                        QStringLiteral("helmtasksettings"));
}

// Sends a body that holds just the one property, so other members of the page are not overwritten.
// If the source lacks the property, or the kind is unknown, kFailure is returned and nothing is
// sent.
int CRISAdapter::patchProperty(PatchTarget target, const CHIntent& source, const QString& property,
                               int kind) {
  CHIntent body;
  if (!copyTypedProperty(source, body, property, kind)) return ResultCode::kFailure;
  const QString patch = QStringLiteral("rawpatch");
  switch (target) {
    case kPatchRoot:
      return writeNameSpace(body, QString(), patch);
    case kPatchSettings:
      return writeNameSpace(body, QStringLiteral("settings"), patch);
    case kPatchTaskSettings:
      return writeNameSpace(body, QStringLiteral("tasksettings"), patch);
    case kPatchBaselineSettings:
      return writeNameSpace(body, QStringLiteral("tarnserversettings"), patch,
                            QStringLiteral("firmwaredriverbaselinesettings"));
  }
  // Reached only for a target value outside the four cases.
  return ResultCode::kFailure;
}

namespace {

// Reads with the typed getter and, when the property was there, sets the value.
template <typename Get, typename Set>
bool CopyWith(Get get, Set set) {
  bool ok = false;
  const auto value = get(ok);
  if (ok) set(value);
  return ok;
}

}  // namespace

// The kind must fit the stored value, as it selects the getter. Returns false, with the
// destination unchanged, when the getter does not find the property.
bool CRISAdapter::copyTypedProperty(const CHIntent& source, CHIntent& destination, const QString& property,
                                    int kind) {
  switch (kind) {
    case kBoolProperty:
      return CopyWith([&](bool& ok) { return source.getBool(property, ok); },
                      [&](bool value) { destination.setBool(property, value); });
    // Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1 and 4294967296 becomes
    // 0. Use kLongLongProperty when the full value matters.
    case kIntProperty:
      // The controller's property is 32 bits wide.
      return CopyWith(
          [&](bool& ok) { return static_cast<int>(static_cast<quint32>(source.getLongLong(property, ok))); },
          [&](int value) { destination.setLongLong(property, value); });
    case kDoubleProperty:
      return CopyWith([&](bool& ok) { return source.getDouble(property, ok); },
                      [&](double value) { destination.setDouble(property, value); });
    case kTextProperty:
      return CopyWith([&](bool& ok) { return source.getString(property, ok); },
                      [&](const QString& value) { destination.setString(property, value); });
    case kLongLongProperty:
      return CopyWith([&](bool& ok) { return source.getLongLong(property, ok); },
                      [&](qlonglong value) { destination.setLongLong(property, value); });
    case kRecordProperty:
      return CopyWith([&](bool& ok) { return source.getHIntent(property, ok); },
                      [&](const HSharedPtr& value) { destination.setHIntent(property, value, true); });
    case kRecordListProperty:
      return CopyWith([&](bool& ok) { return source.getHIntentList(property, ok); },
                      [&](const HIntentList& value) { destination.setHIntentList(property, value, true); });
    default:
      return false;
  }
}

namespace {

// The attribute of that type copied over; false for a type a page does not hold.
bool CopyAttribute(const CHIntent& source, CHIntent& destination, const QString& name, int type) {
  // Expects the type that attributeType reported for this member of the source, so the list
  // getters are reading a member known to be there. Lists of plain values are copied directly; the
  // rest goes through copyTypedProperty.
  bool ok = false;
  if (type == QMetaType::QStringList) return destination.setStringList(name, source.getStringList(name, ok));
  if (type == g_intListTypeId) return destination.setIntList(name, source.getIntList(name, ok));
  if (type == g_doubleListTypeId) return destination.setDoubleList(name, source.getDoubleList(name, ok));
  if (type == g_boolListTypeId) return destination.setBoolList(name, source.getBoolList(name, ok));
  // Stays -1 when no type matches, and the function then returns false.
  int kind = -1;
  if (type == QMetaType::Bool) kind = CRISAdapter::kBoolProperty;
  // Int is copied through the 64-bit kind as well, which avoids the cut to 32 bits that
  // kIntProperty makes.
  if (type == QMetaType::Int || type == QMetaType::LongLong) kind = CRISAdapter::kLongLongProperty;
  if (type == QMetaType::Double) kind = CRISAdapter::kDoubleProperty;
  if (type == QMetaType::QString) kind = CRISAdapter::kTextProperty;
  if (type == g_hSharedPtrTypeId) kind = CRISAdapter::kRecordProperty;
  if (type == g_hIntentListTypeId) kind = CRISAdapter::kRecordListProperty;
  return kind >= 0 && CRISAdapter::copyTypedProperty(source, destination, name, kind);
}

// These members describe the resource rather than the product's state, so keepProductValues leaves
// them as the defaults have them.
bool DescribesThePage(const QString& member) {
  return member.startsWith(QLatin1String("@odata.")) || member == QLatin1String("Id") ||
         member == QLatin1String("Name") || member == QLatin1String("Description");
}

}  // namespace

// Lays the values the controller holds over the defaults in page. With defaults {"A":1,"B":2} and
// an existing page {"B":5,"Id":"x"} the outcome is {"A":1,"B":5}. If the existing page cannot be
// read, the defaults stand unchanged.
void CRISAdapter::keepProductValues(const QString& name, CHIntent& page, bool (*check)(const CHIntent&),
                                    const QStringList& defaultsWin) {
  HSharedPtr existing;
  if (getResource(nameSpacePath(name, QString()), existing, NotFound::kStanding) != 0 || !existing) return;
  // The merge is done on a copy, so that a failed check leaves page with its plain defaults
  // instead of a half-merged state.
  CHIntent merged(page);
  QStringList kept;
  for (const QString& member : existing->attributeNames()) {
    if (DescribesThePage(member) || defaultsWin.contains(member)) continue;
    const int type = existing->attributeType(member);
    // A value the product's readers could not take is not the product's to keep.
    if (merged.hasAttribute(member) && merged.attributeType(member) != type) {
      LogInfo(
          QStringLiteral("The member %1 of the page %2 is not of its default's type; the default is written")
              .arg(member, nameSpacePath(name, QString())));
      continue;
    }
    // A member of a type that CopyAttribute does not handle is left out without a message, and a
    // default of that name remains.
    if (CopyAttribute(*existing, merged, member, type)) kept << member;
  }
  // A registration that could not write the page would remove the provider altogether.
  if (check && !check(merged)) {
    LogWarn(QStringLiteral("The values of the page %1 fail its check; its defaults are written")
                .arg(nameSpacePath(name, QString())));
    return;
  }
  page = merged;
  LogInfo(QStringLiteral("Keeping the values of the page %1 over its defaults: %2")
              .arg(nameSpacePath(name, QString()), kept.join(QLatin1Char(','))));
}

// Mind the sense of the result: true means failure. The record is assigned only after the text has
// been read and parsed.
bool CRISAdapter::readFileToEntity(const QString& path, CHIntent& record) {
  QString text;
  if (!CGlobal::readTextFile(text, path)) return true;
  const HSharedPtr parsed = CHIntent::fromJson(text);
  if (!parsed) return true;
  record = *parsed;
  return false;
}

// Turns the inverted bool of readFileToEntity into the usual result codes, 0 for success.
int CRISAdapter::readDefaultsFile(const QString& relativePath, CHIntent& record) {
  const QString path = dataFile(relativePath);
  if (!readFileToEntity(path, record)) return ResultCode::kSuccess;
  LogInfo(QStringLiteral("Failed to read initial values from %1").arg(path));
  return ResultCode::kFailure;
}

int CRISAdapter::putDefaultRootNameSpace(CTarnToolsNS& record, bool keepProductValues) {
  if (readDefaultsFile(QStringLiteral("../data/QUILL.json"), record) != 0) return ResultCode::kFailure;
  // The controller holds the host's own path, not where a test root puts it.
  record.setString(QStringLiteral("StagingDirectory"), QStringLiteral("/tmp/stagingdirectory"));
  // Set before the merge and named in the defaultsWin list, so an older version on the existing
  // page cannot replace it. StagingDirectory is not in that list, so a value the page already
  // holds wins over the one set above.
  record.setString(QStringLiteral("ServiceVersion"), QStringLiteral(QUILL_VERSION));
  // The running version is the one registered.
  if (keepProductValues)
    this->keepProductValues(QString(), record,
                            [](const CHIntent& page) { return CTarnToolsNS(page).validate(); },
                            {QStringLiteral("ServiceVersion")});
  return putRootNameSpace(record);
}

// On return the record holds what was sent, defaults and kept values together, so the caller can
// go on with it without another read.
int CRISAdapter::putDefaultSettings(CTarnToolsSettingsNS& record, bool keepProductValues) {
  if (readDefaultsFile(m_settingsDefaultsFile, record) != 0) return ResultCode::kFailure;
  if (keepProductValues)
    this->keepProductValues(QStringLiteral("settings"), record,
                            [](const CHIntent& page) { return CTarnToolsSettingsNS(page).validate(); });
  return putSettings(record);
}

int CRISAdapter::putDefaultTaskSettings(CTaskSettingsNS& record, bool keepProductValues) {
  if (readDefaultsFile(QStringLiteral("../data/QUILLTasksettings.json"), record) != 0)
    return ResultCode::kFailure;
  if (keepProductValues)
    this->keepProductValues(QStringLiteral("tasksettings"), record,
                            [](const CHIntent& page) { return CTaskSettingsNS(page).validate(); });
  return putTaskSettings(record);
}

// Reads the shipped file only and does not contact the controller. For the root page the result
// therefore lacks the StagingDirectory and ServiceVersion values that putDefaultRootNameSpace
// sets. Names without a defaults file, such as "systeminventory", return false.
bool CRISAdapter::readDefaultPage(const QString& name, CHIntent& record) const {
  QString file;
  if (name.isEmpty())
    file = QStringLiteral("../data/QUILL.json");
  else if (name == QLatin1String("settings"))
    file = m_settingsDefaultsFile;
  else if (name == QLatin1String("tasksettings"))
    file = QStringLiteral("../data/QUILLTasksettings.json");
  else
    return false;
  return !readFileToEntity(dataFile(file), record);
}

// ---- collection helpers ----

namespace {

// "Members" as a list; a single object counts as a list of one.
HIntentList MemberList(const HSharedPtr& collection) {
  bool ok = false;
  // Has to come before the getter, which asks for a list and would not accept a single object.
  collection->convertToList(QStringLiteral("Members"));
  const HIntentList members = collection->getHIntentList(QStringLiteral("Members"), ok);
  return ok ? members : HIntentList();
}

// A null entry is reported through ok as well, so callers need just one test.
QString OdataId(const HSharedPtr& record, bool& ok) {
  if (!record) {
    ok = false;
    return QString();
  }
  return record->getString(QStringLiteral("@odata.id"), ok);
}

}  // namespace

// ---- provider registration and recovery ----

namespace {

// Written by failRegistration and read by recoverRegistration, both through dataFile, so the two
// always mean the same file.
const char kRecoveryFile[] = "../data/QUILLRegisterSequence.json";
const char kRootDefaults[] = "../data/QUILL.json";

}  // namespace

// Posts the provider document first, then writes the pages, then uploads what describes them. It
// returns 0 whenever it returns: a root, settings or task settings page that cannot be written
// leaves through the exception of failRegistration.
int CRISAdapter::registerProvider(bool force) {
  // Once registered in this process, an unforced call only replays a leftover recovery file, so
  // repeated 404s do not write the pages again.
  if (!force && m_registered) {
    recoverRegistration();
    return 0;
  }
  if (force) LogInfo(QStringLiteral("Overwriting Quill registration"));
  LogInfo(QStringLiteral("Quill is not registered in Mira. Registering as a provider"));
  if (postProviderDocument() != 0) preconditionErrorText();
  LogInfo(QStringLiteral("Mira registration successful"));

  // A registration caused by one missing page must not put defaults over the
  // administrator's other pages; a forced one rewrites them all, keeping the values the
  // product's pages hold (a deploy in progress stays in progress, a finished one keeps its
  // state and results for the verify).
  const auto keeps = [&](const char* name, bool (*check)(const CHIntent&)) {
    return !force && keepsExistingPage(QLatin1String(name), check);
  };
  // The left side is true when the existing page is kept, and && then skips the write. A forced
  // call makes it false, so the page is written, and passing force on asks for the old values to
  // be merged in.
  CTarnToolsNS root;
  if (!keeps("", [](const CHIntent& page) { return CTarnToolsNS(page).validate(); }) &&
      putDefaultRootNameSpace(root, force) != 0) {
    LogError(QStringLiteral("Failed to PUT values to %1 page").arg(QLatin1String(kRootDefaults)));
    failRegistration(5);
  }
  CTarnToolsSettingsNS settings;
  if (!keeps("settings", [](const CHIntent& page) { return CTarnToolsSettingsNS(page).validate(); }) &&
      putDefaultSettings(settings, force) != 0) {
    LogError(
        QStringLiteral("Failed to PUT values to %1/%2 page").arg(QLatin1String(kRootDefaults), "Settings"));
    failRegistration(4);
  }
  // Has no defaults file: the default-constructed record is the default page. A failed write is
  // only logged, so a missing inventory does not undo the registration.
  CTarnToolsSystemInventoryNS inventory;
  if (force) keepProductValues(QStringLiteral("systeminventory"), inventory, nullptr);
  if (!keeps("systeminventory", [](const CHIntent&) { return true; }) && putSystemInventory(inventory) != 0)
    LogInfo(QStringLiteral("Unable to PUT default value in tarnquill/systeminventory namespace"));
  CTaskSettingsNS tasks;
  // Unforced, any readable task settings page is kept without validation; the check is applied
  // only when a forced registration merges the values.
  if (!keeps("tasksettings", [](const CHIntent&) { return true; }) &&
      putDefaultTaskSettings(tasks, force) != 0) {
    LogError(QStringLiteral("Failed to PUT values to %1 page")
                 .arg(QStringLiteral("../data/QUILLTasksettings.json")));
    failRegistration(2);
  }
  // The registries and schemas only describe the pages: their failures do not undo it.
  if (uploadRegistries() != 0)
    LogWarn(QStringLiteral("Failed to PUT values to %1 registries").arg(m_registryEnPath));
  if (uploadSchemas() != 0)
    LogWarn(QStringLiteral("Failed to PUT values to %1 schemas").arg(m_schemaEnPaths[0]));
  // Set only after the pages are in place. If failRegistration throws earlier the flag keeps its
  // value, so after a failed first registration the next call starts again.
  m_registered = true;
  LogInfo(QStringLiteral("Namespace path=%1\n").arg(m_productRootPath));
  recoverRegistration();
  return 0;
}

// Does not return: both outcomes throw. Only when the provider cannot be removed either is the
// recovery file written, for instance {"RegisterSequence":5} when the root page failed.
void CRISAdapter::failRegistration(int sequence) {
  LogInfo(QStringLiteral("Failed to create one of the Quill pages, trying to deregister Quill provider"));
  if (deregisterProvider() == 0) {
    LogInfo(QStringLiteral("Quill provider deregistered successfully"));
    throw std::runtime_error(
        "Internal error occurred while Quill provider registration, Quill provider deregistered "
        "successfully");
  }
  LogError(QStringLiteral("Failed to deregister the external provider Quill"));
  // A later registration replays what this one could not finish.
  const QString path = dataFile(QLatin1String(kRecoveryFile));
  // Written aside and renamed: a half-written file would never be replayed.
  QSaveFile file(path);
  const QByteArray text = QStringLiteral("{\"RegisterSequence\":%1}").arg(sequence).toUtf8();
  // Counts as created only if the full text was written and commit() succeeded; without the commit
  // QSaveFile discards the data and leaves an existing file as it was.
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
    LogError(QStringLiteral("Recovery file %1 is created").arg(path));
  else
    LogError(QStringLiteral("Recovery file %1 creation failed").arg(path));
  throw std::runtime_error(
      "Internal error occurred while Quill provider registration, but not able to deregister Quill provider");
}

bool CRISAdapter::keepsExistingPage(const QString& name, bool (*check)(const CHIntent&)) {
  // Uses getResource on purpose: readNameSpace would answer a missing page by calling
  // registerProvider again, from within the registration itself.
  HSharedPtr page;
  // Right after the provider document was accepted a missing page is the one to write.
  if (getResource(nameSpacePath(name, QString()), page, NotFound::kStanding) != 0 || !check(*page))
    return false;
  LogInfo(QStringLiteral("Keeping the existing page %1").arg(nameSpacePath(name, QString())));
  return true;
}

int CRISAdapter::postProviderDocument() {
  // Changes the current directory of the whole process, for all threads, and does not restore it.
  QDir::setCurrent(CGlobal::hostPath(QStringLiteral("/opt/quill/bin/")));
  CHIntent document;
  readFileToEntity(dataFile(m_providerDocument), document);
  QByteArray output;
  return performRestOperation(QStringLiteral("rawpost"), m_providersPath, output,
                              HSharedPtr(document.clone()));
}

// Looks through the registered providers for the one that owns the /tarnquill/ page. Three
// outcomes: 0 with a path means found, 0 with an empty path means certainly not registered, and a
// nonzero result means it could not be determined.
int CRISAdapter::findProviderPath(QString& providerPath) {
  providerPath.clear();
  HSharedPtr providers;
  // A collection that cannot be read is a failure, never "no entry": a deregistration
  // must not report success while the provider may still be there.
  int failure = getResource(m_providersPath, providers);
  if (failure != 0) return failure;
  bool rootSeen = false;
  bool serverSettingsSeen = false;
  for (const HSharedPtr& entry : MemberList(providers)) {
    // Each member costs a request of its own, so the search ends once both the product and the
    // console settings have been met.
    if (rootSeen && serverSettingsSeen) break;
    bool ok = false;
    const QString memberPath = OdataId(entry, ok);
    HSharedPtr member;
    if (!ok) continue;
    const int result = getResource(memberPath, member);
    if (result != 0) {
      // Remembered rather than returned at once, since a later member may still be the right one.
      // It counts only if none is found, see the last line.
      failure = result;
      continue;
    }
    for (const HSharedPtr& resource : member->getHIntentList(QStringLiteral("Resources"), ok)) {
      bool hasHref = false;
      const QString href = resource ? resource->getString(QStringLiteral("href"), hasHref) : QString();
      if (!hasHref) continue;
      // The first href that matches decides for this member, and the loop over its resources ends
      // there. The path is taken only if the resource also has a "Type" attribute.
      if (href.endsWith(QLatin1String("/tarnquill/"), Qt::CaseInsensitive)) {
        if (resource->hasAttribute(QStringLiteral("Type"))) {
          providerPath = memberPath;
          rootSeen = true;
        }
        break;
      }
      if (href.endsWith(QLatin1String("/tarnserversettings/"), Qt::CaseInsensitive)) {
        serverSettingsSeen = true;
        break;
      }
    }
  }
  // A found path outweighs a failure on another member. Without one, the last failure is returned,
  // so an unread entry is not mistaken for an absent provider.
  return providerPath.isEmpty() ? failure : 0;
}

// Doubt counts as yes: if the list cannot be read, readNameSpace reads the page again before it
// goes on to register and write defaults.
bool CRISAdapter::mayHoldProductPages() {
  QString providerPath;
  return findProviderPath(providerPath) != 0 || !providerPath.isEmpty();
}

int CRISAdapter::deregisterProvider() {
  QString providerPath;
  const int found = findProviderPath(providerPath);
  if (found != 0) return found;
  // Nothing registered is already the wanted state, so it counts as success.
  if (providerPath.isEmpty()) return 0;
  QByteArray output;
  const int result = performRestOperation(QStringLiteral("rawdelete"), providerPath, output, HSharedPtr());
  // A removal answered without content (204) has succeeded.
  return result == ResultCode::kNoContent ? 0 : result;
}

// Replays the uploads an earlier registration did not get to. Without a recovery file it does
// nothing; it reports no result, and failures appear in the log only.
void CRISAdapter::recoverRegistration() {
  const QString path = dataFile(QLatin1String(kRecoveryFile));
  if (!QFileInfo::exists(path)) return;
  LogInfo(
      QStringLiteral("Quill recovery file %1 exists attempting to recover message catalogue and schema files")
          .arg(path));
  CHIntent sequence;
  // True means the file could not be read or parsed; it is left in place.
  if (readFileToEntity(path, sequence)) {
    LogInfo(QStringLiteral("Failed to read from file %1").arg(QLatin1String(kRecoveryFile)));
    return;
  }
  bool ok = false;
  // Only sequence 1 skips the registries and goes straight to the schemas; 5, 4, 2 or a missing
  // number upload both. The getter runs before ok is tested, so ok already holds its answer.
  if (sequence.getLongLong(QStringLiteral("RegisterSequence"), ok) != 1 || !ok) {
    // Returning here keeps the recovery file, so the next registerProvider call tries again.
    if (uploadRegistries() != 0) {
      LogError(QStringLiteral("Quill Message Catalog registration failed"));
      return;
    }
  }
  if (uploadSchemas() != 0)
    LogWarn(QStringLiteral("Failed to PUT values to %1 schemas").arg(m_schemaEnPaths[0]));
  LogInfo(QStringLiteral("Quill Message Catalog or schema registration is success during recovery attempt"));
  if (!CGlobal::removeFile(path)) LogError(QStringLiteral("Failed to delete file %1").arg(path));
}
