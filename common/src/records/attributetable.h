// CAttributeTable: a record's attribute table, attribute name to value. Every stored
// record, REST resource and command is one of these, so it is built for many small
// tables made and dropped in bulk: the entries sit in a few blocks (not a node each),
// small tables are searched by a hash kept beside each entry, large ones through an
// index. Entries never move, so a value's address stays put until its attribute is
// removed. The order of iteration is not part of the contract.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstring>
#include <type_traits>

class CAttributeTable {
 public:
  struct Entry {
    QString key;  // null for a removed entry, whose place a later attribute may take
    QVariant value;
    uint hash = 0;
  };

  template <bool Const>
  class Iterator {
   public:
    typedef typename std::conditional<Const, const QVariant, QVariant>::type Value;
    Iterator() = default;
    const QString& key() const { return m_entry->key; }
    // The key's hash, as hashOf gives it.
    uint hash() const { return m_entry->hash; }
    Value& value() const { return m_entry->value; }
    Value& operator*() const { return m_entry->value; }
    Value* operator->() const { return &m_entry->value; }
    Iterator& operator++() {
      ++m_index;
      settle();
      return *this;
    }
    bool operator==(const Iterator& other) const { return m_entry == other.m_entry; }
    bool operator!=(const Iterator& other) const { return m_entry != other.m_entry; }
    // A mutable iterator converts to a constant one, as with Qt's containers.
    template <bool Other, typename = typename std::enable_if<Const && !Other>::type>
    Iterator(const Iterator<Other>& other)  // NOLINT(google-explicit-constructor)
        : m_block(other.m_block), m_index(other.m_index), m_entry(other.m_entry) {}

   private:
    friend class CAttributeTable;
    friend class Iterator<!Const>;
    Iterator(void* block, int index, Entry* entry) : m_block(block), m_index(index), m_entry(entry) {}
    // Moves to the first live entry at or after the position (end: a null entry).
    void settle() { CAttributeTable::settle(m_block, m_index, m_entry); }
    void* m_block = nullptr;
    int m_index = 0;
    Entry* m_entry = nullptr;
  };
  typedef Iterator<false> iterator;
  typedef Iterator<true> const_iterator;

  CAttributeTable() = default;
  ~CAttributeTable() { release(); }
  CAttributeTable(CAttributeTable&& other) noexcept { swap(other); }
  CAttributeTable& operator=(CAttributeTable&& other) noexcept {
    swap(other);
    return *this;
  }
  CAttributeTable(const CAttributeTable&) = delete;
  CAttributeTable& operator=(const CAttributeTable&) = delete;

  void swap(CAttributeTable& other) noexcept;
  int size() const { return m_size; }
  bool isEmpty() const { return m_size == 0; }
  // Room for n entries in one block, when nothing is stored yet.
  void reserve(int n);
  void clear() { release(); }

  iterator begin() { return first<false>(); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return first<true>(); }
  const_iterator end() const { return const_iterator(); }
  const_iterator constBegin() const { return first<true>(); }
  const_iterator constEnd() const { return const_iterator(); }

  iterator find(const QString& key) { return at<false>(lookup(key, hashOf(key))); }
  const_iterator find(const QString& key) const { return at<true>(lookup(key, hashOf(key))); }
  const_iterator constFind(const QString& key) const { return find(key); }
  // The value of the key, or null: the lookup of the getters and setters.
  QVariant* valueOf(const QString& key) const { return valueOf(key, hashOf(key)); }
  // The same with the key's hash worked out once by a caller that looks it up often.
  QVariant* valueOf(const QString& key, uint hash) const {
    Entry* e = lookup(key, hash);
    return e ? &e->value : nullptr;
  }
  // The same, trying first the place the key had in a table built alike (place: from an
  // earlier call, -1 at first; set to where the key is found), as records of one class
  // hold their names in the same order: no search while the places agree.
  QVariant* valueOf(const QString& key, uint hash, int& place) const;
  static uint hashOf(const QString& key) {
    // FNV-1a over the UTF-16 units: inline and cheap for the short names attributes have.
    uint h = 2166136261u;
    const ushort* u = reinterpret_cast<const ushort*>(key.constData());
    for (int i = 0, n = key.size(); i < n; ++i) h = (h ^ u[i]) * 16777619u;
    return h;
  }
  // The value of the key, a null one made for it when it is not there.
  QVariant& operator[](const QString& key);
  void insert(const QString& key, const QVariant& value) { (*this)[key] = value; }
  // With one search: the key's value when it is there (nothing changed, false), else the
  // key added with the value (true).
  bool insertIfAbsent(const QString& key, const QVariant& value, QVariant*& where);
  // For a key known not to be in the table (copying another table): no search.
  void insertNew(const QString& key, const QVariant& value);
  // The same with the key's hash as the other table holds it.
  void insertNew(const QString& key, uint hash, const QVariant& value) { add(key, hash, false, value); }
  // The entry goes; its value is destroyed here (take it out first when its release may
  // look at the owner).
  void erase(const_iterator it);
  QStringList keys() const;

  // The one copy of a name this thread keeps for all tables (attribute and class names
  // repeat across every record of a class), or the text itself once the pool is full or
  // for a long text.
  static QString interned(const QString& text) { return interned(text, hashOf(text)); }
  // The same for a C string read as UTF-8, as QString's own constructor reads it; the
  // strings met at each address are remembered (and checked), so a literal passed again
  // and again is converted once.
  static QString interned(const char* text);

  // Two texts of the same length with the same characters.
  static bool sameCharacters(const QString& a, const QString& b) {
    // Names from the pool are one string: no need to compare their characters.
    return a.size() == b.size() &&
           (a.constData() == b.constData() ||
            std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
  }

 private:
  static QString interned(const QString& text, uint hash);
  struct Block;
  struct Slot {
    uint hash;
    Entry* entry;
  };
  // Small tables are scanned; from this size on the index answers.
  static const int kIndexFrom = 16;

  static bool same(const Entry& e, const QString& key, uint hash) {
    return e.hash == hash && !e.key.isNull() && sameCharacters(e.key, key);
  }
  Entry* lookup(const QString& key, uint hash) const;
  Entry* add(const QString& key, uint hash, bool intern, const QVariant& value);
  void newBlock(int capacity);
  void indexEntry(Entry* entry);
  void rebuildIndex();
  // Puts the entry into the first free slot from its hash on.
  void placeInIndex(Entry* entry);
  void release();
  template <bool Const>
  Iterator<Const> at(Entry* entry) const {
    void* block = nullptr;
    int index = 0;
    locate(entry, block, index);
    return Iterator<Const>(block, index, entry);
  }
  void locate(Entry* entry, void*& block, int& index) const;
  template <bool Const>
  Iterator<Const> first() const {
    Iterator<Const> it(m_first, 0, nullptr);
    it.settle();
    return it;
  }
  static void settle(void*& block, int& index, Entry*& entry);

  Block* m_first = nullptr;
  Block* m_last = nullptr;
  int m_size = 0;      // live entries
  int m_removed = 0;   // removed entries whose places are free
  int m_capacity = 0;  // entries the blocks have room for
  Slot* m_index = nullptr;
  int m_indexCapacity = 0;  // a power of two, or 0 without an index
  int m_indexUsed = 0;      // slots taken, stale ones of reused places included
};
