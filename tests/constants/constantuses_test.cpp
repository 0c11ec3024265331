// The shared texts checked against the peers and files that carry them, not against a
// copy of the header: the controller's version text that the version pattern reads, the
// keys of the Redfish documents the controller serves, and the esxcli commands as the
// host's tool takes them. A typo in a header fails here even when a test copied it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegExp>
#include <string>
#include <vector>

#include "constants/commonconstants.h"
#include "fakehost.h"
#include "global.h"
#include "simulatorfixture.h"
#include "smif/controllerinfo.h"
#include "testhostroot.h"
#include "zipbuilder.h"

namespace {

using quilltest::SimulatorFixture;
using quilltest::SimulatorOptions;

class ControllerTexts : public SimulatorFixture {
 protected:
  SimulatorOptions simulatorOptions() const override { return SimulatorOptions::WithConnection(); }

  QJsonObject resource(const std::string& path) const {
    const std::string text = state().readResource(path);
    EXPECT_FALSE(text.empty()) << path;
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  }
};

// The pattern reads the text the controller library makes of the controller's status
// reply: generation and version of controllers of generation 4 and 5, nothing of older.
TEST_F(ControllerTexts, MiraVersionPatternReadsTheControllersVersionText) {
  struct Case {
    const char* name;
    const char* typecode;
    const char* generation;
    const char* firmware;
    const char* firmwaredate;
    bool matches;
    const char* version;
  };
  const Case cases[] = {
      {"generation 5", "7", "5", "2.10", "", true, "2.10"},
      {"generation 5 with a build date", "7", "5", "2.72", "2022-09-04", true, "2.72"},
      {"generation 4, one-digit minor", "7", "4", "12.7", "", true, "12.07"},
      {"generation 3 (type 5)", "5", "5", "2.10", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim().set("typecode", c.typecode));
    ASSERT_TRUE(sim().set("generation", c.generation));
    ASSERT_TRUE(sim().set("firmware", c.firmware));
    ASSERT_TRUE(sim().set("firmwaredate", c.firmwaredate));
    const tarnsrv::CharString text = Mira::GetFirmwareVersionString(connection());
    ASSERT_GT(text.length, 0u);
    QRegExp rx(REGEX_MIRA_VERSION);
    const bool found = rx.indexIn(QString::fromLatin1(text.c_str())) >= 0;
    EXPECT_EQ(found, c.matches) << text.c_str();
    if (found) {
      EXPECT_EQ(rx.cap(1).toStdString(), c.generation);
      EXPECT_EQ(rx.cap(2).toStdString(), c.version);
    }
  }
}

// The Redfish keys as the controller's documents carry them: the service root and a
// collection.
TEST_F(ControllerTexts, RedfishKeysAreTheControllersOwn) {
  const QJsonObject root = resource("/redfish/v1");
  EXPECT_EQ(root.value(KEY_ODATA_ID).toString().toStdString(), "/redfish/v1");
  EXPECT_TRUE(root.value(KEY_ODATA_TYPE).toString().startsWith(QStringLiteral("#ServiceRoot.")));

  const QJsonObject sessions = resource("/redfish/v1/SessionService/Sessions");
  ASSERT_TRUE(sessions.contains(KEY_MEMBERS));
  EXPECT_TRUE(sessions.value(KEY_MEMBERS).isArray());
  EXPECT_TRUE(sessions.contains(KEY_MEMBERS + QStringLiteral("@odata.count")));
}

// The esxcli commands as the host's tool takes them: the stand-in answers only the
// sub-commands the real esxcli has, in its formats.
TEST(HostToolTexts, EsxcliCommandsAreTheToolsOwn) {
  quilltest::TestHostRoot root;
  quilltest::FakeHost host(root);
  // An offline bundle, which the tool lists.
  const std::string bundle = root.path("/tmp/bundle.zip");
  quilltest::MakeDirs(root.path("/tmp"));
  quilltest::WriteZip(bundle, {{"index.xml", "<vendorList/>"}});
  struct Case {
    const char* name;
    QString command;
    std::vector<std::string> call;
    const char* answer;
  };
  const Case cases[] = {
      {"component list of a bundle",
       ESXCLI_COMPONENT_LIST + QStringLiteral(" ") + QString::fromStdString(bundle),
       {"esxcli", "software", "sources", "component", "list", "-d", bundle},
       "TARN-component"},
      {"component remove",
       ESXCLI_COMPONENT_REMOVE + QStringLiteral(" TARN-component"),
       {"esxcli", "software", "component", "remove", "-n", "TARN-component"},
       "Components Removed: TARN-component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray output;
    EXPECT_TRUE(CGlobal::runShellCommand(c.command, output));
    EXPECT_TRUE(output.contains(c.answer)) << output.toStdString();
    const std::vector<quilltest::FakeHost::Call> calls = host.callsOf("esxcli");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.call);
  }
}

}  // namespace
