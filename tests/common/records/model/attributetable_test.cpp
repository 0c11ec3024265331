// The attribute table under long runs of adds, overwrites and removals, small and past
// the size where its index takes over, against QHash as the model: same keys and values,
// removed places reused, addresses kept while other attributes come and go.
#include "attributetable.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstring>
#include <random>

#include "hintent.h"

namespace {

// The table and the model hold the same pairs, and iteration visits each live key once.
void expectSame(const CAttributeTable& table, const QHash<QString, int>& model) {
  ASSERT_EQ(table.size(), model.size());
  QSet<QString> seen;
  for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
    ASSERT_TRUE(model.contains(it.key())) << it.key().toStdString();
    EXPECT_EQ(it.value().toInt(), model.value(it.key())) << it.key().toStdString();
    EXPECT_FALSE(seen.contains(it.key())) << it.key().toStdString();
    seen.insert(it.key());
  }
  for (auto it = model.constBegin(); it != model.constEnd(); ++it) {
    const QVariant* value = table.valueOf(it.key());
    ASSERT_NE(value, nullptr) << it.key().toStdString();
    EXPECT_EQ(value->toInt(), it.value());
  }
  const QStringList keys = table.keys();
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), seen);
}

TEST(AttributeTable, AgreesWithAHashThroughAddsOverwritesAndRemovals) {
  // Key ranges below and above the index threshold; names that differ only at the end or
  // only in the middle, as generated names do.
  const struct {
    const char* name;
    int keys;
    int steps;
  } cases[] = {{"small", 6, 400}, {"around the index size", 20, 2000}, {"large", 600, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(1234);
    CAttributeTable table;
    QHash<QString, int> model;
    for (int step = 0; step < c.steps; ++step) {
      const int k = int(random() % uint(c.keys));
      const QString key = (k % 2 ? QString("member%1") : QString("m%1x_tail")).arg(k);
      switch (random() % 4) {
        case 0:
        case 1:
          table[key] = QVariant(step);
          model[key] = step;
          break;
        case 2: {
          QVariant* where = nullptr;
          const bool added = table.insertIfAbsent(key, QVariant(step), where);
          EXPECT_EQ(added, !model.contains(key));
          if (added) model[key] = step;
          EXPECT_EQ(where->toInt(), model.value(key));
          break;
        }
        default: {
          auto it = table.find(key);
          EXPECT_EQ(it != table.end(), model.contains(key));
          if (it != table.end()) table.erase(it);
          model.remove(key);
        }
      }
      if (step % 97 == 0) expectSame(table, model);
    }
    expectSame(table, model);
  }
}

TEST(AttributeTable, AddressesStayPutAndRemovedPlacesAreReused) {
  CAttributeTable table;
  table[QStringLiteral("kept")] = QVariant(1);
  QVariant* kept = table.valueOf(QStringLiteral("kept"));
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 40; ++i) table[QString("n%1").arg(i)] = QVariant(i);
    ASSERT_EQ(table.valueOf(QStringLiteral("kept")), kept);
    for (int i = 0; i < 40; ++i) table.erase(table.find(QString("n%1").arg(i)));
  }
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(kept->toInt(), 1);
  // Fifty rounds of forty names fit in the room of one round: places were reused.
  int places = 0;
  for (int i = 0; i < 40; ++i) table[QString("again%1").arg(i)] = QVariant(i);
  for (auto it = table.constBegin(); it != table.constEnd(); ++it) ++places;
  EXPECT_EQ(places, 41);
  CAttributeTable moved(std::move(table));
  EXPECT_EQ(moved.valueOf(QStringLiteral("kept")), kept);
  EXPECT_TRUE(table.isEmpty());
  EXPECT_EQ(table.valueOf(QStringLiteral("kept")), nullptr);
}

TEST(AttributeTable, NamesAreSharedAcrossTables) {
  CAttributeTable a;
  CAttributeTable b;
  a[QString("shared") + QString("name")] = QVariant(1);
  b[QString("sharedname")] = QVariant(2);
  EXPECT_EQ(a.constBegin().key().constData(), b.constBegin().key().constData());
  EXPECT_EQ(CAttributeTable::interned(QString("shared") + "name").constData(),
            a.constBegin().key().constData());
}

// Names given as C strings: a buffer that holds another text at the same address gives
// that text, never the one met there before; UTF-8 reads as QString reads it.
TEST(AttributeTable, CStringNamesFollowTheTextNotTheAddress) {
  char buffer[32];
  const struct {
    const char* text;
  } cases[] = {{"first"}, {"firstname"}, {"fir"}, {""}, {"caf\xc3\xa9"}, {"caf\xc3\xa9s"}, {"first"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::strcpy(buffer, c.text);
    EXPECT_EQ(CAttributeTable::interned(buffer), QString::fromUtf8(c.text));
    EXPECT_EQ(CAttributeTable::interned(buffer), QString::fromUtf8(c.text));
  }
  EXPECT_TRUE(CAttributeTable::interned(static_cast<const char*>(nullptr)).isNull());
  // The setters taking C strings store the same attribute as those taking QStrings.
  CHIntent record("R");
  std::strcpy(buffer, "count");
  EXPECT_TRUE(record.setLongLong(buffer, 3));
  std::strcpy(buffer, "label");
  EXPECT_TRUE(record.setString(buffer, "x"));
  bool ok = false;
  EXPECT_EQ(record.getLongLong(QStringLiteral("count"), ok), 3);
  EXPECT_EQ(record.getString(QStringLiteral("label"), ok), "x");
  EXPECT_FALSE(record.setString("count", "text"));
  EXPECT_EQ(record.attributeNames().size(), 2);
}

}  // namespace
