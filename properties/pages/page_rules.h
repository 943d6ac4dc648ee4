// The decisions of the settings pages that need no window: the serial port
// set, the time-out choice, the texts of the options page's versions list,
// bounded path joins and the help tables. Portable, so that they are tested
// natively; the page procedures of the properties DLL call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace props {

// COM1 to COM32; bit n - 1 of a port set stands for COMn.
inline constexpr int kMaxComPort = 32;

struct PortSet {
  std::uint32_t mask = 0;
  int count = 0;
};

// The ports the serial page offers: the configured one (BoardNo + 1) always,
// any other when `exists` finds a device "COM<n>". `taken` is told of every
// port that exists (for the trace); it may be empty.
PortSet ValidComPorts(std::uint32_t boardNo, const std::function<bool(int port)>& exists,
                      const std::function<void(int port)>& taken = {});

// BoardNo of a port text "COM<n>": n - 1, 0 for a text shorter than four
// characters, no number or n <= 0.
std::uint32_t BoardNoOfPortText(const std::string& text);

// The serial page's time-outs in seconds, in list order.
inline constexpr int kTimeoutSeconds[] = {10, 30, 100};
inline constexpr int kTimeoutChoices = 3;
// The entry a time-out in milliseconds selects; -1 (none) for 0.
int TimeoutSelection(std::uint32_t timeoutMs);
// The time-out that an entry stores; 0 for no selection.
std::uint32_t TimeoutOfSelection(int index);

// The library device page's entries: 0 to 255.
inline constexpr int kLibraryDeviceEntries = 256;
// The board page's entries: 0 to 9.
inline constexpr int kBoardEntries = 10;
// The position a list selection stands for: 0 for none or beyond `entries`.
std::uint32_t PositionOfSelection(int index, int entries);

// The version text of a file version's two 32-bit halves ("3.5.0.2").
std::string FileVersionText(std::uint32_t versionMs, std::uint32_t versionLs);
// The date text of a local write time ("01.02.2003  04:05:06").
std::string WriteTimeText(int day, int month, int year, int hour, int minute, int second);

// How the options page lists a file, by its extension without regard to case.
enum class ListedAs { kNotListed, kFileVersion, kWriteTime };
ListedAs ListingOf(const std::string& fileName);

// The longest path the Windows calls take, terminator included.
inline constexpr std::size_t kMaxPathChars = 260;
// `a` and `b` joined when the path fits kMaxPathChars with its terminator;
// false (and `out` untouched) when it does not: never cut.
bool JoinPath(const std::string& a, const std::string& b, std::string& out);
// The folder below the engineering software's installation folder that the
// options page also lists: value + "bin\" or "\bin\"; false for an empty
// value, one of 260 characters or more, or a result that does not fit.
bool EngineeringBinFolder(const std::string& value, std::string& out);

// The options page's radio for a display language (2200 + language) and the
// language it keeps: any value outside 0-2 becomes 0.
std::uint32_t DisplayLanguageShown(std::uint32_t language);

// Help context of a page or dialog template.
inline constexpr std::uint32_t kPageContextBase = 0x10000;
// Help context of a control.
inline constexpr std::uint32_t kControlContextBase = 0x20000;

// The control help tables, {control id, context id} pairs ended by {0, 0}.
enum class HelpTableId {
  kBusZV,         // pages 200 and 210
  kBusZVPro,      // pages 201 and 211
  kBusZVUsb,      // page 202
  kBoard,         // pages 213 and 214
  kSoftPlc,       // page 212
  kLibDevice,     // page 217
  kSerial,        // page 218
  kOptions,       // page 220
  kDiagnosis,     // pages 250 and 251
  kStationZV,     // dialog 230
  kSearchZV,      // dialog 231
  kPropertiesZV,  // dialog 232
  kChangeIp,      // dialog 233
  kStationZVPro,  // dialog 240
  kSearchZVPro,   // dialog 241
  kProperties,    // dialogs 242, 243 and 244
  kBusParams,     // dialog 260
};
const std::vector<std::uint32_t>& HelpTable(HelpTableId id);

}  // namespace props
