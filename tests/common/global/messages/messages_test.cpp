// Message codes: registry keys and MessageId texts.
#include <gtest/gtest.h>

#include "global.h"
#include "messagename.h"

namespace {

TEST(MessageId, KeysAndIds) {
  struct Case {
    const char* name;
    qint32 code;
    const char* key;
  };
  const Case cases[] = {
      {"success", 33, "Success"},
      {"lowest listed", 7, "ComponentFailedToDeploy"},
      {"highest listed", 123, "ComponentUptoDate"},
      {"two generations of one failure", 98, "ORRERYExecutionError"},
      {"first generation", 45, "TARNORRERYExecutionError"},
      {"between two listed codes", 109, ""},
      {"below the table", 6, ""},
      {"above the table", 124, ""},
      {"zero", 0, ""},
      {"negative", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QString::fromLatin1(c.key), messageName(c.code));
    QString id = QStringLiteral("previous content");
    EXPECT_EQ(0, CGlobal::buildMessageId(c.code, id));
    EXPECT_EQ(QStringLiteral("quill.2.5.6.") + QString::fromLatin1(c.key), id);
  }
}

TEST(MessageId, SeventyTwoCodesHaveKeys) {
  int withKey = 0;
  for (qint32 code = -10; code < 200; ++code) {
    if (!messageName(code).isEmpty()) {
      ++withKey;
      EXPECT_GE(code, 7);
      EXPECT_LE(code, 123);
    }
  }
  EXPECT_EQ(72, withKey);
}

}  // namespace
