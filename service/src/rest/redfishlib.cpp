// The controller REST client over the host channel.
#include "redfishlib.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cstring>

#include "certificatecredentials.h"
#include "channel/hchan.h"
#include "crypto/cryptomodule.h"
#include "global.h"
#include "logger.h"
#include "resultcodes.h"
#include "sametext.h"
#include "smbios/smbiosaccessors.h"
#include "smif/blob.h"
#include "smif/connection.h"
#include "smif/controllerinfo.h"
#include "support/memory.h"

namespace {

// Sends REST requests to the controller over one logged-in client and turns each outcome into a
// ResultCode. executeRedfishCall() is the main way in: it picks the verb, lets request() do the
// exchange, has validateOutput() judge the HTTP status, and logs in again when the session is
// gone. BLOB operations and component downloads enter by the same call but bypass the REST client
// and use Mira functions. The methods share m_client and m_response, so an answer must be read
// before the next request replaces it.
constexpr char kProviderHeader[] = "X-ZOLT-RIS-PROVIDER-ID";
constexpr char kServerName[] = "local:";

const char* ProviderValue(bool providerFlag) {
  return providerFlag ? "QUILL-PROVIDER" : "TARNQUILL-PROVIDER";
}

QString BodyText(const redfish::Response& response) {
  return QString::fromUtf8(response.body.data, static_cast<int>(response.body.length));
}

// The BLOB store's own channel for one operation: module initialised, channel created
// and pinged; both released on every path.
class BlobChannel {
 public:
  BlobChannel() { HchanInitialize(nullptr); }
  ~BlobChannel() {
    // The connection is closed before the channel module it runs on is shut down.
    m_connection.Close();
    HchanTerminate();
  }
  BlobChannel(const BlobChannel&) = delete;
  BlobChannel& operator=(const BlobChannel&) = delete;

  // A false return needs no cleanup by the caller, since the destructor closes the connection and
  // ends the module in either case.
  bool open() {
    if (m_connection.Open(0) != 0 || !m_connection.channel) {
      LogError(QStringLiteral("Can't create channel for."));
      return false;
    }
    if (HchanPing(m_connection.channel) != 0) {
      LogError(QStringLiteral("Can't communicate with Mira."));
      return false;
    }
    return true;
  }
  SMIF::CONNECTION* connection() { return &m_connection; }

 private:
  SMIF::CONNECTION m_connection;
};

void LogStoreStatus(uint32_t status) {
  if (status == 2)
    LogError(QStringLiteral("Invalid namespace: %1").arg(status));
  else if (status == 0xFFFF)
    LogError(QStringLiteral("SMIF error during BLOB operation"));
  else
    LogError(QStringLiteral("BLOB Store error code = %1").arg(status));
}

}  // namespace

// Logs in during construction. A failed login is only logged and the object stays usable, because
// executeRedfishCall() tries another login when a request reports a lost session.
CRedfishLib::CRedfishLib(const QString& userName, const QString& password, bool providerFlag,
                         const QString& certificatePath, const QString& privateKeyPath,
                         const QString& keyPassword)
    : m_client(nullptr),
      m_userName(userName),
      m_password(password),
      m_certificatePath(certificatePath),
      m_privateKeyPath(privateKeyPath),
      m_keyPassword(keyPassword),
      m_providerFlag(providerFlag) {
  // Set once, before the login; request() sends this list with each verb except GET.
  m_headers.Set(kProviderHeader, ProviderValue(providerFlag), true);
  const int result = login();
  if (result != 0) LogError(QStringLiteral("Unable to login to Mira %1").arg(result));
}

CRedfishLib::~CRedfishLib() {
  // Ends the controller session, so a finished run leaves none behind.
  if (m_client.transport) m_client.Logout();
  tarnsrv::WipeMemory(m_password.data(), static_cast<size_t>(m_password.size()) * sizeof(QChar));
  tarnsrv::WipeMemory(m_keyPassword.data(), static_cast<size_t>(m_keyPassword.size()) * sizeof(QChar));
}

