#include "config/model/panel_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace config;

struct Entry {
  std::uint32_t Flags = 0;
  std::uint16_t PortNr = 0;
};

TEST(PanelRulesTest, NoOptionsOfferNeitherPart) {
  EXPECT_FALSE(ConnCpuFamilyOffered(nullptr));
  EXPECT_FALSE(ConnRemoteMaintenanceOffered(nullptr));
}

// Entry 0 follows the box only with UseTSInet on; the others carry the bit
// exactly when it is on and ticked and their port is not 102; other bits
// stay.
TEST(PanelRulesTest, RemoteMaintenanceBitsOfAStore) {
  struct Case {
    bool useTsInet, ticked;
    std::uint32_t first;  // entry 0's Flags before
    std::uint32_t want0, want1, want2, want3;
  };
  const Case cases[] = {
      {false, true, 0x04 | 0x01, 0x05, 0x01, 0x00, 0x00},
      {false, false, 0x00, 0x00, 0x01, 0x00, 0x00},
      {true, false, 0x05, 0x01, 0x01, 0x00, 0x00},
      {true, true, 0x01, 0x05, 0x01, 0x04, 0x04},
  };
  for (const Case& c : cases) {
    // Entry 1 has port 102 (and an unrelated bit), 2 port 0, 3 port 2000;
    // 1 and 2 start with the bit set.
    Entry e[4] = {{c.first, 0}, {0x05, kConnIsoTcpPort}, {0x04, 0}, {0x00, 2000}};
    StoreRemoteMaintenanceBits(e, c.useTsInet, c.ticked);
    SCOPED_TRACE(testing::Message() << c.useTsInet << c.ticked);
    EXPECT_EQ(e[0].Flags, c.want0);
    EXPECT_EQ(e[1].Flags, c.want1);
    EXPECT_EQ(e[2].Flags, c.want2);
    EXPECT_EQ(e[3].Flags, c.want3);
  }
}

TEST(PanelRulesTest, RemoteMaintenanceGroupShowsTheBlock) {
  struct Case {
    std::uint32_t flags;
    std::uint16_t port;
    std::uint32_t own;
    bool ticked;
    const char* portText;
    bool showOwn;
  };
  const Case cases[] = {
      {0x00, 0, 0x0100007F, false, "", false},
      {0x04, 7777, 0x0100007F, true, "7777", false},  // no bit 8: no address
      {0x0C, 65535, 0x0100007F, true, "65535", true},
      {0x08, 1, 0, false, "1", false},                // bit 8 with address 0
      {0x08, 1, 0xFFFFFFFFu, false, "1", false},      // bit 8 with all ones
  };
  for (const Case& c : cases) {
    const TsInetView v = TsInetViewOf(c.flags, c.port, c.own);
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(v.ticked, c.ticked);
    EXPECT_EQ(v.port, c.portText);
    EXPECT_EQ(v.showOwnAddress, c.showOwn);
  }
}

// An untouched local field keeps bit 8 as loaded (an address stored without
// its bit, or the bit with address 0, survives a view); an edited one sets
// it exactly for an own address; without a local field bit 8 is not touched.
TEST(PanelRulesTest, RemoteMaintenanceGroupStoresTheFlags) {
  struct Case {
    std::uint32_t flags;
    bool ticked, hasLocal, untouched;
    std::uint32_t loadedOwnFlag, own, want;
  };
  const Case cases[] = {
      {0x01, true, false, false, 0, 0, 0x05},
      {0x0D, false, false, false, 0, 0, 0x09},
      {0x00, true, true, true, 0x08, 0, 0x0C},
      {0x08, false, true, true, 0x00, 0x0100007F, 0x00},
      {0x00, false, true, false, 0x00, 0x0100007F, 0x08},
      {0x08, true, true, false, 0x08, 0xFFFFFFFFu, 0x04},
      {0x08, true, true, false, 0x08, 0, 0x04},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << c.ticked << c.hasLocal << c.untouched);
    EXPECT_EQ(TsInetStoredFlags(c.flags, c.ticked, c.hasLocal, c.untouched, c.loadedOwnFlag, c.own),
              c.want);
  }
}

// The properties button reads on the remote-maintenance port only while
// the box is ticked and the text is a whole port number; else on the
// adapter kind's default port (1099 for the classic adapters).
TEST(PanelRulesTest, PortThePropertiesDialogReadsOn) {
  struct Case {
    bool ticked;
    const char* text;
    std::uint16_t want;
  };
  const Case cases[] = {
      {true, "8080", 8080},
      {false, "8080", kClassicParaPort},
      {true, "", kClassicParaPort},
      {true, "80x", kClassicParaPort},
      {true, "65536", kClassicParaPort},  // never cut to 16 bits
      {true, "-1", kClassicParaPort},
      {true, " 102", 102},
      {true, "0", 0},
      {true, "65535", 65535},
  };
  EXPECT_EQ(kClassicParaPort, 1099);
  for (const Case& c : cases)
    EXPECT_EQ(PropertiesPortOf(c.ticked, c.text, kClassicParaPort), c.want) << c.ticked << c.text;
  EXPECT_EQ(PropertiesPortOf(false, "", kProParaPort), kProParaPort);
}

TEST(PanelRulesTest, CellTexts) {
  EXPECT_EQ(ConnNumberText(-3), "-3");
  EXPECT_EQ(ConnPortText(0), "");
  EXPECT_EQ(ConnPortText(kConnIsoTcpPort), "");
  EXPECT_EQ(ConnPortText(103), "103");
  EXPECT_EQ(ConnPortText(65535), "65535");
  EXPECT_EQ(ConnOwnAddressText(0), "");
  EXPECT_EQ(ConnOwnAddressText(0xFFFFFFFFu), "");
  EXPECT_EQ(ConnOwnAddressText(0x0A01A8C0), "192.168.1.10");

  std::string rack = "x", slot = "y";
  ConnRackSlotTexts(0, 0, &rack, &slot);
  EXPECT_EQ(rack + slot, "xy");
  ConnRackSlotTexts(0, 2, &rack, &slot);
  EXPECT_EQ(rack + "/" + slot, "0/2");
}

}  // namespace
