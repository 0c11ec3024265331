// CReservedSnapshot: the reserved attributes of every record of a tree as they were
// before a save or a removal, so that a rolled-back transaction can put them back.
// Otherwise the in-memory ids would disagree with the rows: a rolled-back insert would
// become a write-back of rows that do not exist, a rolled-back removal a second insert.
#pragma once

#include <QVariant>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hintent.h"

class CReservedSnapshot {
 public:
  explicit CReservedSnapshot(CHIntent* root) { collect(root); }
  void restore() const {
    for (const Entry& e : m_entries) {
      for (int i = 0; i < kCount; ++i) {
        QVariant* current = e.record->findAttribute(name(i));
        if (current && e.present[i]) *current = e.values[i];
      }
    }
  }

 private:
  static const int kCount = 5;
  static const QString& name(int i) {
    static const QString names[kCount] = {QStringLiteral("h_id"), QStringLiteral("attachable_id"),
                                          QStringLiteral("attachable_type"), QStringLiteral("created_at"),
                                          QStringLiteral("update_at")};
    return names[i];
  }
  struct Entry {
    CHIntent* record;
    QVariant values[kCount];
    bool present[kCount];
  };
  void collect(CHIntent* record) {
    if (!record || !m_seen.insert(record).second) return;
    Entry e;
    e.record = record;
    for (int i = 0; i < kCount; ++i) {
      const QVariant* v = record->findAttribute(name(i));
      e.present[i] = v != nullptr;
      if (v) e.values[i] = *v;
    }
    m_entries.push_back(std::move(e));
    // The children are visited where they are held, not copied out.
    record->forEachChild([this](CHIntent* child) { collect(child); });
  }
  std::vector<Entry> m_entries;
  std::unordered_set<const CHIntent*> m_seen;
};
