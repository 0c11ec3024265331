// The data files installed beside the program: the default pages pass the checks the
// program makes of the pages it writes, every document names version 2.5.6, the
// registry has a message and a resolution for every message key, and the provider
// document lists the product's name space.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <memory>
#include <string>

#include "hintent.h"
#include "messagename.h"

namespace {

// The trailing slash lets a bare file name be appended, and the macro has to expand to a string
// literal because it is joined to "/data/" at compile time.
const QString kData = QStringLiteral(QUILL_SOURCE_DIR "/data/");

// A file that cannot be opened gives the same empty array as an empty file, so callers notice
// either case by checking the content.
QByteArray ReadFile(const QString& name) {
  QFile f(kData + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Gunzip(const QByteArray& data) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer instead of its own zlib
  // wrapper.
  inflateInit2(&z, 16 + MAX_WBITS);
  QByteArray out;
  char buffer[8192];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  // Each pass refills the same 8192-byte buffer, so a 20000-byte document is appended as 8192,
  // 8192 and 3616 bytes. Empty or truncated input ends the loop too, because inflate answers
  // Z_BUF_ERROR once it can make no progress.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, static_cast<int>(sizeof buffer - z.avail_out));
  }
  inflateEnd(&z);
  // Output counts only when the stream was read to its end; what a truncated or damaged one
  // produced is dropped whole.
  return rc == Z_STREAM_END ? out : QByteArray();
}

HSharedPtr Json(const QByteArray& text) { return CHIntent::fromJson(QString::fromUtf8(text)); }

// A null record gives a null string, so a check on a document that did not parse fails instead of
// dereferencing it.
QString Text(const HSharedPtr& r, const char* name) {
  bool ok = false;
  return r ? r->getString(name, ok) : QString();
}

bool OneOf(const QString& value, const QStringList& allowed) {
  for (const QString& a : allowed)
    if (value.compare(a, Qt::CaseInsensitive) == 0) return true;
  return false;
}

TEST(DataFiles, TheDefaultRootPagePassesItsChecks) {
  const HSharedPtr root = Json(ReadFile("QUILL.json"));
  ASSERT_TRUE(root);
  bool ok = false;
  const qlonglong interval = root->getLongLong("PollingIntervalInMinutes", ok);
  EXPECT_TRUE(ok && interval >= 2 && interval <= 1440);
  EXPECT_FALSE(Text(root, "StagingDirectory").isEmpty());
  EXPECT_TRUE(OneOf(Text(root, "Mode"), {"AUTOSTAGE", "AUTODEPLOY", "AUTODEPLOYREBOOT", "ONDEMAND"}));
  EXPECT_TRUE(OneOf(Text(root, "OperationRequestor"), {"TarnHelm", "OS Administrator", "Mira Lantern"}));
  EXPECT_EQ(Text(root, "@odata.type"), "#QUILL.v2_5_6.QUILL");
}

TEST(DataFiles, TheDefaultSettingsPagePassesItsChecks) {
  const HSharedPtr s = Json(ReadFile("QUILLSettings_Wave10.json"));
  ASSERT_TRUE(s);
  const QRegularExpression uri(QStringLiteral("^(None|https?://.*\\.iso)$"),
                               QRegularExpression::CaseInsensitiveOption);
  EXPECT_TRUE(uri.match(Text(s, "UriBaseline")).hasMatch());
  EXPECT_TRUE(uri.match(Text(s, "AdditionalBaseline")).hasMatch());
  EXPECT_TRUE(OneOf(Text(s, "RequestStatus"), {"Idle"}));
  EXPECT_TRUE(OneOf(Text(s, "OperationMode"), {"Offline", "Online"}));
  bool ok = false;
  const HSharedPtr reboot = s->getHIntent("RebootOptions", ok);
  ASSERT_TRUE(ok && reboot);
  const qlonglong delay = reboot->getLongLong("DelaySeconds", ok);
  EXPECT_TRUE(ok && delay >= 60 && delay <= 3600);
  EXPECT_LE(Text(reboot, "RebootMessage").size(), 256);
  // The size limit above also holds for a null string, so this check is the one that rejects it.
  // An empty message that is not null passes both.
  EXPECT_FALSE(Text(reboot, "RebootMessage").isNull());
  EXPECT_TRUE(OneOf(Text(reboot, "Action"), {"Always", "Never", "Yes", "No", "IfNeeded"}));
  // The value is discarded because either setting is allowed; the property just has to be readable
  // as a boolean.
  s->getBool("RebootAllowed", ok);
  EXPECT_TRUE(ok);
  // Read by the update mode on every pass: a missing one would stop every command.
  EXPECT_FALSE(s->getBool("EnableMiraQueuedUpdates", ok));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Text(s, "MessageID").isEmpty());
  // Empty text alone does not show that the property is a string, so its type is checked
  // separately.
  EXPECT_EQ(s->attributeType("MessageID"), QMetaType::QString);
  EXPECT_TRUE(Text(s, "@odata.type").contains("v2_5_6"));
  EXPECT_TRUE(Text(Json(ReadFile("QUILLTasksettings.json")), "@odata.type").contains("v2_5_6"));
}