// Tries the certificate first and falls back to user name and password when it is missing or its
// login fails. With neither a certificate nor a user name it only sets the server name, and that
// call's result is returned. A user name without a password and without a certificate attempts
// nothing, so the result stays -1.
int CRedfishLib::login() {
  int result = -1;
  if (!m_certificatePath.isEmpty()) {
    LogInfo(QStringLiteral("Passing available Mira certificate to login"));
    const QByteArray certificate = m_certificatePath.toUtf8();
    const QByteArray key = m_privateKeyPath.toUtf8();
    QByteArray keyPassword = m_keyPassword.toUtf8();
    m_client.SetServerName(kServerName);
    result = LoginWithCertificate(m_client, certificate.constData(), key.constData(),
                                  keyPassword.isEmpty() ? nullptr : keyPassword.constData());
    // This UTF-8 copy belongs to the function alone, so it is cleared as soon as the login has
    // used it.
    tarnsrv::WipeMemory(keyPassword.data(), static_cast<size_t>(keyPassword.size()));
  } else if (m_userName.isEmpty()) {
    LogInfo(QStringLiteral("Performing login"));
    result = m_client.SetServerName(kServerName);
  }
  // Kept apart from result because result is also non-zero when no certificate was tried.
  const bool certificateFailed = !m_certificatePath.isEmpty() && result != 0;
  if ((m_certificatePath.isEmpty() || certificateFailed) && !m_userName.isEmpty() && !m_password.isEmpty()) {
    LogInfo(QStringLiteral("Passing available Mira credentials to login"));
    m_client.SetServerName(kServerName);
    const QByteArray user = m_userName.toUtf8();
    QByteArray password = m_password.toUtf8();
    result = m_client.Login(user.constData(), password.constData());
    tarnsrv::WipeMemory(password.data(), static_cast<size_t>(password.size()));
  }
  if (!m_providerFlag) m_client.suppressODataVersion = true;
  LogInfo(QStringLiteral("In CRedfishLib(), retCode of login is %1").arg(result));
  return result;
}

// Keeps apart the two library failures that executeRedfishCall() may answer with a new login, -5
// and -8; any other non-zero status becomes kFailure.
int CRedfishLib::mapLibraryStatus(int32_t status) {
  if (status == 0) return ResultCode::kSuccess;
  if (status == -5) return ResultCode::kDriverMissing;
  if (status == -8) return ResultCode::kAccessDenied;
  return ResultCode::kFailure;
}

QString CRedfishLib::maskedBody(const QString& body) {
  // Matches a member whose name contains one of the words in any case, so "UserPassword": "abc"
  // becomes "UserPassword": "<********>". The value part steps over backslash escapes, so an
  // escaped quote inside a password doesn't end the match early and leave the rest in the log.
  static const QRegularExpression secretMember(
      QStringLiteral(
          "(\"[^\"]*(?:password|passphrase|token|secret|key)[^\"]*\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\""),
      QRegularExpression::CaseInsensitiveOption);
  // Covers credentials placed before the host: user:pw@ after the scheme becomes <********>@, and
  // the host stays readable.
  static const QRegularExpression uriCredentials(QStringLiteral("(https?://)[^/@\\s\"]+:[^/@\\s\"]*@"),
                                                 QRegularExpression::CaseInsensitiveOption);
  QString text = body;
  text.replace(secretMember, QStringLiteral("\\1\"<********>\""));
  text.replace(uriCredentials, QStringLiteral("\\1<********>@"));
  return text;
}

// Sends one request and leaves the answer in m_response. GET goes out with neither headers nor
// body, DELETE with headers only, and the other verbs with both. The return value tells only how
// the exchange went; the HTTP status is judged by validateOutput().
int CRedfishLib::request(const char* method, const QString& link, const QString& body) {
  const bool isGet = std::strcmp(method, "GET") == 0;
  const bool withBody = !isGet && std::strcmp(method, "DELETE") != 0;
  const QByteArray path = link.toUtf8();
  QByteArray bytes = body.toUtf8();
  // The body ends at its first NUL character: five characters with a NUL in third place are sent
  // as two bytes.
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  // A failed exchange must not be judged by the answer of the one before it.
  m_response.Reset();
  const int32_t status = m_client.Execute(method, path.constData(), isGet ? nullptr : &m_headers,
                                          withBody ? bytes.constData() : nullptr,
                                          withBody ? static_cast<uint64_t>(bytes.size()) : 0, m_response);
  if (status != 0) {
    const QString name = QString::fromUtf8(redfish::GetStatusString(status));
    if (isGet)
      LogError(
          QStringLiteral("Error value from Transaction is : %1 and error name is %2").arg(status).arg(name));
    else
      LogError(QStringLiteral("Error value from Transaction is : %1 and error name is is %2")
                   .arg(status)
                   .arg(name));
    // Bodies reach the log only through maskedBody(), since they can carry passwords.
    if (withBody)
      LogInfo(QStringLiteral("Content provided for the Transaction is : %1").arg(maskedBody(body)));
    if (m_client.status == -12) {
      LogError(QStringLiteral("HTTP status: %1").arg(m_response.statusCode));
      LogInfo(QStringLiteral("HTTP status output is: %1").arg(maskedBody(BodyText(m_response))));
    }
  }
  return mapLibraryStatus(status);
}

