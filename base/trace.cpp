/*
 * Binds at run time to a tracing library in this module's own folder and forwards text lines and
 * buffers to it. Start-up loads the library, resolves its entries, obtains a module handle and
 * copies the enable settings into g_Trace. DevLine and DevDump ask Wanted before they format or
 * send anything, while TrcPrintf and TrcPrintBuffer forward without asking. The forwarding
 * functions do nothing while their entry pointer is null. Clean-up switches tracing off first,
 * then gives back the handle and frees the library.
 */
#include "base/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/module.h"

namespace trace {

// The module handle in it is -1 while none is held; the switch and the masks are filled by
// TraceStartUp.
TraceState g_Trace;

namespace {

using KVTrcInitFn = std::int32_t(PLATFORM_STDCALL*)(const char* moduleName);
using KVTrcExitFn = void(PLATFORM_STDCALL*)(std::int32_t handle);
using KVTrcPrintTextFn = void(PLATFORM_STDCALL*)(std::int32_t handle, std::uint32_t devMask,
                                                 std::uint32_t modMask, std::uint32_t levelMask,
                                                 const char* text);
using KVTrcPrintBufferFn = void(PLATFORM_STDCALL*)(std::int32_t handle, std::uint32_t devMask,
                                                   std::uint32_t modMask,
                                                   std::uint32_t levelMask, const char* title,
                                                   const void* data, std::uint32_t length);
using KVTrcGetLogSettingsFn = void(PLATFORM_STDCALL*)(std::int32_t handle,
                                                      std::uint32_t* enableWord,
                                                      std::uint32_t* moduleMask,
                                                      std::uint32_t* levelMask);

constexpr char kLibraryBaseName[] = "KVTrcTool";
constexpr char kDefaultModuleName[] = "Tarlin40";

// The library and its entries. Written only at start-up and clean-up, read
// by every trace call without a lock.
platform::LibHandle s_lib = nullptr;
// Remembers a failed load so that later calls do not try again; only TraceSetLibraryPathForTest
// clears it.
bool s_loadFailed = false;
KVTrcInitFn s_init = nullptr;
KVTrcExitFn s_exit = nullptr;
KVTrcPrintTextFn s_printText = nullptr;
KVTrcPrintBufferFn s_printBuffer = nullptr;
void* s_printProcessData = nullptr;  // never called, but must exist
void* s_getModuleLogState = nullptr;  // never called, but must exist
KVTrcGetLogSettingsFn s_getLogSettings = nullptr;
void* s_runConfigDialog = nullptr;  // never called, but must exist

// When not empty, replaces the path built from the module's folder.
std::string s_testPath;

// One remembered clock value for all timing lines; a race between threads
// only disturbs a printed difference.
std::atomic<std::uint32_t> s_lastTiming{0};

// Has to accompany every release of the library: the pointers lead into it, and null is what the
// print functions test for.
void ForgetEntries() {
  s_init = nullptr;
  s_exit = nullptr;
  s_printText = nullptr;
  s_printBuffer = nullptr;
  s_printProcessData = nullptr;
  s_getModuleLogState = nullptr;
  s_getLogSettings = nullptr;
  s_runConfigDialog = nullptr;
}

std::string LibraryPath() {
  if (!s_testPath.empty()) return s_testPath;
  const std::string folder = platform::CurrentModuleFolder();
  // Without our own folder there is no full path, and a bare name would go
  // through the search path.
  if (folder.empty()) return {};
  return platform::JoinPath(folder, platform::SharedLibraryFileName(kLibraryBaseName));
}

// Fn must match the export's real signature and calling convention, as the cast checks neither.
template <typename Fn>
Fn Entry(const char* name) {
  return reinterpret_cast<Fn>(platform::FindSymbol(s_lib, name));
}

}  // namespace

bool TrcLoad() {
  // Both outcomes are remembered: a loaded library answers true at once, an earlier failure false.
  if (s_loadFailed || s_lib != nullptr) return s_lib != nullptr;

  std::string path;
  try {
    path = LibraryPath();
  } catch (...) {
    // Building the path can throw, for instance on lack of memory; an empty path turns that into
    // an ordinary load failure.
    path.clear();
  }
  s_lib = path.empty() ? nullptr : platform::LoadLibraryByPath(path);
  if (s_lib == nullptr) {
    s_loadFailed = true;
    return false;
  }

  s_init = Entry<KVTrcInitFn>("KVTrcInit");
  s_exit = Entry<KVTrcExitFn>("KVTrcExit");
  s_printText = Entry<KVTrcPrintTextFn>("KVTrcPrintText");
  s_printBuffer = Entry<KVTrcPrintBufferFn>("KVTrcPrintBuffer");
  s_printProcessData = platform::FindSymbol(s_lib, "KVTrcPrintProcessData");
  s_getModuleLogState = platform::FindSymbol(s_lib, "KVTrcGetModuleLogState");
  s_getLogSettings = Entry<KVTrcGetLogSettingsFn>("KVTrcGetLogSettings");
  s_runConfigDialog = platform::FindSymbol(s_lib, "KVTrcRunConfigDialog");

  // All eight entries are required, even the three that are never called, so a library lacking one
  // is rejected as a whole.
  if (s_init == nullptr || s_exit == nullptr || s_printText == nullptr ||
      s_printBuffer == nullptr || s_printProcessData == nullptr ||
      s_getModuleLogState == nullptr || s_getLogSettings == nullptr ||
      s_runConfigDialog == nullptr) {
    // Frees the library and clears the entries already found, so that TrcInit cannot go on with a
    // partial set.
    TrcExit();
    s_loadFailed = true;
    return false;
  }
  return true;
}

// Returns 1 with the new handle in g_Trace, or 0 without one. A repeated call gives the old handle
// back before asking for another, so at most one is held.
int TrcInit(const char* moduleName) {
  if (s_init == nullptr && !TrcLoad()) return 0;

  if (g_Trace.moduleHandle != -1) {
    s_exit(g_Trace.moduleHandle);
    g_Trace.moduleHandle = -1;
  }

  const std::int32_t handle = s_init(moduleName != nullptr ? moduleName : "");
  if (handle == -1) {
    // A refused handle unloads the library but leaves s_loadFailed clear, so a later TrcInit loads
    // it afresh.
    TrcExit();
    return 0;
  }
  g_Trace.moduleHandle = handle;
  return 1;
}

// May be called repeatedly: without a library it only resets the handle and returns 1. A 0 means
// that the release failed, though the state is cleared all the same.
int TrcExit() {
  if (s_lib == nullptr) {
    g_Trace.moduleHandle = -1;
    return 1;
  }
  // Must come before the release, because s_exit points into the library.
  if (g_Trace.moduleHandle != -1 && s_exit != nullptr) s_exit(g_Trace.moduleHandle);
  const bool released = platform::FreeLibraryHandle(s_lib);
  s_lib = nullptr;
  ForgetEntries();
  g_Trace.moduleHandle = -1;
  return released ? 1 : 0;
}

namespace {

void PrintV(std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
            const char* format, va_list args) {
  // Copied once, so that the null test and the call use the same pointer.
  const KVTrcPrintTextFn print = s_printText;
  if (print == nullptr || format == nullptr) return;

  char line[kLineSize];
  // Text that does not fit is cut to kLineSize - 1 characters.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  // After a formatting error the buffer's content is not defined, so an empty line is sent
  // instead.
  if (n < 0) line[0] = '\0';
  line[kLineSize - 1] = '\0';

  print(g_Trace.moduleHandle, devMask, modMask, levelMask, line);
}

}  // namespace

void TrcPrintf(std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
               const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(devMask, modMask, levelMask, format, args);
  va_end(args);
}

void TrcPrintBuffer(std::uint32_t devMask, std::uint32_t modMask, std::uint32_t levelMask,
                    const char* title, const void* data, std::uint32_t length) {
  const KVTrcPrintBufferFn print = s_printBuffer;
  if (print == nullptr) return;
  print(g_Trace.moduleHandle, devMask, modMask, levelMask, title, data, length);
}

void TrcGetLogSettings(std::uint32_t* enableWord, std::uint32_t* moduleMask,
                       std::uint32_t* levelMask) {
  const KVTrcGetLogSettingsFn get = s_getLogSettings;
  // The three outputs stay untouched when no library is loaded.
  if (get == nullptr) return;
  get(g_Trace.moduleHandle, enableWord, moduleMask, levelMask);
}

void TraceStartUp() {
  try {
    const std::string modulePath = platform::CurrentModulePath();
    std::string name = platform::ModuleBaseName(modulePath);
    if (name.empty()) name = kDefaultModuleName;

    // Cleared before TrcInit, so that a failed start leaves no device enabled from an earlier one.
    for (auto& flag : g_Trace.deviceEnabled) flag = 0;
    g_Trace.on = TrcInit(name.c_str());
    if (g_Trace.on == 0) return;

    // Needs the handle that TrcInit has just stored.
    TrcGetLogSettings(&g_Trace.deviceEnableWord, &g_Trace.moduleMask, &g_Trace.levelMask);
    TrcPrintf(kAllMasks, kAllMasks, kAllMasks,
              "DLL %s loaded from Process %s (PID=%08X) with Commandline %s",
              modulePath.empty() ? name.c_str() : modulePath.c_str(),
              platform::ProcessImagePath().c_str(),
              static_cast<unsigned>(platform::ProcessId()),
              platform::ProcessCommandLine().c_str());
    // Spreads the word into one flag per bit: 0x00000005 switches on flags 0 and 2 only.
    for (unsigned k = 0; k < 32; ++k)
      g_Trace.deviceEnabled[k] = (g_Trace.deviceEnableWord & (1u << k)) != 0 ? 1 : 0;
  } catch (...) {
    // Tracing is a diagnostic aid: a failure here leaves it off.
    g_Trace.on = 0;
  }
}

void TraceCleanUp() {
  // Off first, so that callers stop before the entries go away.
  g_Trace.on = 0;
  TrcExit();
}

// Unloads the current library and forgets an earlier failure, so the next load uses the new path;
// an empty one restores the module folder.
void TraceSetLibraryPathForTest(const std::string& fullPath) {
  TraceCleanUp();
  s_testPath = fullPath;
  s_loadFailed = false;
}

namespace {

// The difference to the previous timing line; the first line remembers its
// own value and shows 0.
std::uint32_t TimingDiff(std::uint32_t microSecs) {
  std::uint32_t last = s_lastTiming.load(std::memory_order_relaxed);
  // 0 doubles as "no line yet", so after a clock value of exactly 0 the next line also shows 0.
  if (last == 0) last = microSecs;
  s_lastTiming.store(microSecs, std::memory_order_relaxed);
  // Unsigned arithmetic carries over a wrap of the counter: from 0xFFFFFFF0 to 0x00000010 gives
  // 32.
  return microSecs - last;
}

}  // namespace

void TrcTimingLine(const char* func, int seq, std::uint32_t devNr, std::uint32_t microSecs) {
  // Moves the remembered clock value on even when no library is there to print the line.
  const std::uint32_t diff = TimingDiff(microSecs);
  TrcPrintf(DeviceMask(devNr), kModTiming, kLevelTiming, "%s %d: Dev %d: Abs: %9u, Diff: %6u",
            func != nullptr ? func : "", seq, static_cast<int>(devNr),
            static_cast<unsigned>(microSecs), static_cast<unsigned>(diff));
}

void TrcTimingLine(const char* func, int seq, std::uint32_t devNr, std::int32_t timeout,
                   std::uint32_t microSecs) {
  const std::uint32_t diff = TimingDiff(microSecs);
  TrcPrintf(DeviceMask(devNr), kModTiming, kLevelTiming,
            "%s %d: Dev %d: Timeout: %d, Abs: %9u, Diff: %6u", func != nullptr ? func : "", seq,
            static_cast<int>(devNr), static_cast<int>(timeout), static_cast<unsigned>(microSecs),
            static_cast<unsigned>(diff));
}

void DevLine(std::uint32_t devNr, std::uint32_t module, std::uint32_t level, const char* format,
             ...) {
  // Tested before the arguments are touched, so an unwanted line costs no formatting.
  if (!Wanted(devNr, module, level)) return;
  va_list args;
  va_start(args, format);
  // A line without a device goes out under kAllMasks instead of a single device's mask.
  PrintV(devNr == kNoDevice ? kAllMasks : DeviceMask(devNr), module, level, format, args);
  va_end(args);
}

void DevDump(std::uint32_t devNr, std::uint32_t module, std::uint32_t level, const char* title,
             const void* data, std::int32_t length) {
  // The length is tested while still signed; -1 would become 4294967295 in the cast below.
  if (data == nullptr || length <= 0 || !Wanted(devNr, module, level)) return;
  TrcPrintBuffer(devNr == kNoDevice ? kAllMasks : DeviceMask(devNr), module, level, title, data,
                 static_cast<std::uint32_t>(length));
}

}  // namespace trace
