// CAttributeTable: blocks of entries that never move, an index of hashes for large tables.
#include "attributetable.h"

#include <new>
#include <utility>
#include <vector>

// Header and entries share one allocation. The alignment makes sizeof(Block) a multiple of the
// entry's alignment, so `this + 1` is a properly aligned first entry. `used` counts constructed
// entries, removed ones included.
struct alignas(CAttributeTable::Entry) CAttributeTable::Block {
  Block* next;
  int capacity;
  int used;
  Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
};

namespace {

// A table first gets room for this many entries; each further block doubles the room.
const int kFirstBlock = 8;

// The names one thread has met: open addressing by the tables' own hash, at most half
// full. Bounded, so that names from outside (JSON members) cannot make it grow for ever.
class NamePool {
 public:
  static const int kMostNames = 4096;
  static const int kLongestName = 64;

  // Gives back the pooled string when an equal one is known, so equal names share one buffer.
  // Empty or overlong texts come back as passed, and so do new names once the pool is full, though
  // lookups go on working.
  QString find(const QString& text, uint hash) {
    if (text.isEmpty() || text.size() > kLongestName) return text;
    if (m_slots.empty()) m_slots.resize(256);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; !m_slots[i].text.isNull(); i = (i + 1) & mask) {
      const Slot& slot = m_slots[i];
      if (slot.hash == hash && CAttributeTable::sameCharacters(slot.text, text)) return slot.text;
    }
    if (m_count >= kMostNames) return text;
    m_slots[i] = Slot{hash, text};
    // With 256 slots the 129th name triggers growth to 512. At the limit of 4096 names the pool
    // has 8192 slots, exactly half full, so probing still ends at a free slot.
    if (++m_count * 2 > int(m_slots.size())) grow();
    return text;
  }

 private:
  struct Slot {
    uint hash = 0;
    QString text;
  };
  void grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (Slot& slot : old) {
      if (slot.text.isNull()) continue;
      // Slots must be placed anew because the mask has changed. The names are already distinct, so
      // no comparison is needed.
      size_t i = slot.hash & mask;
      while (!m_slots[i].text.isNull()) i = (i + 1) & mask;
      m_slots[i] = std::move(slot);
    }
  }
  std::vector<Slot> m_slots;
  int m_count = 0;
};

}  // namespace

// Only pointers and counters change hands. Entries keep their addresses, so a pointer into one
// table afterwards leads into the other.
void CAttributeTable::swap(CAttributeTable& other) noexcept {
  std::swap(m_first, other.m_first);
  std::swap(m_last, other.m_last);
  std::swap(m_size, other.m_size);
  std::swap(m_removed, other.m_removed);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_index, other.m_index);
  std::swap(m_indexCapacity, other.m_indexCapacity);
  std::swap(m_indexUsed, other.m_indexUsed);
}

void CAttributeTable::reserve(int n) {
  // Works only before the first block exists; later calls do nothing.
  if (m_first || n <= 0) return;
  newBlock(n);
}

void CAttributeTable::newBlock(int capacity) {
  // Raw memory: add() constructs each entry in place when it is first needed.
  void* memory = ::operator new(sizeof(Block) + size_t(capacity) * sizeof(Entry));
  Block* block = static_cast<Block*>(memory);
  block->next = nullptr;
  block->capacity = capacity;
  block->used = 0;
  if (m_last)
    m_last->next = block;
  else
    m_first = block;
  m_last = block;
  m_capacity += capacity;
}

QString CAttributeTable::interned(const QString& text, uint hash) {
  thread_local NamePool pool;
  return pool.find(text, hash);
}