// Runs one named operation and, if the session turns out to be lost, logs in again and repeats it
// once by calling itself with retried set to 1. For the raw verbs output receives the response
// body, also when the HTTP status is an error.
int CRedfishLib::executeRedfishCall(const QString& operation, const QString& link, const QString& body,
                                    QByteArray& output, int retried) {
  LogInfo(QStringLiteral("In executeRedfishCall(), the operation is %1 the link is %2").arg(operation, link));
  struct Verb {
    const char* name;
    const char* method;
  };
  // A null method marks an operation that isn't sent as a REST request; it has its own branch
  // below and its result skips validateOutput().
  static const Verb kVerbs[] = {{"rawget", "GET"},     {"rawpost", "POST"},       {"rawpatch", "PATCH"},
                                {"rawput", "PUT"},     {"downloadcomp", nullptr}, {"rawdelete", "DELETE"},
                                {"tarngooey", nullptr}};
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs) {
    if (operation.compare(QLatin1String(v.name), Qt::CaseInsensitive) == 0) {
      verb = &v;
      break;
    }
  }
  if (!verb) {
    LogError(QStringLiteral("The provided operation does not correspond to any of the existing calls"));
    return ResultCode::kFailure;
  }
  const bool local = !verb->method;
  int result;
  if (std::strcmp(verb->name, "downloadcomp") == 0)
    result = downloadComponent(link, body, output);
  else if (std::strcmp(verb->name, "tarngooey") == 0)
    result = blobOperation(link, output);
  else
    result = request(verb->method, link, body);

  // A plain kFailure still passes through here, so if the exchange left an HTTP status such as 404
  // the caller gets kNotFound. A missing driver or a denied access is kept as it is, because the
  // session check below depends on it.
  if (!local && result != ResultCode::kDriverMissing && result != ResultCode::kAccessDenied) {
    output = QByteArray(m_response.body.data, static_cast<int>(m_response.body.length));
    result = validateOutput(operation, m_response.statusCode, output);
  }
  const bool sessionLost = result == ResultCode::kUnauthorized || result == ResultCode::kDriverMissing;
  // A denied access is worth a new login only when there is a certificate or a full user name and
  // password to log in with.
  const bool deniedWithLogin =
      result == ResultCode::kAccessDenied && (hasCompleteCredentials() || !m_certificatePath.isEmpty());
  if (sessionLost || deniedWithLogin) {
    m_client.Disconnect();
    if (login() != 0) {
      LogError(QStringLiteral("Unable to login to Mira"));
      // The caller gets the result of the request, not that of the failed login.
      return result;
    }
    // A repeat that fails the same way also logs in anew but stops here, so one call sends its
    // request at most twice and the next call starts with a fresh session.
    if (retried < 1) {
      // Drops the first answer's body, so that nothing of it can be returned with the result of
      // the repeat.
      output.clear();
      return executeRedfishCall(operation, link, body, output, 1);
    }
  }
  return result;
}

