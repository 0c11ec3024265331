// The controller gateway: lock file, retries, error-id capture and the uploads.
#include "risadapter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <memory>

#include "global.h"
#include "logger.h"
#include "redfishlib.h"
#include "resultcodes.h"
#include "support/fixedhostpath.h"

// Carries requests to the controller through one client object, with a file lock held around
// requests, uploads and queries so that processes using the same lock file take turns.
// performRestOperation() turns a record into the body and picks the error id out of a failed
// answer; runLockedWithRetry() below it takes the lock, makes the client on first use and repeats
// failed calls. putGzipFile() follows the same order with a single attempt, and runLocked() serves
// the static queries, which need no client. Credentials and certificate are kept as members, for
// use when the client is built.
QString lastMiraErrorMessageId;

namespace {

constexpr int kAttempts = 3;
constexpr int kRetryWaitMs = 2000;

void LogInfo(const QString& text) { QUILL_LOG(CLogger::Info, text, 0); }
void LogError(const QString& text) { QUILL_LOG(CLogger::Error, text, 0); }

// The results that end the retries at once: success, an answer without content, and
// those the client already answered with its own new login and repetition.
bool EndsRetries(int result) {
  return result == ResultCode::kSuccess || result == ResultCode::kNoContent || result == ResultCode::kUnauthorized ||
         result == ResultCode::kDriverMissing || result == ResultCode::kAccessDenied;
}

constexpr quill::FixedHostPath kAesKeyFile("/opt/quill/vital/quill_aes");

// A whole file read into memory, freed on every path.
struct FileBuffer {
  // The memory must come from malloc or its relatives, since the destructor hands it to std::free;
  // the null start value is harmless there when nothing was read.
  char* data = nullptr;
  int length = 0;
  ~FileBuffer() { std::free(data); }
};

}  // namespace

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
  for (const char* schema : {"QUILL", "QUILLSettings", "QUILLTaskSettings", "QUILLSystemInventory"}) {
    m_schemaEnPaths << QStringLiteral("/redfish/v1/schemastore/en/%1.v2_5_6.json/").arg(QLatin1String(schema));
    m_schemaJpPaths << QStringLiteral("/redfish/v1/schemastore/jp/%1.v2_5_6.json/").arg(QLatin1String(schema));
  }
  m_virtualMediaPaths << QStringLiteral("/redfish/v1/Managers/1/VirtualMedia/2/")
                      << QStringLiteral("/redfish/v1/Managers/1/VirtualMedia/1/");
  m_dateTimePath = QStringLiteral("/redfish/v1/Managers/1/DateTime/");
  m_providerDocument = QStringLiteral("../data/QUILLProvider_Wave10.json");
  // These entries are used by position: 0 and 1 are the English and Japanese registries, and those
  // from 2 on follow the order of the schema names above. A change to either list must keep them
  // in step.
  m_gzipFiles << QStringLiteral("../data/QUILLRegistryEN_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLRegistryJP_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLSchema_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLSettingsSchema_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLTasksettings_Redfish_zipped.json.gz")
              << QStringLiteral("../data/QUILLSystemInventorySchema_Redfish_zipped.json.gz");
  m_settingsDefaultsFile = QStringLiteral("../data/QUILLSettings_Wave10.json");
  m_oemKey = QStringLiteral("Tarnex");
}

CRISAdapter::~CRISAdapter() {
  delete m_redfishlib;
  m_redfishlib = nullptr;
  if (m_lockDescriptor >= 0) ::close(m_lockDescriptor);
}

void CRISAdapter::createLockFile() {
  QString path;
  if (!CGlobal::tempDirectory().exists())
    LogError(QStringLiteral("Unable to get temp path"));
  else
    path = CGlobal::tempDirectory().filePath(QStringLiteral("mirarest.lock"));
  // Without a temporary directory the path is empty, open() fails and the descriptor stays
  // negative, so each later lock attempt answers 1 and no request is sent. The file's content
  // plays no part, only its lock. O_CLOEXEC keeps programs started by this one from inheriting the
  // descriptor and the lock with it.
  m_lockDescriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
  if (m_lockDescriptor < 0) LogError(QStringLiteral("Unable to create %1 file").arg(path));
}

