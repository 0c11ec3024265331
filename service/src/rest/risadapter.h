// The program's gateway to the controller: every REST, BLOB-store and component call
// of every process of the product goes through one adapter, serialised across
// processes by a lock file and retried, over the lazily made REST client.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>

#include "hintent.h"

class CRedfishLib;
class CTarnToolsNS;
class CTarnToolsSettingsNS;
class CTaskSettingsNS;
class CMIRATaskQueueNS;

// The MessageId of the last controller error answer that could be read; the executor
// base reads it. Cleared at the start of each command and pass so a stale error does
// not head a later result.
extern QString lastMiraErrorMessageId;

class CRISAdapter {
 public:
  CRISAdapter(const QString& applicationDirectory, bool kestrel, bool wave10);
  // Logs out the client's session, so a finished run leaves no controller session.
  ~CRISAdapter();
  CRISAdapter(const CRISAdapter&) = delete;
  CRISAdapter& operator=(const CRISAdapter&) = delete;

  bool isWave10() const { return m_wave10; }
  // Held around every use of the REST client and of the name-space cache built on this
  // adapter: the progress watcher thread writes through both while the main thread runs.
  std::recursive_mutex& accessMutex() const { return m_accessMutex; }
  void createLockFile();
  int lockControllerAccess();
  int unlockControllerAccess();

  // How a call takes an answer of 404: as a passing fault, attempted again like any other
  // failure, or as the standing answer of a resource the controller does not hold, which
  // ends the attempts at once (waiting cannot make it appear).
  enum class NotFound { kRetried, kStanding };

  int runLockedWithRetry(const QString& operation, const QString& link, QByteArray& output,
                         const QString& body, NotFound notFound = NotFound::kRetried);
  int performRestOperation(const QString& operation, const QString& link, QByteArray& output,
                           const HSharedPtr& entity, NotFound notFound = NotFound::kRetried);
  int putGzipFile(const QString& operation, const QString& path, const char* data, int length);
  int uploadRegistries();
  int uploadSchemas();
  // sha256, when given, receives the file's SHA-256 (32 bytes), worked out while it
  // arrives; a download whose digest cannot be worked out fails.
  int downloadComponent(const QString& componentName, const QString& destinationPath,
                        QByteArray* sha256 = nullptr);

  int getMiraFirmwareVersion(int& generation, float& version);
  int checkMiraVersion();
  int isTpmAbsent();
  int getMiraSecurityState(QString& state);

