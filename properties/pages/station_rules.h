// The rules of the Ethernet adapters' station list pages and station
// dialogs over a bus record's station table: the list and its selection,
// New, Delete, the dialog's text test, its port entry and the name test.
// Portable, so that they are tested natively; the station page and dialog
// procedures call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "properties/records/set_init_data.h"

namespace props {

// The slots the lite adapter uses, and the PRO family while its records go
// to the registry (which keeps only these).
inline constexpr std::size_t kLiteStationSlots = 32;

// The station slots a page works on: the lite adapter 32; the PRO family all
// 512 where the records are XML files (64-bit flag set), else 32.
std::size_t StationSlots(bool pro, std::uint32_t is64BitOs);

struct StationListItem {
  std::string text;  // "<Name> (<Address>)"
  int slot = -1;
};

struct StationList {
  std::vector<StationListItem> items;
  int selected = -1;  // list position of the selected station, -1 none
  bool newEnabled = false;
};

// The list of the used slots among the first `slots`, the position of the
// one named by the selected-station name, and whether New is offered.
StationList ListStations(const wire::BusLayout& bus, std::size_t slots);

// The selection after a change of the list: `slot` -1 empties the
// selected-station name, any other slot makes its Name the selected one.
void SelectStation(wire::BusLayout& bus, int slot);

// The first slot without Name, -1 when all `slots` are used.
int FirstFreeSlot(const wire::BusLayout& bus, std::size_t slots);

// Delete: clears the slot (all its bytes) and the selected-station name and
// answers the slot to select next: the first used slot after it, else the
// last used slot before it, else -1.
int DeleteStation(wire::BusLayout& bus, int slot, std::size_t slots);

// A name that another of the first `slots` slots (not `editedSlot`) has.
bool NameUsedByOther(const wire::StationEntry* table, std::size_t slots, int editedSlot,
                     const std::string& name);

struct StationDialogButtons {
  bool ok = false;
  bool parametrize = false;
};

// The text test of the station dialog: OK needs an address and a name that
// no other slot has; Parametrize needs an address.
StationDialogButtons TextTest(const std::string& address, const std::string& name,
                              const wire::StationEntry* table, std::size_t slots, int editedSlot);

// The port edit holds at most this many characters as it is read.
inline constexpr std::size_t kPortTextChars = 7;
inline constexpr std::uint32_t kMaxPort = records::kMaxStationPort;

// The port after the edit changed to `text`: its decimal value, or
// `previous` (with putBack set) when it is negative or above 65535.
std::uint32_t PortEntry(const std::string& text, std::uint32_t previous, bool& putBack);

// True when every character before the terminator (at most maxLength) lies
// in 0x20-0x7E.
bool CheckStationName(const char* text, std::size_t maxLength);

// The text of the selected-station name after a station dialog on the
// selected station ended with OK: it follows the station's new name.
void FollowRename(wire::BusLayout& bus, int editedSlot, const std::string& oldName);

}  // namespace props