QString CAttributeTable::interned(const char* text) {
  if (!text) return QString();
  struct Seen {
    const char* address = nullptr;
    QString name;
  };
  thread_local Seen seen[256];
  // Each address has one place, and a later address with the same place overwrites it: 0x1008 and
  // 0x1808 both give 1.
  Seen& slot = seen[(reinterpret_cast<quintptr>(text) >> 3) & 255];
  if (slot.address == text) {
    // The same address may hold another text by now (a buffer): compared before use.
    const QChar* units = slot.name.constData();
    const int n = slot.name.size();
    int i = 0;
    while (i < n && text[i] != '\0' && units[i].unicode() == uchar(text[i])) ++i;
    // Both texts must end together, otherwise a stored "Name" would match a buffer that now holds
    // "Names".
    if (i == n && text[i] == '\0') return slot.name;
  }
  const QString name = interned(QString::fromUtf8(text));
  bool ascii = true;
  for (const char* c = text; ascii && *c; ++c) ascii = uchar(*c) < 0x80;
  // Only ASCII texts, whose characters compare one to one, are remembered.
  if (ascii) {
    slot.address = text;
    slot.name = name;
  }
  return name;
}

// Reading an absent key also adds it, with an invalid QVariant as its value.
QVariant& CAttributeTable::operator[](const QString& key) {
  const uint hash = hashOf(key);
  Entry* e = lookup(key, hash);
  if (!e) e = add(key, hash, true, QVariant());
  return e->value;
}

// A present value is left alone. `where` is set in both cases and points into the table itself.
bool CAttributeTable::insertIfAbsent(const QString& key, const QVariant& value, QVariant*& where) {
  const uint hash = hashOf(key);
  if (Entry* e = lookup(key, hash)) {
    where = &e->value;
    return false;
  }
  where = &add(key, hash, true, value)->value;
  return true;
}

// No lookup is made, so the caller must know that the key is absent; a duplicate would become a
// second entry.
void CAttributeTable::insertNew(const QString& key, const QVariant& value) {
  // The key comes from another table, so it is already the pool's if it can be.
  add(key, hashOf(key), false, value);
}

// The entry stays constructed and counted in its block's `used`; only its contents are cleared, so
// that add() can take the place again.
void CAttributeTable::erase(const_iterator it) {
  Entry* e = it.m_entry;
  if (!e) return;
  // The index may still lead here: a null key matches no lookup.
  e->key = QString();
  e->value = QVariant();
  e->hash = 0;
  --m_size;
  ++m_removed;
}

QStringList CAttributeTable::keys() const {
  QStringList names;
  names.reserve(m_size);
  for (auto it = constBegin(); it != constEnd(); ++it) names.append(it.key());
  return names;
}

// `place` is the caller's hint, a position in the first block. It is checked against the key
// before use, so an outdated hint costs only a normal lookup. It becomes -1 when the key is absent
// or sits in a later block.
QVariant* CAttributeTable::valueOf(const QString& key, uint hash, int& place) const {
  if (m_first && place >= 0 && place < m_first->used) {
    Entry& e = m_first->entries()[place];
    if (same(e, key, hash)) return &e.value;
  }
  Entry* e = lookup(key, hash);
  place = e && m_first && e >= m_first->entries() && e < m_first->entries() + m_first->used
              ? int(e - m_first->entries())
              : -1;
  return e ? &e->value : nullptr;
}

CAttributeTable::Entry* CAttributeTable::lookup(const QString& key, uint hash) const {
  if (m_size == 0) return nullptr;
  if (m_index) {
    const uint mask = uint(m_indexCapacity - 1);
    for (uint i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = m_index[i];
      // An empty slot ends the probe. Erased entries keep their slots, so they don't cut off names
      // placed behind them.
      if (!slot.entry) return nullptr;
      if (slot.hash == hash && same(*slot.entry, key, hash)) return slot.entry;
    }
  }
  for (Block* b = m_first; b; b = b->next) {
    Entry* e = b->entries();
    for (int i = 0; i < b->used; ++i) {
      if (same(e[i], key, hash)) return &e[i];
    }
  }
  return nullptr;
}