// Turns an HTTP status into a ResultCode. The body matters in one case only: a rawget answered
// with 200 must contain an opening brace, so an HTML page without one gives kNotJson instead of
// success.
int CRedfishLib::validateOutput(const QString& operation, int httpStatus, const QByteArray& body) {
  LogInfo(
      QStringLiteral("In validateOutput(),operation=%1 httpreturncode = %2").arg(operation).arg(httpStatus));
  int result;
  if (SameText(operation, "tarngooey") || SameText(operation, "downloadcomp"))
    result = ResultCode::kSuccess;
  else if (httpStatus == 200 && operation == QLatin1String("rawget") && !body.contains('{'))
    result = ResultCode::kNotJson;
  else {
    switch (httpStatus) {
      case 200:
      case 201:
        result = ResultCode::kSuccess;
        break;
      case 412:
        result = ResultCode::kPreconditionFailed;
        break;
      case 500:
        result = ResultCode::kServerError;
        break;
      case 204:
        result = ResultCode::kNoContent;
        break;
      case 400:
        result = ResultCode::kBadRequest;
        break;
      case 401:
        result = ResultCode::kUnauthorized;
        break;
      case 404:
        result = ResultCode::kNotFound;
        break;
      case 415:
        result = ResultCode::kUnsupportedMediaType;
        break;
      // Statuses without a case of their own end here; 403 and 503, for example, give the same
      // code.
      default:
        result = ResultCode::kOtherHttpStatus;
        break;
    }
  }
  LogInfo(QStringLiteral("Return value from validateOutput() is %1").arg(result));
  return result;
}

// Uploads data that the caller has already compressed; nothing is packed here, the headers only
// declare it. The provider header follows the argument, not the flag given to the constructor.
// Unlike executeRedfishCall() it makes one attempt, with no new login after a lost session.
int CRedfishLib::putGzipFile(const QString& path, const char* data, int length, bool providerFlag) {
  tarnsrv::HeaderList headers;
  headers.Set(kProviderHeader, ProviderValue(providerFlag), true);
  headers.Set("Content-Encoding", "gzip", true);
  headers.Set("Content-Type", "application/json", true);
  const QByteArray target = path.toUtf8();
  m_response.Reset();
  // A length of zero or less sends no body at all, whatever data points to.
  const int32_t status = m_client.Execute("PUT", target.constData(), &headers, length > 0 ? data : nullptr,
                                          length > 0 ? static_cast<uint64_t>(length) : 0, m_response);
  if (status == 0) {
    return validateOutput(QStringLiteral("rawput"), m_response.statusCode,
                          QByteArray(m_response.body.data, static_cast<int>(m_response.body.length)));
  }
  LogError(QStringLiteral("Error value from Transaction is : %1 and error name is is %2")
               .arg(status)
               .arg(QString::fromUtf8(redfish::GetStatusString(status))));
  if (m_client.status == -12) {
    LogError(QStringLiteral("HTTP status: %1").arg(m_response.statusCode));
    LogInfo(QStringLiteral("HTTP status output is: %1").arg(maskedBody(BodyText(m_response))));
  }
  return mapLibraryStatus(status);
}

// Replaces the pair only when both parts are given, so a half-filled call leaves the former pair
// in use. The new values take effect at the next login(); the current session is not touched.
void CRedfishLib::setMiraCredentials(const QString& userName, const QString& password) {
  if (userName.isEmpty() || password.isEmpty()) return;
  m_userName = userName;
  m_password = password;
}

// Like the credentials, these are read at the next login(). An empty path makes that login use the
// user name and password, while an empty key password leaves the earlier one in place.
void CRedfishLib::setMiraCertificate(const QString& certificatePath, const QString& privateKeyPath,
                                     const QString& keyPassword) {
  LogInfo(QStringLiteral("In setMiraCertificate of redfishlib"));
  m_certificatePath = certificatePath;
  m_privateKeyPath = privateKeyPath;
  if (!keyPassword.isEmpty()) m_keyPassword = keyPassword;
}

int CRedfishLib::downloadComponent(const QString& componentName, const QString& destinationPath,
                                   QByteArray& sha256) {
  LogInfo(QStringLiteral("Component to be downloaded is %1 and destLocation is %2")
              .arg(componentName, destinationPath));
  // Cleared first, so a failed download leaves no digest of an earlier file with the caller.
  sha256.clear();
  const QByteArray name = componentName.toUtf8();
  const QByteArray destination = destinationPath.toUtf8();
  Mira::FileSha256 digest;
  if (Mira::GetFileFromRepo(nullptr, name.constData(), destination.constData(), &digest)) {
    // Runs after the failure only to choose the message: if the crypto library can't be
    // initialised, the log names that as the cause instead of a repository error.
    if (tarnsrv::crypto::EnsureInitialized() != 0)
      LogError(
          QStringLiteral("Component %1 cannot be downloaded: OpenSSL, needed for its check, is not loaded")
              .arg(componentName));
    else
      LogError(QStringLiteral("Error while downloading component %1 from repository").arg(componentName));
    return ResultCode::kFailure;
  }
  sha256 = QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<int>(digest.size()));
  return ResultCode::kSuccess;
}

