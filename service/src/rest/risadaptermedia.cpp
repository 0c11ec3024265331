// The adapter's virtual media (member lookup, inserted state, insert and eject by URL)
// and its small controller queries: date and time, certificate login, a connection
// test, and the text that explains why a controller call failed.
#include <QFile>
#include <stdexcept>

#include "global.h"
#include "logger.h"
#include "redfishlib.h"
#include "resultcodes.h"
#include "risadapter.h"
#include "sametext.h"
#include "support/fixedhostpath.h"

namespace {

// Fills both %1 places of the firmware message in preconditionErrorText. The decision itself comes
// from checkMiraVersion, so editing this string changes the wording and not the check.
constexpr char kMinimumFirmware[] = "2.30";
// Tested for existence alone; the process number inside is not read.
constexpr quill::FixedHostPath kServicePidFile("/var/run/vmware/daemon-quill-quill.pid");
// Shared by insert and eject, the two operations that write to the member.
constexpr char kNoMemberToWrite[] = "Not able to retreive the virtual media path";
// Matched against the answer body in mountVirtualMedia, ignoring case. It has to stay a piece of
// the controller's own message, or a busy drive is reported as a plain bad request.
constexpr char kVirtualMediaBusy[] = "Maximum number of connections are already established";
constexpr char kCertificateAuthenticationPath[] =
    "/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/";

// The "@odata.id" links of a record's "Members" (a single object counts as a list of one).
QStringList MemberLinks(const HSharedPtr& collection) {
  QStringList links;
  // Rewrites the record in place, so the list getter below works for a single object as well as
  // for an array.
  collection->convertToList(QStringLiteral("Members"));
  bool ok = false;
  const HIntentList members = collection->getHIntentList(QStringLiteral("Members"), ok);
  if (!ok) return links;
  for (const HSharedPtr& member : members) {
    bool found = false;
    const QString link = member ? member->getString(QStringLiteral("@odata.id"), found) : QString();
    // A null member or one without a link still adds an entry, an empty string, so callers have to
    // test each link before using it.
    links << (found ? link : QString());
  }
  return links;
}

// A missing object and an object without a link both give an empty string; the caller needs only
// one isEmpty test.
QString ObjectLink(const HSharedPtr& record, const QString& name) {
  bool ok = false;
  const HSharedPtr object = record->getHIntent(name, ok);
  if (!ok || !object) return QString();
  const QString link = object->getString(QStringLiteral("@odata.id"), ok);
  return ok ? link : QString();
}

// Whole entries are compared, ignoring case: "dvd" matches a member listing "CD" and "DVD", while
// "DV" does not. A member without the property is no match.
bool ListsMediaType(const HSharedPtr& member, const QString& mediaType) {
  member->convertToList(QStringLiteral("MediaTypes"));
  bool ok = false;
  const QStringList types = member->getStringList(QStringLiteral("MediaTypes"), ok);
  return ok && types.contains(mediaType, Qt::CaseInsensitive);
}

// The member for the media type, with the log lines every virtual-media operation writes.
bool LookUpMember(CRISAdapter& adapter, const QString& mediaType, QString& path, const char* failureLine) {
  const int lookup = adapter.findVirtualMediaPath(path, mediaType);
  // Logged before the result is tested, so after a failed lookup this line shows whatever the
  // caller's string held.
  LogInfo(QStringLiteral("Virtual Media path:%1").arg(path));
  if (lookup == ResultCode::kSuccess) return true;
  LogInfo(QLatin1String(failureLine));
  return false;
}

// Encodes the text as UTF-8 for what(). Being noreturn, it ends the calling check at that point.
[[noreturn]] void ThrowPrecondition(const QString& text) {
  throw std::runtime_error(text.toUtf8().toStdString());
}

}  // namespace