TEST(DataFiles, TheProviderDocumentListsTheProductNameSpace) {
  const HSharedPtr provider = Json(ReadFile("QUILLProvider_Wave10.json"));
  ASSERT_TRUE(provider);
  bool ok = false;
  bool found = false;
  for (const HSharedPtr& r : provider->getHIntentList("Resources", ok))
    if (Text(r, "href").endsWith("/tarnquill/") && !Text(r, "Type").isEmpty()) found = true;
  EXPECT_TRUE(found);
}

TEST(DataFiles, EveryGzipFileInflatesToAVersionedDocument) {
  for (const char* name :
       {"QUILLRegistryEN_Redfish_zipped.json.gz", "QUILLRegistryJP_Redfish_zipped.json.gz",
        "QUILLSchema_Redfish_zipped.json.gz", "QUILLSettingsSchema_Redfish_zipped.json.gz",
        "QUILLTasksettings_Redfish_zipped.json.gz", "QUILLSystemInventorySchema_Redfish_zipped.json.gz"}) {
    SCOPED_TRACE(name);
    const QByteArray text = Gunzip(ReadFile(name));
    // A failed assertion leaves the whole test, so the names after the first unreadable file are
    // not tried.
    ASSERT_TRUE(Json(text)) << "not gzip JSON";
    EXPECT_TRUE(text.contains("2.5.6") || text.contains("v2_5_6"));
  }
}

TEST(DataFiles, TheRegistryHasAMessageAndResolutionPerKey) {
  const QByteArray plain = ReadFile("QUILLRegistryEN_Redfish.json");
  const HSharedPtr registry = Json(plain);
  ASSERT_TRUE(registry);
  // Both sides are parsed and serialised again, so the zipped and plain files may differ in
  // whitespace but not in content.
  EXPECT_EQ(Json(Gunzip(ReadFile("QUILLRegistryEN_Redfish_zipped.json.gz")))->toJson(), registry->toJson());
  bool ok = false;
  const HSharedPtr messages = registry->getHIntent("Messages", ok);
  ASSERT_TRUE(ok && messages);
  int keys = 0;
  for (int code = 0; code <= 130; ++code) {
    const QString key = messageName(code);
    // Codes without a name are gaps in the numbering and need no registry entry.
    if (key.isEmpty()) continue;
    ++keys;
    SCOPED_TRACE(key.toStdString());
    const HSharedPtr entry = messages->getHIntent(key, ok);
    ASSERT_TRUE(ok && entry);
    EXPECT_FALSE(Text(entry, "Message").isEmpty());
    EXPECT_FALSE(Text(entry, "Resolution").isEmpty());
  }
  // Without this floor the loop would pass with nothing checked if messageName gave an empty name
  // for every code.
  EXPECT_GT(keys, 50);
  EXPECT_FALSE(ReadFile("OnDemandHelp.txt").isEmpty());
}

}  // namespace