  void setMiraCredentials(const QString& userName, const QString& password);
  void setMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                          const QString& keyPassword);
  void getMiraCredentials(QString& userName, QString& password);

  // ---- name-space reads and writes ----
  // The name spaces one property can be patched into.
  enum PatchTarget { kPatchRoot, kPatchSettings, kPatchTaskSettings, kPatchBaselineSettings };
  // The kinds of property copied by copyTypedProperty.
  enum PropertyKind {
    kBoolProperty = 0,
    kIntProperty = 1,
    kDoubleProperty = 2,
    kTextProperty = 3,
    kLongLongProperty = 4,
    kRecordProperty = 5,
    kRecordListProperty = 6
  };

  int getResource(const QString& path, HSharedPtr& record, NotFound notFound = NotFound::kRetried);
  // The record of a controller answer: the object from its first "{", read as UTF-8 up to
  // a NUL byte (some answers carry text around it); 1 and the record untouched without one.
  static int recordFromAnswer(const QByteArray& output, HSharedPtr& record);
  int readResource(const QString& path, HSharedPtr& record) { return getResource(path, record); }
  int putResource(const CHIntent& record, const QString& path);
  int patchResource(const CHIntent& record, const QString& path);
  // name: "" (the root), "settings", "systeminventory", "tasksettings",
  // "tarnserversettings" (with a sub-resource) or "updatetaskqueue".
  int readNameSpace(const QString& name, CHIntent& record, const QString& subResource = QString());
  int readRootNameSpace(CTarnToolsNS& record);
  int readSettings(CTarnToolsSettingsNS& record);
  int readTaskSettings(CTaskSettingsNS& record);
  int readSystemInventory(CHIntent& record);
  int readBaselineSettings(CHIntent& record);
  int readHelmTaskSettings(CHIntent& record);
  int readTaskQueue(CMIRATaskQueueNS& record);
  bool isRootNameSpaceReadable();
  int writeNameSpace(const CHIntent& record, const QString& name, const QString& operation,
                     const QString& subResource = QString());
  int putRootNameSpace(const CTarnToolsNS& record);
  int putSettings(const CTarnToolsSettingsNS& record);
  int putTaskSettings(const CTaskSettingsNS& record);
  int putSystemInventory(const CHIntent& record);
  int patchHelmTaskSettings(const CHIntent& record);
  int patchProperty(PatchTarget target, const CHIntent& source, const QString& property, int kind);
  static bool copyTypedProperty(const CHIntent& source, CHIntent& destination, const QString& property,
                                int kind);
  // True when the file cannot be read or holds no JSON object.
  static bool readFileToEntity(const QString& path, CHIntent& record);
  // keepProductValues: the values of the page the controller holds are kept over the
  // defaults (a forced registration).
  int putDefaultRootNameSpace(CTarnToolsNS& record, bool keepProductValues = false);
  int putDefaultSettings(CTarnToolsSettingsNS& record, bool keepProductValues = false);
  int putDefaultTaskSettings(CTaskSettingsNS& record, bool keepProductValues = false);
  // The default page of a product name space ("", "settings" or "tasksettings") as its
  // data file holds it; false when there is none or it cannot be read.
  bool readDefaultPage(const QString& name, CHIntent& record) const;
  // ---- provider registration and recovery ----
  // Registers the product as a provider and creates its pages, registries and schemas
  // (force: even when this adapter registered it already); 0, or throws
  // std::runtime_error with the reason.
  int registerProvider(bool force);
  // 0 when no product entry exists; else the result of the Providers walk or the DELETE.
  int deregisterProvider();
  // Replays the registry and schema uploads an interrupted registration recorded.
  void recoverRegistration();
  // 0 with the product's provider path, empty when there is none; a failed walk gives
  // its result.
  int findProviderPath(QString& providerPath);
  int postProviderDocument();
  bool isRegistered() const { return m_registered; }

  // ---- virtual media and controller queries ----
  int findVirtualMediaPath(QString& memberPath, const QString& mediaType);
  bool isVirtualMediaInserted(const QString& mediaType);
  int mountVirtualMedia(const QString& imageUrl, const QString& mediaType);
  int unmountVirtualMedia(const QString& mediaType);
  QString readMiraDateTime();
  int getCertificateAuthenticationState(bool& certificateLoginEnabled, bool& strictCacModeEnabled);
  bool testMiraConnection();
  // Throws std::runtime_error with the text that explains why the controller cannot be used.
  [[noreturn]] void preconditionErrorText();

  const QString& productRootPath() const { return m_productRootPath; }
  const QString& serverSettingsPath() const { return m_serverSettingsPath; }
  const QString& settingsDefaultsFile() const { return m_settingsDefaultsFile; }

 private:
  void makeClientIfNeeded();
  void makeClient(const QString& userName, const QString& password);
  // Runs a controller query under the lock; 1 when the lock fails.
  template <typename Query>
  int runLocked(Query query);
  QString dataFile(const QString& relativePath) const;
  QString nameSpacePath(const QString& name, const QString& subResource) const;
  int readDefaultsFile(const QString& relativePath, CHIntent& record);
  [[noreturn]] void failRegistration(int sequence);
  // False when the controller lists no provider entry of the product (a controller the
  // product never registered on), so that a 404 of its pages cannot be a passing fault;
  // true when it lists one or the list cannot be read.
  bool mayHoldProductPages();
  // A registration that is not forced keeps a page the controller already holds and
  // that passes its check.
  // The member for the media type, logged; the failure line is logged when none is found.
  bool keepsExistingPage(const QString& name, bool (*check)(const CHIntent&));
  // Takes the values of the page the controller holds into the default page: all but the
  // page's description (its "@odata." members, Id, Name, Description), the members named,
  // and a member whose type differs from the default's; the page stays the defaults when
  // the result fails the page's check.
  void keepProductValues(const QString& name, CHIntent& page, bool (*check)(const CHIntent&),
                         const QStringList& defaultsWin = QStringList());

  QByteArray m_scrambledUserName;
  QByteArray m_scrambledPassword;
  QString m_certificatePath;
  QString m_privateKeyPath;
  QString m_keyPassword;
  QString m_applicationDirectory;
  QString m_productRootPath;
  QString m_serverSettingsPath;
  bool m_wave10;
  QString m_sessionsPath;
  QString m_providersPath;
  QString m_managersPath;
  QString m_managerPath;
  QString m_systemPath;
  QString m_registryEnPath;
  QString m_registryJpPath;
  QStringList m_schemaEnPaths;
  QStringList m_schemaJpPaths;
  QStringList m_virtualMediaPaths;
  QString m_dateTimePath;
  QString m_providerDocument;
  QStringList m_gzipFiles;
  QString m_oemKey;
  bool m_kestrel;
  QString m_settingsDefaultsFile;
  mutable std::recursive_mutex m_accessMutex;
  CRedfishLib* m_redfishlib = nullptr;
  bool m_clientReady = false;
  QString m_aesKeyFilePath;
  int m_lockDescriptor = -1;
  // The virtual-media member found per media type (upper case): a DVD member never
  // serves a Floppy insert.
  QHash<QString, QString> m_virtualMediaMembers;
  bool m_registered = false;

  // Stored controller credentials and certificate (risadaptercredentials.cpp).
 public:
  // 0 keys (and, with the flag, the values) loaded; 1 no record or no readable key file;
  // else the failing key import's code.
  int loadStoredMiraCredentials(bool loadValues);
  // Loads the store when this process has not, or when the record or the key file changed
  // since; drops the user name, password and client once the key file is gone.
  void refreshMiraCredentials();
  int saveMiraCredentials(const QString& userName, const QString& password);
  int saveMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                          const QString& keyPassword);
  int clearStoredMiraCredentials();
  int clearStoredMiraCertificate();
  int initCredentialStore();
  // True when the record could not be written; empty values leave their columns alone.
  bool writeCredentialRecord(const QString& passPhrase, const QString& userName,
                             const QString& encryptedPassword);
  bool writeCertificateRecord(const QString& passPhrase, const QString& certificatePath,
                              const QString& privateKeyPath, const QString& encryptedKeyPassword);
  // 0 when a new session login with exactly these credentials succeeds (whatever session
  // or token-less access the adapter's own client has); the session is ended again.
  int testMiraLogin(const QString& userName, const QString& password);
  // 0 when a new session login with exactly this certificate and key succeeds and the
  // controller answers a request in it; the adapter's own client is left as it was.
  int testMiraCertificateLogin(const QString& certificatePath, const QString& privateKeyPath,
                               const QString& keyPassword);

 private:
  // The stored keys for a save: those of the store, or a new store when none is kept.
  int prepareKeysForSave();
  // A digest of the key file's text and the record's stored columns.
  QByteArray storedCredentialDigest() const;
  void rememberSavedState();
  void dropStoredCredentialsFromMemory();
  // A test login installs its values for every channel of the process; this puts the
  // adapter's own back, so a refused test leaves the earlier credentials in force.
  void reinstateChannelCredentials();
  // The crypto object is held by a pointer whose deleter is fixed where it is made.
  QSharedPointer<class CCryptoInterfaceLinux> m_crypto;
  // What the values in memory were loaded from; empty when they were not loaded.
  QByteArray m_loadedCredentialDigest;
};