// Walks from the managers collection to each manager, to its VirtualMedia collection and to each
// member there. The first member that lists the media type wins. The path is written on success
// only; a manager or member that cannot be read is skipped, so one bad link does not end the
// search.
int CRISAdapter::findVirtualMediaPath(QString& path, const QString& mediaType) {
  // The member is remembered per media type: a DVD lookup must never hand its member to
  // a Floppy insert.
  const QString key = mediaType.toLower();
  // A remembered member is returned without any request, so success here does not show that the
  // controller answers now. "DVD" and "dvd" share one entry because the key is in lower case.
  const auto known = m_virtualMediaMembers.constFind(key);
  if (known != m_virtualMediaMembers.constEnd()) {
    path = known.value();
    return ResultCode::kSuccess;
  }
  HSharedPtr managers;
  // Keeps the result of the latest GET through all the loops, for the return value at the end.
  int lastGet = getResource(m_managersPath, managers);
  if (lastGet != ResultCode::kSuccess) return lastGet;
  for (const QString& managerLink : MemberLinks(managers)) {
    HSharedPtr manager, collection;
    // The empty test comes first, so a missing link sends no request and leaves lastGet as it was.
    if (managerLink.isEmpty() || (lastGet = getResource(managerLink, manager)) != ResultCode::kSuccess)
      continue;
    const QString collectionLink = ObjectLink(manager, QStringLiteral("VirtualMedia"));
    if (collectionLink.isEmpty() ||
        (lastGet = getResource(collectionLink, collection)) != ResultCode::kSuccess)
      continue;
    for (const QString& memberLink : MemberLinks(collection)) {
      HSharedPtr member;
      if (memberLink.isEmpty() || (lastGet = getResource(memberLink, member)) != ResultCode::kSuccess)
        continue;
      if (ListsMediaType(member, mediaType)) {
        // Only a found member is remembered; a failed search is run again in full on the next
        // call.
        m_virtualMediaMembers.insert(key, memberLink);
        path = memberLink;
        return ResultCode::kSuccess;
      }
    }
  }
  // If the last GET failed, its code is returned. If an early manager answered kNotFound but the
  // last member was read well and did not list the type, lastGet is kSuccess and the result
  // becomes kFailure, so a search without a match never looks like success.
  return lastGet != ResultCode::kSuccess ? lastGet : ResultCode::kFailure;
}

// False covers three cases: nothing inserted, no member found, and a member that could not be
// read. Only the log tells them apart.
bool CRISAdapter::isVirtualMediaInserted(const QString& mediaType) {
  QString path;
  if (!LookUpMember(*this, mediaType, path, "Unable to get Virtual Media path")) return false;
  HSharedPtr member;
  const int result = getResource(path, member);
  if (result != ResultCode::kSuccess) {
    LogInfo(QStringLiteral("GET REST call error code = %1 for %2").arg(result).arg(path));
    return false;
  }
  bool ok = false;
  // The getter has to stand left of "&& ok", since it sets ok. A record without the property
  // counts as not inserted.
  const bool inserted = member->getBool(QStringLiteral("Inserted"), ok) && ok;
  LogInfo(QStringLiteral("Mira Virtual media is mounted :%1").arg(inserted ? "YES" : "NO"));
  return inserted;
}

int CRISAdapter::mountVirtualMedia(const QString& imageUrl, const QString& mediaType) {
  QString path;
  // The detailed lookup code is dropped here; callers see kFailure for any lookup that fails.
  if (!LookUpMember(*this, mediaType, path, kNoMemberToWrite)) return ResultCode::kFailure;
  HSharedPtr body(new CHIntent);
  body->setString(QStringLiteral("Image"), imageUrl);
  // A bundle DVD must not become the boot device at the next reset.
  if (SameText(mediaType, "DVD")) {
    // Builds the nested part of the body: "Oem" holds an object under m_oemKey, which holds
    // BootOnNextServerReset set to false. Other media types send "Image" alone.
    HSharedPtr boot(new CHIntent);
    boot->setBool(QStringLiteral("BootOnNextServerReset"), false);
    HSharedPtr oem(new CHIntent);
    oem->setHIntent(m_oemKey, boot, false);
    body->setHIntent(QStringLiteral("Oem"), oem, false);
  }
  QByteArray output;
  // The answer body is kept because the status alone does not separate a busy drive from other bad
  // requests. Only kBadRequest with the busy text is translated; any other result goes back
  // unchanged.
  const int result = performRestOperation(QStringLiteral("rawpatch"), path, output, body);
  if (result == ResultCode::kBadRequest &&
      QString::fromUtf8(output).contains(QLatin1String(kVirtualMediaBusy), Qt::CaseInsensitive))
    return ResultCode::kVirtualMediaBusy;
  return result;
}

int CRISAdapter::unmountVirtualMedia(const QString& mediaType) {
  QString path;
  if (!LookUpMember(*this, mediaType, path, kNoMemberToWrite)) return ResultCode::kFailure;
  // Ejecting means writing an explicit JSON null to "Image", so the body is parsed from text that
  // holds one.
  const HSharedPtr body = CHIntent::fromJson(QStringLiteral("{\"Image\": null}"));
  if (!body) {
    LogInfo(QStringLiteral("json hintent is null"));
    return ResultCode::kFailure;
  }
  QByteArray output;
  const int result = performRestOperation(QStringLiteral("rawpatch"), path, output, body);
  LogInfo(QStringLiteral("ret:%1").arg(result));
  return result;
}

// An empty string means either a failed GET or an answer without "DateTime"; only the failed GET
// is logged.
QString CRISAdapter::readMiraDateTime() {
  HSharedPtr answer;
  if (getResource(m_dateTimePath, answer) == ResultCode::kSuccess) {
    bool ok = false;
    const QString dateTime = answer->getString(QStringLiteral("DateTime"), ok);
    return ok ? dateTime : QString();
  }
  // The caller decides whether to ask again.
  LogInfo(QStringLiteral("Unable to get Mira Time at this moment."));
  return QString();
}

