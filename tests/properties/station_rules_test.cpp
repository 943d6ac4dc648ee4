// The station list pages' and station dialogs' rules over a bus record:
// selection by name, New's free slot, Delete's next selection, the name and
// text tests, the port entry, full tables of 32 and 512 slots and the
// selected name following a rename.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "properties/pages/station_rules.h"
#include "properties/records/set_init_data.h"

namespace {

using wire::BusLayout;

// Every test works on one full record owned by record_. googletest builds a new fixture for each
// test, so no station or selection carries over from one test to the next.
class StationRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memset wipes the whole bus layout, selected name included, so it has to come before
    // ClearStation; the other way round it would overwrite what ClearStation sets.
    std::memset(&bus(), 0, sizeof(BusLayout));
    for (wire::StationEntry& s : bus().stations) records::ClearStation(s);
  }
  BusLayout& bus() { return record_->bus; }
  // Writes the two texts only and leaves the entry's other fields as they are. The slot is used as
  // an index without a check, so a caller must stay inside the table.
  void Put(int slot, const char* name, const char* address) {
    records::CopyText(bus().stations[slot].Name, wire::kTextChars, name);
    records::CopyText(bus().stations[slot].Address, wire::kTextChars, address);
  }
  void Select(const char* name) { records::CopyText(bus().selectedName, wire::kTextChars, name); }
  // Reduces a list to its slot numbers, which differ from the positions in the list as soon as a
  // slot is unused.
  std::vector<int> Slots(const props::StationList& list) {
    std::vector<int> slots;
    for (const auto& item : list.items) slots.push_back(item.slot);
    return slots;
  }

  std::unique_ptr<wire::SetInitData> record_ = std::make_unique<wire::SetInitData>();
};

TEST_F(StationRules, ListShowsUsedSlotsAndSelectsByName) {
  Put(0, "PLC 1", "192.168.0.10");
  Put(3, "a-b_c", "host.example");
  records::CopyText(bus().stations[1].Address, wire::kTextChars, "10.0.0.1");  // no name: unused
  Select("a-b_c");
  props::StationList list = props::ListStations(bus(), 512);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].text, "PLC 1 (192.168.0.10)");
  EXPECT_EQ(list.items[1].text, "a-b_c (host.example)");
  EXPECT_EQ(Slots(list), (std::vector<int>{0, 3}));
  // The selection is a position in the list, not a slot: "a-b_c" is in slot 3 but is the second
  // item, so 1.
  EXPECT_EQ(list.selected, 1);
  EXPECT_TRUE(list.newEnabled);

  // A name that matches no station selects none; the page then empties it.
  Select("gone");
  list = props::ListStations(bus(), 512);
  EXPECT_EQ(list.selected, -1);
  props::SelectStation(bus(), -1);
  EXPECT_STREQ(bus().selectedName, "");
  EXPECT_EQ(static_cast<int>(bus().selectedStation), -1);
  // Here the number is a slot: 3 takes the name from slot 3, although the list above has only two
  // items.
  props::SelectStation(bus(), 3);
  EXPECT_STREQ(bus().selectedName, "a-b_c");
  EXPECT_EQ(static_cast<int>(bus().selectedStation), 3);
}

TEST_F(StationRules, NewAppendsAfterUsedSlotsAndReusesADeletedOne) {
  Put(0, "A", "1.1.1.1");
  Put(1, "B", "1.1.1.2");
  Put(2, "C", "1.1.1.3");
  EXPECT_EQ(props::FirstFreeSlot(bus(), 512), 3);
  // The station deleted next is the selected one, so the delete must also empty the selected name.
  Select("B");
  // Delete's next: the first used slot after, else the last before.
  EXPECT_EQ(props::DeleteStation(bus(), 1, 512), 2);
  EXPECT_STREQ(bus().selectedName, "");
  // The deleted entry is compared as raw bytes, so a leftover in any field fails, not just one in
  // the name or address.
  const std::vector<std::uint8_t> cleared(sizeof(wire::StationEntry), 0);
  EXPECT_EQ(std::memcmp(&bus().stations[1], cleared.data(), cleared.size()), 0);
  EXPECT_EQ(props::FirstFreeSlot(bus(), 512), 1);
  // No used slot follows 2 and slot 1 is already empty, so the search goes back to 0. Deleting
  // that last station leaves nothing to select: -1.
  EXPECT_EQ(props::DeleteStation(bus(), 2, 512), 0);
  EXPECT_EQ(props::DeleteStation(bus(), 0, 512), -1);
  EXPECT_TRUE(props::ListStations(bus(), 512).items.empty());
}

