/*
 * Decides what the station list page and the station dialogs show and accept, and changes the bus
 * record in place. A station exists as long as its slot has a Name, and the selection is stored as
 * a name plus a slot number that SelectStation sets together. ListStations finds the selection by
 * name, DeleteStation empties it and proposes a successor, and FollowRename restores it after a
 * rename. Slot counts from callers are capped at the table size before a loop uses them.
 */
#include "properties/pages/station_rules.h"

#include <algorithm>
#include <cstring>

namespace props {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kNone = -1;

std::string Field(const char* text) { return std::string(text, records::TextLength(text, wire::kTextChars)); }

// The first byte of Name alone decides, so a slot with an address but no name counts as free.
bool Used(const wire::StationEntry& s) { return s.Name[0] != '\0'; }

std::size_t Limit(std::size_t slots) { return std::min(slots, wire::kStationSlots); }

}  // namespace

std::size_t StationSlots(bool pro, std::uint32_t is64BitOs) {
  return pro && is64BitOs != 0 ? wire::kStationSlots : kLiteStationSlots;
}

StationList ListStations(const wire::BusLayout& bus, std::size_t slots) {
  StationList list;
  const std::string selected = Field(bus.selectedName);
  for (std::size_t i = 0; i < Limit(slots); ++i) {
    const wire::StationEntry& s = bus.stations[i];
    if (!Used(s)) continue;
    const std::string name = Field(s.Name);
    // The position is taken before the push: with slots 0 and 3 used and slot 3 selected, selected
    // becomes 1 while that item's slot is 3. Of equal names the first wins.
    if (list.selected == kNone && !selected.empty() && name == selected) {
      list.selected = static_cast<int>(list.items.size());
    }
    list.items.push_back({name + " (" + Field(s.Address) + ")", static_cast<int>(i)});
  }
  list.newEnabled = list.items.size() < Limit(slots);
  return list;
}

void SelectStation(wire::BusLayout& bus, int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= wire::kStationSlots) {
    std::memset(bus.selectedName, 0, sizeof bus.selectedName);
    bus.selectedStation = kNone;
    return;
  }
  records::CopyText(bus.selectedName, wire::kTextChars, Field(bus.stations[slot].Name).c_str());
  bus.selectedStation = slot;
}

int FirstFreeSlot(const wire::BusLayout& bus, std::size_t slots) {
  for (std::size_t i = 0; i < Limit(slots); ++i) {
    if (!Used(bus.stations[i])) return static_cast<int>(i);
  }
  return kNone;
}

// The selection is left empty, and the caller passes the answer to SelectStation. With slots 1, 4
// and 7 used, deleting 4 answers 7, and deleting 7 answers 4.
int DeleteStation(wire::BusLayout& bus, int slot, std::size_t slots) {
  const int count = static_cast<int>(Limit(slots));
  if (slot < 0 || slot >= count) return kNone;
  std::memset(&bus.stations[slot], 0, sizeof bus.stations[slot]);
  SelectStation(bus, kNone);
  for (int i = slot + 1; i < count; ++i) {
    if (Used(bus.stations[i])) return i;
  }
  for (int i = slot - 1; i >= 0; --i) {
    if (Used(bus.stations[i])) return i;
  }
  return kNone;
}

// An empty name matches any free slot, which is why TextTest rules it out first.
bool NameUsedByOther(const wire::StationEntry* table, std::size_t slots, int editedSlot,
                     const std::string& name) {
  if (table == nullptr) return false;
  for (std::size_t i = 0; i < Limit(slots); ++i) {
    if (static_cast<int>(i) == editedSlot) continue;
    if (Field(table[i].Name) == name) return true;
  }
  return false;
}

StationDialogButtons TextTest(const std::string& address, const std::string& name,
                              const wire::StationEntry* table, std::size_t slots, int editedSlot) {
  StationDialogButtons b;
  b.parametrize = !address.empty();
  b.ok = !address.empty() && !name.empty() && !NameUsedByOther(table, slots, editedSlot, name);
  return b;
}

// Reading stops at the first character that is no digit: "80a" gives 80 and empty text gives 0.
// "70000" exceeds the limit, so previous is kept. The cut to seven characters keeps value from
// overflowing.
std::uint32_t PortEntry(const std::string& text, std::uint32_t previous, bool& putBack) {
  const std::string cut = text.substr(0, kPortTextChars);
  long long value = 0;
  bool negative = false;
  std::size_t i = 0;
  while (i < cut.size() && cut[i] == ' ') ++i;
  if (i < cut.size() && (cut[i] == '-' || cut[i] == '+')) negative = cut[i++] == '-';
  for (; i < cut.size() && cut[i] >= '0' && cut[i] <= '9'; ++i) value = value * 10 + (cut[i] - '0');
  if (negative) value = -value;
  putBack = value < 0 || value > kMaxPort;
  return putBack ? previous : static_cast<std::uint32_t>(value);
}

bool CheckStationName(const char* text, std::size_t maxLength) {
  if (text == nullptr) return true;
  for (std::size_t i = 0; i < maxLength && text[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < kFirstPrintable || c > kLastPrintable) return false;
  }
  return true;
}

// Call it once the slot holds the new name, with oldName saved beforehand, because SelectStation
// copies the name from the slot.
void FollowRename(wire::BusLayout& bus, int editedSlot, const std::string& oldName) {
  if (editedSlot < 0 || static_cast<std::size_t>(editedSlot) >= wire::kStationSlots) return;
  if (oldName.empty() || Field(bus.selectedName) != oldName) return;
  SelectStation(bus, editedSlot);
}

}  // namespace props
