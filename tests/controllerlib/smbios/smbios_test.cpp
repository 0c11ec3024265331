// The SMBIOS reader over images that the tests build: sizes, walks, strings, lookups
// and the TPM flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "smbios/smbiosaccessors.h"
#include "smbios/smbiostable.h"
#include "testhostroot.h"

namespace {

using tarnsrv::SmbiosStructure;
using tarnsrv::SmbiosTable;

// One structure: type, handle, the formatted bytes after the 4-byte header, strings.
std::string Structure(uint8_t type, uint16_t handle, const std::string& formatted,
                      const std::vector<std::string>& strings = {}) {
  std::string s;
  s += static_cast<char>(type);
  s += static_cast<char>(4 + formatted.size());
  s += static_cast<char>(handle & 0xff);
  s += static_cast<char>(handle >> 8);
  s += formatted;
  for (const std::string& str : strings) s += str + '\0';
  if (strings.empty()) s += '\0';
  s += '\0';
  return s;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string EntryPoint() {
  std::string ep = "_SM_";
  ep.resize(31, '\0');
  return ep;
}

class SmbiosTest : public ::testing::Test {
 protected:
  quilltest::TestHostRoot root;
  void image(const std::string& table) const {
    root.writeFile(SmbiosTable::kImagePath.fixed(), EntryPoint() + table);
  }
  void rawImage(const std::string& bytes) const { root.writeFile(SmbiosTable::kImagePath.fixed(), bytes); }
};

TEST_F(SmbiosTest, ImageSizes) {
  struct Case {
    const char* name;
    size_t size;  // the whole file
    bool loads;
    int tableLength;
  };
  const Case cases[] = {
      {"entry point only (31 bytes)", 31, false, 0},
      {"one table byte (32 bytes)", 32, false, 1},
      {"65,536 bytes", 65536, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawImage(std::string(c.size, '\0'));
    SmbiosTable table;
    EXPECT_EQ(c.loads, table.Load());
    EXPECT_EQ(c.tableLength, table.TableLength());
    EXPECT_EQ(0u, table.StructureCount());
    EXPECT_EQ(nullptr, table.Find(1, 0));
  }
  // The largest image that is read.
  std::string big = Structure(1, 1, std::string(20, '\0'), {"Maker"});
  big += Structure(126, 2, std::string(65535 - 31 - big.size() - 4 - 2, '\0'));
  image(big);
  SmbiosTable table;
  EXPECT_TRUE(table.Load());
  EXPECT_EQ(65535 - 31, table.TableLength());
  EXPECT_EQ(2u, table.StructureCount());
}

TEST_F(SmbiosTest, MissingImage) {
  SmbiosTable table;
  EXPECT_FALSE(table.Load());
  EXPECT_FALSE(tarnsrv::IsTpmPresent(table));
  EXPECT_EQ(nullptr, table.Find(42, 0)) << "no host interface for the network transport";
  EXPECT_EQ(0u, table.Count(42));
  EXPECT_STREQ("", tarnsrv::SystemProductName(table));
}

TEST_F(SmbiosTest, TpmFlag) {
  struct Case {
    const char* name;
    std::string table;
    bool present;
    bool enabledOrPresent;
  };
  const Case cases[] = {
      {"bit 0 set", Structure(224, 5, Bytes({0x01, 0x00, 0x03})), true, true},
      {"bit 1 only", Structure(224, 5, Bytes({0x02, 0x00, 0x03})), false, true},
      {"no byte 4", Structure(224, 5, ""), false, false},
      {"no type 224", Structure(1, 1, std::string(20, '\0')), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image(c.table + Structure(127, 0xffff, ""));
    SmbiosTable table;
    EXPECT_EQ(c.present, tarnsrv::IsTpmPresent(table));
    EXPECT_EQ(c.enabledOrPresent, tarnsrv::IsTpmEnabledOrPresent(table));
  }
}

TEST_F(SmbiosTest, WalkFindAndStrings) {
  const std::string table =
      Structure(42, 0x10, Bytes({0x40, 0x01}), {"first-nic"}) +
      Structure(1, 0x20, Bytes({1, 2, 0, 0}) + std::string(17, '\0'), {"Tarn", "Wave10 X"}) +
      Structure(42, 0x30, Bytes({0x40, 0x02}), {"second-nic", "more"}) + Structure(127, 0xffff, "");
  image(table);
  SmbiosTable table1;
  ASSERT_TRUE(table1.Load());
  EXPECT_EQ(4u, table1.StructureCount());
  EXPECT_EQ(2u, table1.Count(42));

  SmbiosStructure second = table1.Find(42, 1);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(0x30, second[2]) << "the second of the type, past the type-1 structure";
  EXPECT_EQ(nullptr, table1.Find(42, 2));
  EXPECT_EQ(table1.Find(1, 0), table1.FindByHandle(0x20));
  EXPECT_EQ(nullptr, table1.FindByHandle(0x99));
  EXPECT_EQ(nullptr, table1.FirstOfType(256));

  struct Case {
    unsigned number;
    const char* text;
  };
  const Case strings[] = {{0, ""}, {1, "second-nic"}, {2, "more"}, {3, ""}, {200, ""}};
  for (const Case& c : strings) {
    SCOPED_TRACE(c.number);
    EXPECT_STREQ(c.text, table1.GetString(second, c.number));
  }
  EXPECT_STREQ("", table1.GetString(nullptr, 1));

  const tarnsrv::ByteBuffer list = table1.ListByType(42);
  ASSERT_EQ(2 * sizeof(SmbiosStructure), list.length);
  SmbiosStructure listed[2];
  std::memcpy(listed, list.data, sizeof listed);
  EXPECT_EQ(table1.Find(42, 0), listed[0]);
  EXPECT_EQ(second, listed[1]);

  EXPECT_STREQ("Tarn", tarnsrv::SystemManufacturer(table1));
  EXPECT_STREQ("Wave10 X", tarnsrv::SystemProductName(table1));
}

TEST_F(SmbiosTest, TruncatedAndOddTables) {
  struct Case {
    const char* name;
    std::string table;
    unsigned count;
  };
  const std::string good = Structure(1, 1, std::string(20, '\0'), {"Maker"});
  const Case cases[] = {
      {"string set never ends", good + Bytes({42, 6, 0, 0, 1, 2, 'a', 'b'}), 2},
      {"header cut short", good + Bytes({42, 6}), 1},
      {"formatted area longer than the table", good + Bytes({42, 200, 0, 0, 0, 0}), 1},
      {"length below the header", Bytes({1, 2, 0, 0, 0, 0}), 0},
      {"only zeros", std::string(64, '\0'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image(c.table);
    SmbiosTable table;
    table.Load();
    EXPECT_EQ(c.count, table.StructureCount());
    // A string that never ends inside the table is no string.
    SmbiosStructure s = table.Find(42, 0);
    if (s) {
      EXPECT_STREQ("", table.GetString(s, 1));
    }
    if (c.count < 2) {
      EXPECT_EQ(nullptr, s);
    }
  }
}

TEST_F(SmbiosTest, OemRecordsAndEntries) {
  const std::string table =
      Structure(216, 1, Bytes({8, 0, 1, 0, 0, 0, 0x12, 0x34, 0}), {"kind8"}) +
      Structure(216, 2, Bytes({1, 0, 0, 1}), {"v1.23 build"}) +
      Structure(216, 3, Bytes({8, 0, 2, 0, 0, 0, 0, 0, 0}), {"kind8b", "x"}) +
      Structure(229, 4, Bytes({0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) +
      Structure(127, 0xffff, "");
  image(table);
  SmbiosTable t;
  EXPECT_EQ(2u, t.CountOemRecords(8));
  EXPECT_EQ(2u * sizeof(SmbiosStructure), t.ListOemRecords(8).length);
  EXPECT_STREQ("kind8", tarnsrv::Oem216Kind8String(t, 0));
  EXPECT_STREQ("x", tarnsrv::Oem216Kind8String(t, 1));
  EXPECT_EQ(0x1234, tarnsrv::Oem216Kind8Number(t, 0));
  EXPECT_STREQ("1.23", tarnsrv::Oem216Kind1Version(t).c_str());
  EXPECT_EQ(nullptr, t.FindOemRecord(9, 0));
  EXPECT_STREQ("", tarnsrv::Oem216Kind9Text(t).c_str());

  const uint8_t* e = t.FindOemEntry(0x12345678);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0x78, e[0]);
  EXPECT_EQ(e + 16, t.FindOemEntry(0x01020304)) << "the byte-reversed form matches too";
  EXPECT_EQ(nullptr, t.FindOemEntry(0xdeadbeef));
  EXPECT_EQ(2u * sizeof(const uint8_t*), t.ListOemEntries().length);
}

TEST_F(SmbiosTest, LoadsOnceThenKeepsItsCopy) {
  SmbiosTable table;
  EXPECT_EQ(nullptr, table.Find(224, 0));
  image(Structure(224, 5, Bytes({0x01})) + Structure(127, 0xffff, ""));
  EXPECT_TRUE(tarnsrv::IsTpmPresent(table)) << "a failed load is tried again";
  image(Structure(224, 5, Bytes({0x00})) + Structure(127, 0xffff, ""));
  EXPECT_TRUE(tarnsrv::IsTpmPresent(table)) << "never refreshed once loaded";
}

}  // namespace