int CRISAdapter::lockControllerAccess() {
  if (m_lockDescriptor < 0) return 1;
  // Waits without a time limit until another holder lets go. The lock belongs to the open file, so
  // locking again through this descriptor succeeds at once and does not nest: a single unlock
  // releases it.
  return ::flock(m_lockDescriptor, LOCK_EX) == 0 ? 0 : 1;
}

int CRISAdapter::unlockControllerAccess() {
  if (m_lockDescriptor < 0) return 1;
  return ::flock(m_lockDescriptor, LOCK_UN) == 0 ? 0 : 1;
}

// Puts the login off until the first request. The setters also set m_clientReady, so a client they
// made is kept and not replaced here.
void CRISAdapter::makeClientIfNeeded() {
  if (m_clientReady) return;
  QString user, password;
  getMiraCredentials(user, password);
  makeClient(user, password);
  m_clientReady = true;
}

// Callers must make sure that no client exists yet, because the pointer is simply overwritten. The
// certificate members must be set by then, as the constructor receives them.
void CRISAdapter::makeClient(const QString& userName, const QString& password) {
  // The constructor logs in at once.
  m_redfishlib = new CRedfishLib(userName, password, m_wave10, m_certificatePath, m_privateKeyPath, m_keyPassword);
}

// Holds the lock across the attempts and the waits between them, so no other process gets in
// between two tries, though it may have to wait for seconds. When no attempt ends the retries, the
// caller gets the last result.
int CRISAdapter::runLockedWithRetry(const QString& operation, const QString& link, QByteArray& output,
                                    const QString& body) {
  if (lockControllerAccess() != 0) {
    LogError(QStringLiteral("Unable to lock mirarest.lock"));
    return ResultCode::kFailure;
  }
  makeClientIfNeeded();
  int result = ResultCode::kFailure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    result = m_redfishlib->executeRedfishCall(operation, link, body, output, 0);
    if (EndsRetries(result)) break;
    LogError(QStringLiteral("REST call failed, wait 2 seconds before retrying %1 time\n").arg(attempt));
    CGlobal::sleepMilliseconds(kRetryWaitMs);
  }
  unlockControllerAccess();
  return result;
}

int CRISAdapter::performRestOperation(const QString& operation, const QString& link, QByteArray& output,
                                      const HSharedPtr& entity) {
  LogInfo(QStringLiteral("Performing %1 onto %2").arg(operation, link));
  // A null entity, as a read has, gives an empty body.
  const QString body = entity ? entity->toJson() : QString();
  const int result = runLockedWithRetry(operation, link, output, body);
  // A failed read of the server settings is returned without looking for an error id, so
  // lastMiraErrorMessageId keeps its earlier value. The link is compared without regard to case
  // because m_serverSettingsPath is written in lower case.
  const bool serverSettingsRead = operation == QLatin1String("rawget") &&
                                  link.contains(QLatin1String("TarnServerSettings"), Qt::CaseInsensitive);
  // Parsing starts at the first brace, so anything before the JSON is dropped; an answer without a
  // brace gives -1 and has no details to read.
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
  const HIntentList details = error->getHIntentList(QStringLiteral("@Message.ExtendedInfo"), ok);
  if (!ok || details.isEmpty() || !details.first()) {
    LogInfo(QStringLiteral("No error details in response"));
    return result;
  }
  const QString messageId = details.first()->getString(QStringLiteral("MessageId"), ok);
  // Replaced only when an id was found, and not cleared by a later success: the variable names the
  // last failure that carried an id, not the state of the last call.
  if (ok) lastMiraErrorMessageId = messageId;
  LogInfo(QStringLiteral("Mira Error Msg ID is %1").arg(messageId));
  return result;
}

