// What the start-up registration leaves behind in a binary of the product's own sources:
// the class registry holding exactly the product's classes, the value-type ids, and the
// main log path still empty.
#include <gtest/gtest.h>

#include <QSequentialIterable>
#include <QSet>
#include <QVariant>

#include "entityregistration.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "mirainstallsetcomponent.h"
#include "queueditemoutcome.h"
#include "quillmiradetails.h"
#include "testhostroot.h"

namespace {

// The registration main makes before the database starts.
class EntityClasses : public testing::Environment {
 public:
  void SetUp() override { registerEntityClasses(); }
};
testing::Environment* const kEntityClasses = testing::AddGlobalTestEnvironment(new EntityClasses);

// Nothing in this binary registers a class of its own.
TEST(Registrations, RegistryHoldsExactlyTheProductClasses) {
  QSet<QString> names;
  for (const auto& entry : CHIntent::registryEntries()) {
    names.insert(entry.first);
    ASSERT_TRUE(entry.second) << entry.first.toStdString();
    EXPECT_EQ(entry.second->className(), entry.first);
  }
  EXPECT_EQ(names, (QSet<QString>{"CMIRAInstallSetComponent", "CQUILLMiraDetails", "CQueuedItemOutcome"}));
  EXPECT_TRUE(dynamic_cast<CQUILLMiraDetails*>(CHIntent::registeredPrototype("CQUILLMiraDetails").data()));
  EXPECT_TRUE(dynamic_cast<CMIRAInstallSetComponent*>(
      CHIntent::registeredPrototype("CMIRAInstallSetComponent").data()));
}

TEST(Registrations, ValueTypeIds) {
  struct Case {
    const char* name;
    int id;
  };
  const Case cases[] = {{"HSharedPtr", g_hSharedPtrTypeId},
                        {"HIntentList", g_hIntentListTypeId},
                        {"IntList", g_intListTypeId},
                        {"DoubleList", g_doubleListTypeId},
                        {"BoolList", g_boolListTypeId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.id, 0);
    EXPECT_EQ(QMetaType::type(c.name), c.id);
  }
  const QVariant list = QVariant::fromValue(IntList{3, 4});
  ASSERT_TRUE(list.canConvert<QVariantList>());
  EXPECT_EQ(list.value<QSequentialIterable>().size(), 2);
}

TEST(Registrations, MainLogPathEmptyBeforeTheLoggerIsSetUp) { EXPECT_TRUE(g_logFilePath.isEmpty()); }

struct Default {
  const char* name;
  QVariant value;
};

void expectExactly(const HSharedPtr& record, const std::vector<Default>& defaults) {
  ASSERT_TRUE(record);
  QStringList expected;
  for (const Default& d : defaults) {
    SCOPED_TRACE(d.name);
    expected << d.name;
    const QVariant* value = record->findAttribute(d.name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->userType(), d.value.userType());
    EXPECT_EQ(*value, d.value);
  }
  QStringList names = record->attributeNames();
  names.sort();
  expected.sort();
  EXPECT_EQ(names, expected);
}

TEST(Registrations, ControllerDetailsDefaults) {
  const HSharedPtr record(CHIntent::createObject("CQUILLMiraDetails", false));
  expectExactly(record, {{"miraname", QString("localmira")},
                         {"passphrase", QString("")},
                         {"username", QString("")},
                         {"password", QString("")},
                         {"certificatepath", QString("")},
                         {"privatekeypath", QString("")},
                         {"privatekeypassword", QString("")},
                         {"providertype", qlonglong(0)},
                         {"quillversionDB", QString("2.5.6.0")},
                         {"h_id", qlonglong(-1)},
                         {"attachable_id", qlonglong(-1)},
                         {"attachable_type", QString("")},
                         {"created_at", QString("")},
                         {"update_at", QString("")}});
  EXPECT_TRUE(CHIntent::isStoredClass("CQUILLMiraDetails"));
  EXPECT_TRUE(dynamic_cast<CQUILLMiraDetails*>(HSharedPtr(record->clone()).data()));
}

TEST(Registrations, InstallSetComponentDefaultsAndAdapter) {
  const HSharedPtr record(CHIntent::createObject("CMIRAInstallSetComponent", false));
  expectExactly(record, {{"id", QString("")},
                         {"name", QString("")},
                         {"filename", QString("")},
                         {"sequence_name", QString("")},
                         {"waittime", qlonglong(0)},
                         {"action", qlonglong(0)},
                         {"version", QString("")},
                         {"installed_version", QString("")},
                         {"locked", false},
                         {"type", QString("")},
                         {"criticality", qlonglong(0)},
                         {"updatableby", QStringList()},
                         {"size", qlonglong(0)},
                         {"activates", qlonglong(0)},
                         {"deviceGUID", QString("")},
                         {"targetGUIDs", QStringList()},
                         {"uri", QString("")}});
  EXPECT_FALSE(CHIntent::isStoredClass("CMIRAInstallSetComponent"));

  auto* component = dynamic_cast<CMIRAInstallSetComponent*>(record.data());
  ASSERT_TRUE(component);
  EXPECT_EQ(component->adapter(), nullptr);
  auto* someAdapter = reinterpret_cast<CRISAdapter*>(0x1000);  // never dereferenced
  component->setAdapter(someAdapter);
  QScopedPointer<CHIntent> copy(component->clone());
  QScopedPointer<CHIntent> fresh(component->create());
  EXPECT_EQ(dynamic_cast<CMIRAInstallSetComponent*>(copy.data())->adapter(), someAdapter);
  EXPECT_EQ(dynamic_cast<CMIRAInstallSetComponent*>(fresh.data())->adapter(), nullptr);
}

TEST(Registrations, KeptOutcomeDefaults) {
  const HSharedPtr record(CHIntent::createObject("CQueuedItemOutcome", false));
  expectExactly(record, {{"itemuri", QString("")},
                         {"filename", QString("")},
                         {"state", QString("")},
                         {"resultlog", QString("")},
                         {"messageid", QString("")},
                         {"itemresult", qlonglong(0)},
                         {"rebootrequired", false},
                         {"failed", false},
                         {"keptat", QString("")},
                         {"h_id", qlonglong(-1)},
                         {"attachable_id", qlonglong(-1)},
                         {"attachable_type", QString("")},
                         {"created_at", QString("")},
                         {"update_at", QString("")}});
  EXPECT_TRUE(CHIntent::isStoredClass("CQueuedItemOutcome"));
  EXPECT_TRUE(dynamic_cast<CQueuedItemOutcome*>(HSharedPtr(record->clone()).data()));
}

TEST(Registrations, DatabaseStartGivesTheControllerDetailsAndKeptOutcomeTables) {
  quilltest::TestHostRoot root;
  ASSERT_EQ(CGlobal::startDatabase(), 0);
  const std::string file = root.path("/opt/quill/vital/quill.pdb");
  const std::string command = "sqlite3 -batch '" + file + "' 'SELECT name FROM sqlite_master ORDER BY name;'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  EXPECT_EQ(out,
            "CQUILLMiraDetails\n"
            "CQUILLMiraDetails_index_ONE\n"
            "CQUILLMiraDetails_index_THREE\n"
            "CQUILLMiraDetails_index_TWO\n"
            "CQUILLMiraDetails_polymorphic\n"
            "CQueuedItemOutcome\n"
            "CQueuedItemOutcome_index_ONE\n"
            "CQueuedItemOutcome_index_THREE\n"
            "CQueuedItemOutcome_index_TWO\n"
            "CQueuedItemOutcome_polymorphic\n"
            "sqlite_sequence\n");
}

}  // namespace