CAttributeTable::Entry* CAttributeTable::add(const QString& key, uint hash, bool intern,
                                             const QVariant& value) {
  Entry* e = nullptr;
  if (m_removed > 0) {
    // A removed entry's place first, so that adding and removing never grows the table.
    for (Block* b = m_first; b && !e; b = b->next) {
      // Reuse affects block order: after A, B, C, erasing A and adding D gives D, B, C.
      for (int i = 0; i < b->used; ++i) {
        if (b->entries()[i].key.isNull()) {
          e = &b->entries()[i];
          break;
        }
      }
    }
    e->key = intern ? interned(key, hash) : key;
    e->value = value;
    e->hash = hash;
    --m_removed;
  } else {
    if (!m_last || m_last->used == m_last->capacity)
      newBlock(m_capacity < kFirstBlock ? kFirstBlock : m_capacity);
    e = new (m_last->entries() + m_last->used) Entry{intern ? interned(key, hash) : key, value, hash};
    // Counted only after construction, because release() destroys exactly `used` entries.
    ++m_last->used;
  }
  ++m_size;
  // Once built, the index is kept up to date even if the table shrinks below the threshold again,
  // until release() drops it.
  if (m_index)
    indexEntry(e);
  else if (m_size > kIndexFrom)
    rebuildIndex();
  return e;
}

void CAttributeTable::indexEntry(Entry* entry) {
  // At most half full, so that a probe soon meets an empty slot.
  if ((m_indexUsed + 1) * 2 > m_indexCapacity) {
    // The entry is already in its block, so the rebuild picks it up too. Slots left over from
    // erased entries count as used, so a rebuild may keep the same capacity and just drop them.
    rebuildIndex();
    return;
  }
  placeInIndex(entry);
}

// The caller must have ensured a free slot, or the probe would not end.
void CAttributeTable::placeInIndex(Entry* entry) {
  const uint mask = uint(m_indexCapacity - 1);
  uint i = entry->hash & mask;
  while (m_index[i].entry) i = (i + 1) & mask;
  m_index[i] = Slot{entry->hash, entry};
  ++m_indexUsed;
}

void CAttributeTable::rebuildIndex() {
  // The capacity stays a power of two, as the masks require. 15 entries need 32 slots; 16 need 34
  // and so get 64.
  int capacity = 32;
  while (capacity < m_size * 2 + 2) capacity *= 2;
  delete[] m_index;
  m_index = new Slot[size_t(capacity)]();
  m_indexCapacity = capacity;
  m_indexUsed = 0;
  for (Block* b = m_first; b; b = b->next) {
    for (int k = 0; k < b->used; ++k) {
      if (!b->entries()[k].key.isNull()) placeInIndex(&b->entries()[k]);
    }
  }
}

void CAttributeTable::release() {
  Block* b = m_first;
  m_first = m_last = nullptr;
  m_size = m_removed = m_capacity = 0;
  while (b) {
    Block* next = b->next;
    // Removed entries are still constructed objects and are destroyed like the others.
    for (int i = 0; i < b->used; ++i) b->entries()[i].~Entry();
    ::operator delete(b);
    b = next;
  }
  delete[] m_index;
  m_index = nullptr;
  m_indexCapacity = m_indexUsed = 0;
}

// Turns an entry into the block and index from which settle() can go on. A null entry gives a null
// block and index 0, the same as settle()'s end state.
void CAttributeTable::locate(Entry* entry, void*& block, int& index) const {
  block = nullptr;
  index = 0;
  if (!entry) return;
  for (Block* b = m_first; b; b = b->next) {
    if (entry >= b->entries() && entry < b->entries() + b->used) {
      block = b;
      index = int(entry - b->entries());
      return;
    }
  }
}

// Moves to the first live entry at or after the given place. A live entry at that place is itself
// the result, so stepping on requires raising `index` first. The index returns to 0 only for later
// blocks.
void CAttributeTable::settle(void*& block, int& index, Entry*& entry) {
  for (Block* b = static_cast<Block*>(block); b; b = b->next, index = 0) {
    for (; index < b->used; ++index) {
      Entry* e = &b->entries()[index];
      if (!e->key.isNull()) {
        block = b;
        entry = e;
        return;
      }
    }
  }
  block = nullptr;
  index = 0;
  entry = nullptr;
}
