// Trace facility of the communication DLL, the properties DLL and the USB
// server: loads the outside trace library "KVTrcTool" from our own module's
// folder and hands it formatted lines. Without the library nothing is traced
// and nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/printf_format.h"

namespace trace {

// Module bits of the code areas.
inline constexpr std::uint32_t kModV24 = 0x1;
inline constexpr std::uint32_t kModV24PpiOut = 0x40;
inline constexpr std::uint32_t kModSeriell = 0x4;
inline constexpr std::uint32_t kModSoftingL2 = 0x8;
inline constexpr std::uint32_t kModTcpip = 0x10;
inline constexpr std::uint32_t kModUsb = 0x20;
inline constexpr std::uint32_t kModCifL3 = 0x100;
inline constexpr std::uint32_t kModZV = 0x200;
inline constexpr std::uint32_t kModZVPro = 0x400;
inline constexpr std::uint32_t kModPca = 0x800;
inline constexpr std::uint32_t kModSoftingL3 = 0x1000;
inline constexpr std::uint32_t kModRfc1006 = 0x2000;
inline constexpr std::uint32_t kModS7PG = 0x4000;
inline constexpr std::uint32_t kModScp = 0x400000;
inline constexpr std::uint32_t kModTiming = 0x80000000;

// Level bits.
inline constexpr std::uint32_t kLevelEvent = 0x1;
inline constexpr std::uint32_t kLevelDetail = 0x2;
inline constexpr std::uint32_t kLevelApiEntry = 0x100;
inline constexpr std::uint32_t kLevelApiExit = 0x200;
inline constexpr std::uint32_t kLevelNotifyEntry = 0x1000;
inline constexpr std::uint32_t kLevelNotifyExit = 0x2000;
inline constexpr std::uint32_t kLevelNotifyRecord = 0x4000;
inline constexpr std::uint32_t kLevelScpExport = 0x8000;
inline constexpr std::uint32_t kLevelTiming = 0x80000000;

inline constexpr std::uint32_t kAllMasks = 0xFFFFFFFF;  // "-1": no device, every module/level
inline constexpr std::size_t kLineSize = 512;           // formatting buffer, terminator included

// The process-wide trace state, written only by TraceStartUp/TraceCleanUp and
// read by every thread without a lock.
struct TraceState {
  std::int32_t on = 0;
  std::int32_t moduleHandle = -1;
  std::uint32_t deviceEnableWord = 0;
  std::uint32_t moduleMask = 0;
  std::uint32_t levelMask = 0;
  std::int32_t deviceEnabled[32] = {};
};
extern TraceState g_Trace;

// The device mask of every line of device n: 1 << (n mod 32).
constexpr std::uint32_t DeviceMask(std::uint32_t devNr) { return 1u << (devNr % 32); }

// The caller's rule, tested before any formatting.
inline bool DeviceLineWanted(std::uint32_t devNr, std::uint32_t module, std::uint32_t level) {
  return g_Trace.on == 1 && g_Trace.deviceEnabled[devNr % 32] != 0 &&
         (g_Trace.moduleMask & module) != 0 && (g_Trace.levelMask & level) != 0;
}
inline bool LineWanted(std::uint32_t module, std::uint32_t level) {
  return g_Trace.on == 1 && (g_Trace.moduleMask & module) != 0 &&
         (g_Trace.levelMask & level) != 0;
}

// A line that belongs to no device: tested against the module and level
// only and written with every device bit.
inline constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;

inline bool Wanted(std::uint32_t devNr, std::uint32_t module, std::uint32_t level) {
  return devNr == kNoDevice ? LineWanted(module, level) : DeviceLineWanted(devNr, module, level);
}

// Thin calling layer over the trace library.
bool TrcLoad();
int TrcInit(const char* moduleName);  // 1 on success, 0 on failure
int TrcExit();                        // 1 when nothing was loaded, else the release's result
void TrcPrintf(std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
               const char* format, ...) BASE_PRINTF_FORMAT(4, 5);
void TrcPrintBuffer(std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
                    const char* title, const void* data, std::uint32_t length);
void TrcGetLogSettings(std::uint32_t* enableWord, std::uint32_t* moduleMask,
                       std::uint32_t* levelMask);

// Start-up and clean-up inside the library start-up of the hosting module:
// registers the module's base name ("Tarlin40" when unknown), reads the
// settings, writes the "DLL ... loaded" line and computes the device flags.
void TraceStartUp();
void TraceCleanUp();

// Tests only: load the library from this full path instead of
// "<module folder>/KVTrcTool", and forget a previous failure. Call with an
// empty text to restore the default. Not for production code.
void TraceSetLibraryPathForTest(const std::string& fullPath);

// Timing line "<func> <seq>: Dev %d: Abs: %9u, Diff: %6u" with the
// microsecond clock; the clock is passed in so that this module needs no
// kernel clock of its own.
void TrcTimingLine(const char* func, int seq, std::uint32_t devNr, std::uint32_t microSecs);
// The same with the wait that follows: "<func> <seq>: Dev %d: Timeout: %d,
// Abs: %9u, Diff: %6u". Both forms share one remembered clock value.
void TrcTimingLine(const char* func, int seq, std::uint32_t devNr, std::int32_t timeout,
                   std::uint32_t microSecs);

// --- What the modules call -------------------------------------------------
// Every form tests the device's trace class first, so that a line nobody
// wants costs a few comparisons and no formatting.

// One line of device devNr (or kNoDevice) for the module and level bits.
void DevLine(std::uint32_t devNr, std::uint32_t module, std::uint32_t level, const char* format,
             ...) BASE_PRINTF_FORMAT(4, 5);

// A data dump under a seven-character title; nothing without data.
void DevDump(std::uint32_t devNr, std::uint32_t module, std::uint32_t level, const char* title,
             const void* data, std::int32_t length);

// The shared timing lines (module and level kModTiming/kLevelTiming). The
// clock is read only when the line is wanted.
inline bool TimingWanted() { return LineWanted(kModTiming, kLevelTiming); }

template <typename Clock>
void Timing(const char* func, int seq, std::uint32_t devNr, Clock&& clock) {
  if (TimingWanted()) TrcTimingLine(func, seq, devNr, clock());
}

template <typename Clock>
void TimingWithTimeout(const char* func, int seq, std::uint32_t devNr, std::int32_t timeout,
                       Clock&& clock) {
  if (TimingWanted()) TrcTimingLine(func, seq, devNr, timeout, clock());
}

}  // namespace trace