// The operation name serves only the log line here. The buffer stays the caller's, and a failed
// upload is not repeated.
int CRISAdapter::putGzipFile(const QString& operation, const QString& path, const char* data, int length) {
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

QString CRISAdapter::dataFile(const QString& relativePath) const {
  // Resolves the "../data/" entries against the application directory, so the result does not hang
  // on the current working directory.
  return QDir(m_applicationDirectory).filePath(relativePath);
}

int CRISAdapter::uploadRegistries() {
  const QString* targets[] = {&m_registryEnPath, &m_registryJpPath};
  int result = 0;
  for (int i = 0; i < 2; ++i) {
    FileBuffer file;
    // The buffer belongs to one pass of the loop, so the first registry is freed before the second
    // is read.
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

int CRISAdapter::uploadSchemas() {
  for (int i = 0; i < m_schemaEnPaths.size(); ++i) {
    FileBuffer file;
    // The offset skips the two registries: i = 0 reads entry 2 and i = 3 reads entry 5, the last
    // one.
    const int read = CGlobal::readFileToBuffer(dataFile(m_gzipFiles[2 + i]), file.data, file.length);
    if (read != 0) return read;
    // One file serves both languages. The first failure ends the whole upload, and targets already
    // written stay as they are.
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

int CRISAdapter::downloadComponent(const QString& componentName, const QString& destinationPath) {
  LogInfo(QStringLiteral("Performing component download from %1 to path %2").arg(componentName, destinationPath));
  QByteArray output;
  // The destination path travels in the body argument, and output is not looked at afterwards.
  return runLockedWithRetry(QStringLiteral("downloadcomp"), componentName, output, destinationPath);
}

// Runs the query once under the lock. The query must not call a method that locks for itself, as
// that method's unlock would end this lock early.
template <typename Query>
int CRISAdapter::runLocked(Query query) {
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

int CRISAdapter::checkMiraVersion() {
  int generation = 0;
  float version = 0;
  const int result = getMiraFirmwareVersion(generation, version);
  if (result != 0) return result;
  // A later generation passes with any version. In generation 4 the limit is about 2.2999, so 2.30
  // passes and 2.29 gives kFirmwareTooOld.
  if (generation > 4) return 0;
  // Floats: "2.30" reads as 2.3, so compare with a little slack below it.
  if (generation == 4) return version >= 2.3f - 1e-4f ? 0 : ResultCode::kFirmwareTooOld;
  return ResultCode::kFirmwareTooOld;
}

// A lock failure also answers that the TPM is absent.
int CRISAdapter::isTpmAbsent() { return runLocked([] { return CRedfishLib::isTpmAbsent(); }); }

int CRISAdapter::getMiraSecurityState(QString& state) {
  return runLocked([&] { return CRedfishLib::getSecurityState(state); });
}

void CRISAdapter::setMiraCredentials(const QString& userName, const QString& password) {
  LogInfo(QStringLiteral("In setMiraCredentials of risadapter"));
  m_scrambledUserName = CGlobal::scrambleText(userName.toUtf8().constData());
  m_scrambledPassword = CGlobal::scrambleText(password.toUtf8().constData());
  // An existing client is kept and given the new credentials; otherwise one is built, which logs
  // in at once.
  if (!m_redfishlib)
    makeClient(userName, password);
  else
    m_redfishlib->setMiraCredentials(userName, password);
  m_clientReady = true;
}

void CRISAdapter::setMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                                     const QString& keyPassword) {
  LogInfo(QStringLiteral("In setMiraCertificate of risadapter"));
  // Stored before the client is made, because makeClient() passes these members to the
  // constructor.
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

void CRISAdapter::getMiraCredentials(QString& userName, QString& password) {
  userName = QString::fromUtf8(CGlobal::unscrambleText(m_scrambledUserName.constData()));
  password = QString::fromUtf8(CGlobal::unscrambleText(m_scrambledPassword.constData()));
}