// Carries out one command given as text, such as "--read --key k1 --namespace ns1 -f out.bin". The
// operation is recognised first, then the option values are picked out, and valid decides whether
// they suffice. Only a list fills output; a read writes to the named file.
int CRedfishLib::blobOperation(const QString& argumentText, QByteArray& output) {
  BlobChannel channel;
  if (!channel.open()) return ResultCode::kFailure;

  enum class Kind { List, Delete, Read, Write };
  Kind kind;
  // Each operation is matched together with the option after it, including the trailing space, so
  // the order counts: "--read --namespace ns1 --key k1" is refused as no valid operation.
  const bool isList = argumentText.contains(QLatin1String("--list --namespace "), Qt::CaseInsensitive);
  const bool isDelete = argumentText.contains(QLatin1String("--delete --key "), Qt::CaseInsensitive);
  if (isList)
    kind = Kind::List;
  else if (isDelete)
    kind = Kind::Delete;
  else if (argumentText.contains(QLatin1String("--read --key "), Qt::CaseInsensitive))
    kind = Kind::Read;
  else if (argumentText.contains(QLatin1String("--write --key "), Qt::CaseInsensitive))
    kind = Kind::Write;
  else {
    LogError(QStringLiteral("%1 is not a valid Blob operation, could not perform.").arg(argumentText));
    return ResultCode::kFailure;
  }

  QString key, nameSpace, file;
  const QStringList words = argumentText.split(QLatin1Char(' '));
  // The word after an option is its value, and the inner ++i steps over it, so a value that itself
  // contains "-key" isn't taken for an option. The first non-empty value wins. For "--read --key
  // k1 --namespace ns1 -f out.bin" the loop yields k1, ns1 and out.bin.
  for (int i = 0; i + 1 < words.size(); ++i) {
    if (key.isEmpty() && words[i].contains(QLatin1String("-key"), Qt::CaseInsensitive))
      key = words[++i];
    else if (nameSpace.isEmpty() && words[i].contains(QLatin1String("-namespace"), Qt::CaseInsensitive))
      nameSpace = words[++i];
    else if (file.isEmpty() && words[i].contains(QLatin1String("-f"), Qt::CaseInsensitive))
      file = words[++i];
  }
  // A list needs the namespace, a delete also the key, and a read or write the file name as well.
  const bool valid = !nameSpace.isEmpty() && (isList || (!key.isEmpty() && (isDelete || !file.isEmpty())));
  const QByteArray ns = nameSpace.toUtf8();
  const QByteArray k = key.toUtf8();

  switch (kind) {
    case Kind::List: {
      if (!valid) return ResultCode::kFailure;
      tarnsrv::ByteBuffer keys;
      const uint32_t status = Mira::BLOB::List(channel.connection(), ns.constData(), keys);
      if (status != 0) {
        LogError(QStringLiteral("Can't list namespace: %1").arg(nameSpace));
        LogStoreStatus(status);
        // The key list is released on the failure path as well as after a successful listing.
        Mira::BLOB::FreeKeyList(keys);
        return ResultCode::kFailure;
      }
      const auto* names = reinterpret_cast<const tarnsrv::CharString*>(keys.data);
      // The buffer holds an array of CharString entries and its length is in bytes, hence the
      // division.
      const size_t count = keys.length / sizeof(tarnsrv::CharString);
      for (size_t i = 0; i < count; ++i) {
        // Names are copied by their stored length, and each is followed by a newline, the last one
        // too: keys a and b give "a", newline, "b", newline.
        output.append(names[i].data, static_cast<int>(names[i].length));
        output.append('\n');
      }
      Mira::BLOB::FreeKeyList(keys);
      return ResultCode::kSuccess;
    }
    case Kind::Delete: {
      if (!valid) return ResultCode::kFailure;
      const uint32_t status =
          Mira::BLOB::Delete(channel.connection(), ns.constData(), k.constData(), nullptr);
      if (status != 0) {
        LogStoreStatus(status);
        return ResultCode::kFailure;
      }
      LogInfo(QStringLiteral("Name %1 deleted from %2").arg(key, nameSpace));
      return ResultCode::kSuccess;
    }
    case Kind::Read: {
      if (!valid) {
        LogError(QStringLiteral("Cannot read from the blob, one of the argument value is empty"));
        return ResultCode::kFailure;
      }
      tarnsrv::ByteBuffer data;
      const uint32_t status =
          Mira::BLOB::Read(channel.connection(), ns.constData(), k.constData(), data, nullptr, nullptr);
      if (status != 0) {
        LogError(QStringLiteral("BLOB Read failed for %1, error code = %2").arg(key).arg(status));
        return ResultCode::kFailure;
      }
      // The file is opened only after the read succeeded, so a failed read leaves an existing file
      // as it was. A write of fewer bytes than were read counts as a failure.
      QFile out(file);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          out.write(reinterpret_cast<const char*>(data.data), static_cast<qint64>(data.length)) !=
              static_cast<qint64>(data.length)) {
        LogError(QStringLiteral("Unable to write to file"));
        return ResultCode::kFailure;
      }
      return ResultCode::kSuccess;
    }
    case Kind::Write: {
      if (!valid) return ResultCode::kFailure;
      // The entry is created before its content is written, and a failed create ends the operation
      // without a write.
      uint32_t status =
          Mira::BLOB::Create(channel.connection(), ns.constData(), k.constData(), nullptr, nullptr);
      if (status != 0) {
        LogError(QStringLiteral("BLOB Create failed for %1, error code = %2").arg(key).arg(status));
        return ResultCode::kFailure;
      }
      QByteArray bytes;
      QFile in(file);
      if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
      status = Mira::BLOB::Write(channel.connection(), ns.constData(), k.constData(), bytes.constData(),
                                 static_cast<uint64_t>(bytes.size()), nullptr, nullptr);
      if (status != 0) {
        LogError(QStringLiteral("BLOB Write failed for %1, error code = %2").arg(key).arg(status));
        return ResultCode::kFailure;
      }
      return ResultCode::kSuccess;
    }
  }
  return ResultCode::kFailure;
}

