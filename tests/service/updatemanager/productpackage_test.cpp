// The product's own package among the staged files: its path is taken under the staging
// directory's real path, so that what a caller checks and then uses or removes is one file.
#include "productpackage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>

#include "mirastate.h"

namespace {

const QString kPackage = QStringLiteral("quill-2.5.7-1.linux.x86_64.rpm");

QByteArray Content(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A staging directory reached through a link or given relative still names the real
// directory's package: a link repointed or a working directory changed afterwards (the
// component proof changes it) does not change the file the path names.
TEST(ProductPackage, PathIsUnderTheRealStagingDirectory) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString base = QFileInfo(top.path()).canonicalFilePath();
  for (const char* dir : {"real", "other", "elsewhere"}) {
    ASSERT_TRUE(QDir(base).mkdir(QLatin1String(dir)));
    quilltest::WriteWholeFile((base + "/" + dir + "/" + kPackage).toStdString(), dir);
  }
  const QString link = base + QStringLiteral("/link");
  ASSERT_TRUE(QFile::link(base + QStringLiteral("/real"), link));
  const QString workingDirectory = QDir::currentPath();
  struct Case {
    const char* name;
    QString staging;
  };
  const Case cases[] = {
      {"through a link", link},
      {"relative", QStringLiteral("real")},
      {"with a climbing part", base + QStringLiteral("/other/../real")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir::setCurrent(base));
    QString path;
    EXPECT_TRUE(CProductPackage::pathInStaging(c.staging, kPackage, path));
    EXPECT_EQ(path.toStdString(), (base + "/real/" + kPackage).toStdString());
    // The link and the working directory move on; the path still names the checked file.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/other"), link));
    ASSERT_TRUE(QDir::setCurrent(base + QStringLiteral("/elsewhere")));
    EXPECT_EQ(Content(path).toStdString(), "real");
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/real"), link));
  }
  QDir::setCurrent(workingDirectory);
}

}  // namespace
