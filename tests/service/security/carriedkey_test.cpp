// The maker keys' import with a carried key file that holds another key under a maker
// key's name: a binary of its own, whose resource store carries that file in front of
// the product's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <string>

#include "carriedfiles.h"
#include "constants/packagetoolconstants.h"
#include "fakehost.h"
#include "fakeupdatehost.h"
#include "logcapture.h"
#include "mirastate.h"
#include "securityutilitylinux.h"
#include "testhostroot.h"

// The first store registered that holds a name answers for it: the product's store goes
// behind this binary's. (Outside any namespace: the macros declare global functions.)
static void PutTheSwappedKeyFirst() {
  Q_CLEANUP_RESOURCE(trust);
  Q_INIT_RESOURCE(carriedkey);
  Q_INIT_RESOURCE(trust);
}

namespace {

using quilltest::FakeUpdateHost;

class CarriedKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MakerKeys().size(), 4) << "a test build knows four maker keys";
    PutTheSwappedKeyFirst();
    // The second maker key's file holds the administrator's test key instead.
    ASSERT_EQ(MakerKeys().at(1).fileName(), QStringLiteral("EA59EE17.pub"));
    QFile carried(CCarriedFiles::path(MakerKeys().at(1).fileName()));
    ASSERT_TRUE(carried.open(QIODevice::ReadOnly));
    ASSERT_EQ(carried.readAll().toStdString(),
              FakeUpdateHost::publicKeyFile(FakeUpdateHost::TestKey::kArmoured));
  }

  quilltest::TestHostRoot root_;
  quilltest::FakeHost host_{root_};
  FakeUpdateHost fakeUpdate_{host_};
  quilltest::LogCapture log_;
  CSecurityUtilityLinux utility_;
};

// None of the missing keys goes in, the genuine ones neither: the import is all or none.
TEST_F(CarriedKey, AnotherKeyUnderAMakerKeysNameIsNeverImported) {
  EXPECT_EQ(utility_.importKnownKeys(), 1);
  for (const quilltest::FakeHost::Call& c : host_.callsOf("rpm"))
    EXPECT_FALSE(c.size() >= 2 && c[1] == "--import") << "imported";
  EXPECT_TRUE(log_.contains(
      QStringLiteral("holds the key %1, not the maker key %2; no key is imported.")
          .arg(QString::fromStdString(FakeUpdateHost::longIdOf(FakeUpdateHost::TestKey::kArmoured)),
               MakerKeys().at(1).longId)));
  EXPECT_EQ(root_.readFile("/opt/quill/.GPGimportkeyids"), "");
  // the copies are gone
  EXPECT_TRUE(QDir(QString::fromStdString(root_.path("/opt/quill/tmp")))
                  .entryList({QStringLiteral("*.pub")}, QDir::Files)
                  .isEmpty());
}

}  // namespace
