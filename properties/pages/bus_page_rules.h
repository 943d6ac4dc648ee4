// The decisions of the bus parameter pages that need no window: the lists
// (time-outs, rates of a profile, highest addresses, profiles), what a
// record selects in them, and what a change does to the working copy.
// Portable, so that they are tested natively; the page procedures move
// values between the controls and these functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "properties/records/set_init_data.h"

namespace props {

// Time-out lists in seconds: the PRO and USB pages offer all eight entries,
// the lite and board pages the first six.
inline constexpr int kBusTimeoutSeconds[] = {1, 5, 10, 20, 30, 60, 120, 240};
inline constexpr int kLongBusTimeoutEntries = 8;
inline constexpr int kShortBusTimeoutEntries = 6;

// The entry of a list of `entries` time-outs that a time-out in
// milliseconds selects: the first one that is not shorter, the last one
// beyond; -1 (no selection) for 0.
int BusTimeoutSelection(std::uint32_t timeoutMs, int entries);
// The time-out an entry stores in milliseconds; 0 for no selection.
std::uint32_t BusTimeoutOfSelection(int index, int entries);

// Highest station address: list entries 15, 31, 63, 126 (texts 314-317).
inline constexpr int kHighestAddressEntries = 4;
// The entry a stored highest address selects: -1 for 0, entry 1 (31) for
// any value the list lacks.
int HighestAddressSelection(std::uint8_t highest);
// The highest address an entry stands for: 31 for no selection.
std::uint8_t HighestAddressOfSelection(int index);

// One entry of the rate list: the rate in bit/s and its text id.
struct RateEntry {
  std::uint32_t rate;
  std::uint32_t textId;
};
// The rates a profile offers, in list order (9.6 kbit/s up to 12 Mbit/s).
std::vector<RateEntry> RateList(std::uint32_t profile);
// The entry of `list` that a record's rate selects: the first with that
// rate, else 0; -1 (no selection) for rate 0 or an empty list.
int RateSelection(const std::vector<RateEntry>& list, std::uint32_t rate);

// The profile list: DP, Standard, Universal and User defined (texts
// 320-323) with the profiles 1-4 as item data. MPI and PPI follow from the
// CP type and are never offered.
inline constexpr std::uint32_t kFirstListedProfile = 1;
inline constexpr std::uint32_t kLastListedProfile = 4;
// A stored profile that selects nothing in the list.
inline constexpr std::uint32_t kNoProfile = 99;
// The entry a stored profile selects: its place in the list, else 0; -1 for
// kNoProfile.
int ProfileSelection(std::uint32_t profile);

// The own address after the user typed `typed` into the address edit: the
// typed one when it does not exceed the highest address, else the old one,
// else 0. `corrected` tells whether the edit must show the result.
struct OwnAddress {
  std::uint8_t address;
  bool corrected;
};
OwnAddress CorrectOwnAddress(long typed, std::uint8_t old, std::uint8_t highest);
// The number an address edit's text stands for: its leading decimal
// digits, 0 for none.
long ParseAddressText(const std::string& text);

// A new highest address chosen in the list (entry `index`, -1 for none):
// stores it; with an entry chosen on an MPI bus the token rotation time
// follows it; an own address above it becomes 0. True when the own address
// was reset.
bool ChooseHighestAddress(wire::SetInitData& copy, int index);

// A rate chosen in the list: the rate and the timing set of the defaults of
// the working copy's type, CP type and profile at that rate. On an MPI bus
// the token rotation time follows the copy's highest address.
void ChooseRate(wire::SetInitData& copy, std::uint32_t rate);
// A profile chosen in the list: stored; the rate is kept when the profile
// offers it, else 1.5 Mbit/s; then rate and timing set as for a rate
// change. Returns the resulting rate, which the rebuilt list selects.
std::uint32_t ChooseProfile(wire::SetInitData& copy, std::uint32_t profile);

// The rate a profile change falls back to.
inline constexpr std::uint32_t kProfileFallbackRate = 1500000;

}  // namespace props
