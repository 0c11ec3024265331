// The virtual NIC lookup over SMBIOS images built here: which host interface records
// count, what they announce, and whether the announced address answers.
#include "redfish/vnic.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "smbios/smbiostable.h"
#include "support/status.h"
#include "testhostroot.h"

namespace {

using tarnsrv::SmbiosTable;

std::string Structure(uint8_t type, uint16_t handle, const std::string& formatted) {
  std::string s;
  s += static_cast<char>(type);
  s += static_cast<char>(4 + formatted.size());
  s += static_cast<char>(handle & 0xff);
  s += static_cast<char>(handle >> 8);
  s += formatted;
  s += std::string(2, '\0');
  return s;
}

struct Protocol {
  uint8_t type = 4;
  uint8_t serviceFormat = 1;
  std::string serviceAddress = std::string("\x7f\x00\x00\x01", 4);
  uint8_t hostFormat = 1;
  std::string hostAddress = std::string("\xa9\xfe\x00\x02", 4);
  int port = 443;
  std::string hostName = "mira";
  size_t dataLength = 91 + 4;
};

std::string ProtocolRecord(const Protocol& p) {
  std::string data(p.dataLength, '\0');
  auto put = [&](size_t at, const std::string& bytes) {
    for (size_t i = 0; i < bytes.size() && at + i < data.size(); ++i) data[at + i] = bytes[i];
  };
  put(17, std::string(1, static_cast<char>(p.hostFormat)));
  put(18, p.hostAddress);
  put(51, std::string(1, static_cast<char>(p.serviceFormat)));
  put(52, p.serviceAddress);
  put(84, std::string{static_cast<char>(p.port & 0xff), static_cast<char>(p.port >> 8)});
  put(90, std::string(1, static_cast<char>(p.hostName.size())));
  put(91, p.hostName);
  return std::string{static_cast<char>(p.type), static_cast<char>(data.size())} + data;
}

// Interface type, interface data (device type first) and the protocol records.
std::string HostInterface(uint8_t interfaceType, const std::string& interfaceData,
                          const std::vector<std::string>& protocols) {
  std::string formatted;
  formatted += static_cast<char>(interfaceType);
  formatted += static_cast<char>(interfaceData.size());
  formatted += interfaceData;
  formatted += static_cast<char>(protocols.size());
  for (const std::string& p : protocols) formatted += p;
  return Structure(42, 0x42, formatted);
}

const std::string kUsbDevice = std::string("\x02", 1) + std::string(8, '\x11');

class VnicTest : public ::testing::Test {
 protected:
  void Load(const std::string& table) {
    std::string ep = "_SM_";
    ep.resize(31, '\0');
    root.writeFile(SmbiosTable::kImagePath.fixed(), ep + table + Structure(127, 0xffff, ""));
    table_.reset(new SmbiosTable(true));
    Mira::VNIC::UseTable(table_.get());
  }
  void TearDown() override { Mira::VNIC::UseTable(nullptr); }

  quilltest::TestHostRoot root;
  std::unique_ptr<SmbiosTable> table_;
};

TEST_F(VnicTest, WhichRecordsCount) {
  Protocol ipv6;
  ipv6.serviceFormat = 2;
  Protocol shortData;
  shortData.dataLength = 91;
  Protocol other;
  other.type = 2;
  struct Case {
    const char* name;
    std::string table;
    bool exists;
  };
  const Case cases[] = {
      {"no type 42", Structure(1, 1, std::string(20, '\0')), false},
      {"usable", HostInterface(64, kUsbDevice, {ProtocolRecord(Protocol())}), true},
      {"second protocol usable",
       HostInterface(64, kUsbDevice, {ProtocolRecord(other), ProtocolRecord(Protocol())}), true},
      {"not a network interface", HostInterface(65, kUsbDevice, {ProtocolRecord(Protocol())}), false},
      {"interface data of 7 bytes",
       HostInterface(64, std::string("\x02", 1) + std::string(6, '\0'), {ProtocolRecord(Protocol())}), false},
      {"device type 3",
       HostInterface(64, std::string("\x03", 1) + std::string(8, '\0'), {ProtocolRecord(Protocol())}), false},
      {"IPv6 service only", HostInterface(64, kUsbDevice, {ProtocolRecord(ipv6)}), false},
      {"protocol data under 92 bytes", HostInterface(64, kUsbDevice, {ProtocolRecord(shortData)}), false},
      {"count beyond the record",
       Structure(42, 0x42, std::string("\x40\x09", 2) + kUsbDevice + std::string("\x03", 1)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.table);
    EXPECT_EQ(Mira::VNIC::Exists(), c.exists);
    EXPECT_EQ(Mira::VNIC::Check() == tarnsrv::STATUS_NOT_FOUND, !c.exists);
  }
}

TEST_F(VnicTest, WhatTheRecordAnnounces) {
  Protocol p;
  p.port = 8443;
  p.hostFormat = 2;
  p.hostAddress = std::string("\xfe\x80", 2) + std::string(13, '\0') + std::string("\x01", 1);
  Load(HostInterface(64, kUsbDevice, {ProtocolRecord(p)}));
  EXPECT_EQ(Mira::VNIC::GetPort(), 8443);
  EXPECT_STREQ(Mira::VNIC::GetAddress().c_str(), "127.0.0.1");
  EXPECT_STREQ(Mira::VNIC::GetHostAddress().c_str(), "fe80::1");
  EXPECT_STREQ(Mira::VNIC::GetHostName().c_str(), "mira");
  EXPECT_STREQ(Mira::VNIC::GetDescription().c_str(), "");

  Load(Structure(1, 1, std::string(20, '\0')));
  EXPECT_EQ(Mira::VNIC::GetPort(), 443);
  EXPECT_STREQ(Mira::VNIC::GetAddress().c_str(), "");
}

TEST_F(VnicTest, ReadyOnlyWhenTheAddressAnswers) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Protocol p;
  p.port = ntohs(address.sin_port);
  Load(HostInterface(64, kUsbDevice, {ProtocolRecord(p)}));
  EXPECT_TRUE(Mira::VNIC::ReadyToUse(false));
  EXPECT_EQ(Mira::VNIC::Check(), 0);
  ::close(listener);
  // The answer is kept until a forced test.
  EXPECT_TRUE(Mira::VNIC::ReadyToUse(false));
  EXPECT_FALSE(Mira::VNIC::ReadyToUse(true));
  EXPECT_EQ(Mira::VNIC::Check(), tarnsrv::STATUS_NOT_SUPPORTED);
}

}  // namespace