// Pass in an empty string: an unknown value leaves state unchanged, and the return value is drawn
// from whether state is empty. A value of 5 sets "FIPS" and returns 0.
int CRedfishLib::getSecurityState(QString& state) {
  struct Known {
    uint32_t value;
    const char* name;
    const char* line;
  };
  static const Known kStates[] = {{3, "Production", "Mira is in Production mode"},
                                  {4, "High Security", "Mira is in High Security mode"},
                                  {5, "FIPS", "Mira is in FIPS mode"},
                                  {6, "CNSA", "Mira is in CNSA mode"}};
  const uint32_t value = Mira::GetSecurityState(nullptr);
  const Known* known = nullptr;
  for (const Known& k : kStates)
    if (k.value == value) known = &k;
  if (known) {
    LogInfo(QLatin1String(known->line));
    state = QLatin1String(known->name);
  } else {
    LogInfo(QStringLiteral("Security State in Mira is unknown"));
  }
  return state.isEmpty() ? 1 : 0;
}

// Returns 0 and fills both outputs only when the firmware text matches; on 1 they keep what they
// held. "Mira 5 version 2.44" gives generation 5 and version 2.44.
int CRedfishLib::getFirmwareVersion(int& generation, float& version) {
  const tarnsrv::CharString text = Mira::GetFirmwareVersionString(nullptr);
  const QString firmware = QString::fromUtf8(text.data, static_cast<int>(text.length));
  if (firmware.isEmpty()) return 1;
  // Accepts generations 4 and 5 only and takes two digits after the point. The text may stand
  // anywhere in the string, so words before or after it do no harm.
  static const QRegularExpression pattern(QStringLiteral("Mira ([45]) version ([0-9]+\\.[0-9][0-9])"));
  const QRegularExpressionMatch match = pattern.match(firmware);
  if (!match.hasMatch()) {
    QUILL_LOG(CLogger::Warn, QStringLiteral("Unable to get firmwareversion"), 0);
    return 1;
  }
  generation = match.captured(1).toInt();
  version = match.captured(2).toFloat();
  return 0;
}

// Inverts the test: 1 means that no TPM was found, 0 that one is present.
int CRedfishLib::isTpmAbsent() { return tarnsrv::IsTpmPresent() ? 0 : 1; }
