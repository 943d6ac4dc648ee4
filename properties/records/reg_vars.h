// The registration strings of one interface type: its 37 texts from the
// resource library (device ids, alias, descriptions, default logical
// devices) and the entry-point strings built from the DLL's base name. Loaded
// by the pages' install, settings and bookkeeping entries; read by the
// bookkeeping and, on a 32-bit OS, by the user-copy path of the data exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace records {

inline constexpr std::size_t kRegVarSlots = 37;
// Every slot holds at most this many characters, terminator included.
inline constexpr std::size_t kRegVarChars = 256;
// First resource text of type t: kRegTextBase + kRegTextStride * (t - 1).
inline constexpr std::uint32_t kRegTextBase = 1000;
inline constexpr std::uint32_t kRegTextStride = 50;

// Slots with a meaning of their own to the data layer.
inline constexpr std::size_t kSlotDeviceId = 0;
inline constexpr std::size_t kSlotFormerDeviceId = 1;
inline constexpr std::size_t kSlotAlias = 2;
inline constexpr std::size_t kSlotPpiLogDevice = 13;
inline constexpr std::size_t kSlotMpiLogDevice = 14;
inline constexpr std::size_t kSlotProfibusLogDevice = 15;

// What type 6 on a 64-bit OS appends to its PROFIBUS default device.
inline constexpr char kTsieProfibusSuffix[] = ".TCPIP.1";

struct EntryPoints {
  std::string installer;
  std::string uninstaller;
  std::string propertySheet;
  std::string diagnosis;  // empty for the types without a diagnosis page
  std::string layer4Driver;
};

// Loads the strings of interface type 1..9 unless that type's are loaded
// already: 0, or -1 (nothing reloaded) for a type outside 1..9 or the type
// already loaded. Sets the station/mapping file's name (slot 15).
int OrvixPlexonInitRegVars(std::int32_t type);

// The loaded type (0 before the first load), one slot's text (empty for a
// slot beyond the table) and the entry-point strings. Copies, taken under
// the data layer's lock.
std::int32_t LoadedRegType();
std::string RegVar(std::size_t slot);
EntryPoints RegEntryPoints();

// Tests only: forgets the loaded type and every string.
void ResetRegVarsForTest();

}  // namespace records
