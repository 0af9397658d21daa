// Copying a clicked row into the working copy of the selected device, per layout.
#include <gtest/gtest.h>

#include "telvane/discovery/device_record.h"

using namespace telvane;

TEST(SelectedDevice, OldLayoutDerivesTheGatewayAndLeavesNewOnlyMembers) {
  SelectedDevice d;
  d.httpPortText = "untouched";
  std::vector<std::string> row = {"3",  "DVR", "Lobby", "192.168.7.23", "255.255.0.0", "00:11:22:33:44:55",
                                  "80", "554", "4"};
  fillSelectedDevice(d, SearchMode::Old, row, 2);
  EXPECT_EQ(d.ip, 0xC0A80717u);
  // The old address is the clicked address, so a later change command can name the device by where
  // it was.
  EXPECT_EQ(d.oldIp, d.ip);
  EXPECT_EQ(d.netmask, 0xFFFF0000u);
  EXPECT_EQ(d.gateway, 0xC0A80701u);
  EXPECT_EQ(d.httpPortText, "untouched");
  EXPECT_EQ(d.selectedRow, 2);
}

// The fourteen columns map one to one onto the members. The second column fills model, the fourth
// firmware and the last type.
TEST(SelectedDevice, NewLayoutCopiesEveryMember) {
  SelectedDevice d;
  d.password = "typed before";
  d.userName = "someone";
  std::vector<std::string> row = {"1",        "IPCAMERA", "Gate", "V5.1", "10.0.0.9", "255.255.255.0", "10.0.0.1",
                                  "10.0.0.2", "AA:BB",    "8080", "8554", "2",        "Open",          "512"};
  fillSelectedDevice(d, SearchMode::New, row, 0);
  EXPECT_EQ(d.ip, 0x0A000009u);
  EXPECT_EQ(d.gateway, 0x0A000001u);
  EXPECT_EQ(d.dns, 0x0A000002u);
  EXPECT_EQ(d.dhcpOn, 1);
  EXPECT_EQ(d.httpPortText, "8080");
  EXPECT_EQ(d.rtspPortText, "8554");
  EXPECT_EQ(d.channelText, "2");
  // Whatever was typed before is overwritten: the password is emptied and the user name becomes
  // vexar.
  EXPECT_EQ(d.password, "");
  EXPECT_EQ(d.userName, "vexar");
  EXPECT_EQ(d.ipText, "10.0.0.9");
  // webPort takes the same HTTP port text as httpPortText, 8080.
  EXPECT_EQ(d.webPort, "8080");
  EXPECT_EQ(d.mac, "AA:BB");
  EXPECT_EQ(d.model, "IPCAMERA");
  EXPECT_EQ(d.type, "512");
  EXPECT_EQ(d.firmware, "V5.1");
}

TEST(SelectedDevice, DhcpAndAddressTextsAreReadLeniently) {
  struct Case {
    std::string dhcp;
    int on;
  };
  // Only the exact text Close turns DHCP off, so both the empty text and the lower-case close read
  // as on.
  for (const Case& c : {Case{"Close", 0}, Case{"Open", 1}, Case{"", 1}, Case{"close", 1}}) {
    SelectedDevice d;
    std::vector<std::string> row(14);
    row[new_column::Dhcp] = c.dhcp;
    row[new_column::Ip] = "10.0.0";  // a missing field reads as 0, like the list's sort
    // A part that is not a number also reads as 0, so 255.255.255.x packs to 0xFFFFFF00.
    row[new_column::Mask] = "255.255.255.x";
    fillSelectedDevice(d, SearchMode::New, row, 0);
    EXPECT_EQ(d.dhcpOn, c.on) << c.dhcp;
    EXPECT_EQ(d.ip, 0x0A000000u);
    EXPECT_EQ(d.netmask, 0xFFFFFF00u);
  }
}