TEST_F(StationRules, FullTablesOfThirtyTwoAndFiveHundredTwelveSlots) {
  struct Case {
    bool pro;
    std::uint32_t is64;
    std::size_t slots;
  };
  // Only pro together with is64 gives 512 slots; either one alone stays at 32.
  const Case cases[] = {{false, 1, 32}, {false, 0, 32}, {true, 1, 512}, {true, 0, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    // Called by hand to empty the record between the cases. Without it the second case would find
    // its 32 slots already full and New disabled.
    SetUp();
    const std::size_t slots = props::StationSlots(c.pro, c.is64);
    ASSERT_EQ(slots, c.slots);
    // Stops one short of the end: with 32 slots it fills 0 to 30, so the free slot found must be
    // 31.
    for (std::size_t i = 0; i + 1 < slots; ++i) Put(static_cast<int>(i), ("S" + std::to_string(i)).c_str(), "h");
    EXPECT_TRUE(props::ListStations(bus(), slots).newEnabled);
    EXPECT_EQ(props::FirstFreeSlot(bus(), slots), static_cast<int>(slots - 1));
    Put(static_cast<int>(slots - 1), "last", "h");
    const props::StationList full = props::ListStations(bus(), slots);
    EXPECT_EQ(full.items.size(), slots);
    EXPECT_FALSE(full.newEnabled);
    EXPECT_EQ(props::FirstFreeSlot(bus(), slots), -1);
  }
  // The lite page sees only the first 32 slots of a record.
  Put(100, "far", "h");
  EXPECT_EQ(props::ListStations(bus(), 32).items.size(), 32u);
}

TEST_F(StationRules, TextTestAsksForAddressAndANameNoOtherSlotHas) {
  Put(0, "PLC 1", "h");
  Put(5, "PLC 2", "h");
  struct Case {
    const char* address;
    const char* name;
    int slot;
    bool ok, parametrize;
  };
  // "PLC 1" clashes when asked for slot 2 but not for slot 0, which holds it already. parametrize
  // follows the address alone, and "plc 1" passes because case counts.
  const Case cases[] = {
      {"10.0.0.1", "PLC 3", 2, true, true},  {"10.0.0.1", "PLC 1", 2, false, true},
      {"10.0.0.1", "PLC 1", 0, true, true},  {"", "PLC 3", 2, false, false},
      {"10.0.0.1", "", 2, false, true},      {"10.0.0.1", "PLC 2", 0, false, true},
      {"10.0.0.1", "plc 1", 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "@" + std::to_string(c.slot));
    const props::StationDialogButtons b = props::TextTest(c.address, c.name, bus().stations, 512, c.slot);
    EXPECT_EQ(b.ok, c.ok);
    EXPECT_EQ(b.parametrize, c.parametrize);
  }
  // Only the slots of the table count.
  Put(40, "lite-far", "h");
  EXPECT_TRUE(props::TextTest("h", "lite-far", bus().stations, 32, 1).ok);
  EXPECT_FALSE(props::TextTest("h", "lite-far", bus().stations, 512, 1).ok);
}

TEST(StationNames, PrintableAsciiPassesAndAnythingElseIsRefused) {
  struct Case {
    const char* name;
    bool ok;
  };
  // The empty name passes here; TextTest is the one that refuses it.
  const Case cases[] = {
      {"PLC 1", true},     {"a-b_c", true},       {"~!@#$%^&*()[]{}", true}, {"M\xC3\xBCller", false},
      {"M\xFC" "ller", false}, {"tab\there", false}, {"del\x7F", false},        {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(props::CheckStationName(c.name, wire::kTextChars), c.ok);
  }
  // Only the characters within the length count.
  EXPECT_TRUE(props::CheckStationName("abc\xFC", 3));
}

TEST(StationPorts, AValueOutsideZeroTo65535PutsThePreviousPortBack) {
  struct Case {
    const char* text;
    std::uint32_t port;
    bool putBack;
  };
  // 65535 is the last value taken and 65536 the first put back. An empty text reads as port 0 and
  // is not put back.
  const Case cases[] = {
      {"102", 102, false},   {"65535", 65535, false}, {"65536", 7777, true}, {"70000", 7777, true},
      {"-1", 7777, true},    {"", 0, false},          {"0", 0, false},       {"99999999", 7777, true},
      {"12345678", 7777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool putBack = false;
    EXPECT_EQ(props::PortEntry(c.text, 7777, putBack), c.port);
    EXPECT_EQ(putBack, c.putBack);
  }
}

// Renaming the selected station keeps it selected: the selected name
// follows; a station that was not selected changes nothing.
TEST_F(StationRules, SelectedNameFollowsARename) {
  Put(0, "old", "h");
  Put(1, "other", "h");
  Select("old");
  // The record gets its new name first; FollowRename is then told the old one, which the selected
  // name still holds and can be matched against.
  records::CopyText(bus().stations[0].Name, wire::kTextChars, "new");
  props::FollowRename(bus(), 0, "old");
  EXPECT_STREQ(bus().selectedName, "new");
  EXPECT_EQ(props::ListStations(bus(), 512).selected, 0);

  records::CopyText(bus().stations[1].Name, wire::kTextChars, "renamed");
  props::FollowRename(bus(), 1, "other");
  EXPECT_STREQ(bus().selectedName, "new");
}

}  // namespace