int CRISAdapter::getCertificateAuthenticationState(bool& certificateLoginEnabled,
                                                   bool& strictCacModeEnabled) {
  QByteArray output;
  const int result =
      performRestOperation(QStringLiteral("rawget"), QLatin1String(kCertificateAuthenticationPath), output,
                           HSharedPtr(new CHIntent));
  // Both output flags are still untouched on this return and on the next, so the caller has to set
  // them beforehand or ignore them on failure.
  if (result != ResultCode::kSuccess) return result;
  HSharedPtr answer;
  if (recordFromAnswer(output, answer) != ResultCode::kSuccess) return ResultCode::kFailure;
  bool ok = false;
  // A missing member reads as false, and the call still succeeds. The same ok is reused for the
  // next flag, which works because each getter runs before its own "&& ok".
  certificateLoginEnabled = answer->getBool(QStringLiteral("CertificateLoginEnabled"), ok) && ok;
  strictCacModeEnabled = answer->getBool(QStringLiteral("StrictCACModeEnabled"), ok) && ok;
  LogInfo(QStringLiteral("isCertificateLoginEnabled is - %1 and isStrictCACModeEnabled is - %2")
              .arg(certificateLoginEnabled ? 1 : 0)
              .arg(strictCacModeEnabled ? 1 : 0));
  return ResultCode::kSuccess;
}

bool CRISAdapter::testMiraConnection() {
  QString user, password;
  getMiraCredentials(user, password);
  QByteArray output;
  // Without a complete pair of credentials there is no login to test, so an ordinary GET through
  // the adapter decides.
  if (user.isEmpty() || password.isEmpty())
    return performRestOperation(QStringLiteral("rawget"), m_managersPath, output, HSharedPtr()) ==
           ResultCode::kSuccess;
  // Credentials are tested by a login of their own: a controller that answers without a
  // session, or a session left from earlier credentials, would pass a wrong password.
  if (lockControllerAccess() != 0) {
    QUILL_LOG(CLogger::Error, QStringLiteral("Unable to lock mirarest.lock"), 0);
    return false;
  }
  bool answered = false;
  {
    // The inner block ends the probe's life before unlockControllerAccess, so its logout still
    // happens under the lock.
    CRedfishLib probe(QString(), QString(), m_wave10, QString(), QString(), QString());
    probe.setMiraCredentials(user, password);
    // The login has to succeed before the GET is tried, and both are needed for a true result.
    answered = probe.login() == 0 && probe.executeRedfishCall(QStringLiteral("rawget"), m_managersPath,
                                                              QString(), output, 1) == ResultCode::kSuccess;
  }  // the probe logs its session out
  unlockControllerAccess();
  password.fill(QChar(0));
  return answered;
}

// Never returns normally: each failed check throws, and the last statement throws unconditionally.
// ensureNameSpaceLoaded depends on this, since it sets its loaded flags right after the call
// without testing the result again.
void CRISAdapter::preconditionErrorText() {
  // The most likely cause first: old firmware, then the host's driver and service,
  // then a security mode that needs credentials.
  if (checkMiraVersion() == ResultCode::kFirmwareTooOld)
    ThrowPrecondition(
        QStringLiteral("Current Mira version is less than v%1. Upgrade Mira firmware to v%1 or higher")
            .arg(QLatin1String(kMinimumFirmware)));
  if (!CGlobal::isMiraDriverVibInstalled())
    ThrowPrecondition(
        QStringLiteral("Mira Channel Interface Driver is not installed; Quill cannot function with out Mira "
                       "Channel Interface "
                       "Driver"));
  if (!QFile::exists(QString::fromStdString(kServicePidFile.path())))
    ThrowPrecondition(QStringLiteral(
        "Quill service is not running. Execute '/etc/init.d/quill restart' and retry the command."));
  // An unreadable state and "Production" both fall through to the general message below, because
  // neither shows that a security mode is the cause.
  QString state;
  if (getMiraSecurityState(state) == ResultCode::kSuccess && !SameText(state, "Production"))
    ThrowPrecondition(QStringLiteral(
        "Mira is in a higher security mode. Quill needs credentials to communicate with Mira. Use quill -set "
        "mirausername=<username> mirapassword=<password> to set the Mira credentials. If Mira is in CAC "
        "mode, then "
        "use quill -addcertificate <path_to_certificate_file> to set the certificate details"));
  ThrowPrecondition(
      QStringLiteral("Communication to Mira failed. If Mira is configured in any of the higher security "
                     "modes, then use quill -set "
                     "mirausername=<username> mirapassword=<password> to set the Mira credentials. If Mira "
                     "is in CAC mode, then use "
                     "quill -addcertificate <path_to_certificate_file> to set the certificate details"));
}
