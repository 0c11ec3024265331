// The host's process listing, taken once through "ps -c" and read by one parser.
#include "processlisting.h"

#include <QStringList>
#include <iterator>

#include "global.h"

namespace {

const int kListingWaitMs = 30000;
// The kernel keeps this many characters of a process's name.
constexpr int kProcessNameLength = 15;

const char* const kOrreryServiceNames[] = {"tarnorrery_service_x86", "orrery_service_x86",
                                           "tarnorrery_service_x64", "orrery_service_x64"};
// The update-manager tool's program names, each generation's.
const char* const kOrreryToolNames[] = {"orrery_bin_x64", "tarnorrery_bin_x64"};
const char* const kProductProgram = "quill";
// The commands of the update manager's road that stage or deploy.
const char* const kUpdateVerbs[] = {"stage", "deploy", "deployreboot", "deployfinish"};

bool IsNumber(const QString& text, qint64& value) {
  bool ok = false;
  value = text.toLongLong(&ok, 10);
  return ok;
}

bool AnyName(const CProcessListing::Row& row, const char* const* begin, const char* const* end) {
  for (const char* const* name = begin; name != end; ++name)
    if (CProcessListing::runsProgram(row, QString::fromLatin1(*name))) return true;
  return false;
}

bool IsOrreryRow(const CProcessListing::Row& row) {
  return AnyName(row, std::begin(kOrreryServiceNames), std::end(kOrreryServiceNames)) ||
         AnyName(row, std::begin(kOrreryToolNames), std::end(kOrreryToolNames));
}

// The words of a command line after the program, without the switches the program takes
// out before it reads its command.
QStringList ProductArguments(const CProcessListing::Row& row) {
  QStringList words = row.command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!words.isEmpty()) words.removeFirst();
  QStringList kept;
  for (const QString& word : words)
    if (word.compare(QLatin1String("-installer"), Qt::CaseInsensitive) != 0 &&
        word.compare(QLatin1String("--silent"), Qt::CaseInsensitive) != 0)
      kept << word;
  return kept;
}

}  // namespace

CProcessListing::CProcessListing() {
  QByteArray output, error;
  qint32 exitCode = 1;
  // A ps that fails lists nothing: that is no listing, not an empty host.
  m_taken = CGlobal::runProcess(QString(), QStringLiteral("ps"), {QStringLiteral("-c")}, output, error,
                                exitCode, kListingWaitMs) &&
            exitCode == 0;
  if (m_taken) parse(output);
}

CProcessListing::CProcessListing(const QByteArray& output) : m_taken(true) { parse(output); }

void CProcessListing::parse(const QByteArray& output) {
  for (const QByteArray& raw : output.split('\n')) {
    const QString line = QString::fromUtf8(raw).simplified();
    const QStringList columns = line.split(QLatin1Char(' '));
    Row row;
    // The header and anything else that is no process row: its first two columns are ids.
    if (columns.size() < 3 || !IsNumber(columns.at(0), row.id) || !IsNumber(columns.at(1), row.group))
      continue;
    row.name = columns.at(2);
    row.command = columns.mid(3).join(QLatin1Char(' '));
    m_rows << row;
  }
}

bool CProcessListing::runsProgram(const Row& row, const QString& program) {
  if (program.isEmpty() || row.name.isEmpty()) return false;
  if (row.name.endsWith(program)) return true;
  return row.name.size() == kProcessNameLength && program.startsWith(row.name);
}

bool CProcessListing::showsProgram(const QString& program) const {
  for (const Row& row : m_rows)
    if (runsProgram(row, program)) return true;
  return false;
}

bool CProcessListing::showsOrreryService() const {
  for (const Row& row : m_rows)
    if (AnyName(row, std::begin(kOrreryServiceNames), std::end(kOrreryServiceNames))) return true;
  return false;
}

const CProcessListing::Row* CProcessListing::orreryProcess() const {
  for (const Row& row : m_rows)
    if (IsOrreryRow(row)) return &row;
  return nullptr;
}

CProcessListing::Identity CProcessListing::orreryToolIdentity(qint64 processId) const {
  if (processId < 1) return Identity::kUnknown;
  // The process's main world carries its id; its other worlds carry it as their cartel.
  const Row* found = nullptr;
  for (const Row& row : m_rows) {
    if (row.id == processId) {
      found = &row;
      break;
    }
    if (!found && row.group == processId) found = &row;
  }
  if (!found) return Identity::kUnknown;
  return IsOrreryRow(*found) ? Identity::kNamed : Identity::kOther;
}

bool CProcessListing::isProductProcess(const Row& row) {
  const QString program = row.command.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
  if (program.isEmpty()) return row.name == QLatin1String(kProductProgram);
  return program.section(QLatin1Char('/'), -1) == QLatin1String(kProductProgram);
}

bool CProcessListing::isProductService(const Row& row) {
  if (!isProductProcess(row)) return false;
  const QStringList arguments = ProductArguments(row);
  return arguments.isEmpty() || arguments.first().contains(QLatin1String("/svc"), Qt::CaseInsensitive);
}

bool CProcessListing::isProductUpdateCommand(const Row& row) {
  if (!isProductProcess(row) || isProductService(row)) return false;
  QString verb = ProductArguments(row).first();
  if (verb.startsWith(QLatin1Char('-')) || verb.startsWith(QLatin1Char('/'))) verb.remove(0, 1);
  for (const char* update : kUpdateVerbs)
    if (verb.compare(QLatin1String(update), Qt::CaseInsensitive) == 0) return true;
  return false;
}

const CProcessListing::Row* CProcessListing::otherProductUpdateCommand(qint64 ownProcessId) const {
  for (const Row& row : m_rows)
    if (row.id != ownProcessId && row.group != ownProcessId && isProductUpdateCommand(row)) return &row;
  return nullptr;
}
