// Stand-in for the outside communication library "Tarlin40" that the
// configuration program binds. A scenario file named by $TARLIN40_SCENARIO
// scripts its answers; every call is appended with its arguments and result
// to the file named by $TARLIN40_LOG. Scenario lines:
//   maxdevices N                  TRL_GetMaxDevices
//   version A B C D TEXT          TRL_GetVersionEx
//   error CODE TEXT               TRL_GetErrorMsg ("\n" in TEXT is a line feed)
//   lifelist DEV ADDR,ADDR,...    stations present in TRL_GetLifelist
//   mlfb DEV STATION TEXT         TRL_ReadMLFBNr of that station
//   mb0 DEV STATION VALUE         TRL_ReadFlagBytes of that station
//   hasfunc DEV STATION VALUE     TRL_HasFunc's answer
//   cpu DEV STATION RACK SLOT     a CP whose CPU sits at that rack and slot
//   cpumlfb DEV STATION TEXT      TRL_ReadMLFBNr of that CPU (through TRL_PLCConnectEx)
//   result NAME CODE              the result of every call of that entry
// TRL_DataRW2Text logs the six fields of the record it is given.
// Variants: without TRL_GetVersionEx (TARLIN40_WITHOUT_VERSION), and with
// the TRLSym_* entries (TARLIN40_WITH_SYMBOLS), whose project files list one
// program name a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/env.h"
#include "platform/export.h"

namespace {

constexpr std::int32_t kDefaultMaxDevices = 256;
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kNoStation = 0xFFF20001;
constexpr std::uint8_t kLifelistEmpty = 16;
constexpr std::uint8_t kLifelistPresent = 0;
constexpr int kLifelistSize = 128;
// Buffer sizes here count the final zero, so at most 23 characters of this text arrive.
constexpr int kMlfbSize = 24;
constexpr int kAddressTextSize = 260;
// A connection number holds the station in its low 8 bits and the device above them: device 1,
// station 2 gives 256 + 2 = 258. Stations must stay within 0 to 255, and devices below 4096 to
// keep clear of the flag at bit 20.
constexpr int kStationShift = 8;
// Marks a connection that TRL_PLCConnectEx made (to the CPU behind a CP).
constexpr std::int32_t kRackConnection = 1 << 20;

// What one call knows of the script. Pairs are device and station; an absent entry means the
// default answer of the function that looks it up.
struct Scenario {
  std::int32_t maxDevices = kDefaultMaxDevices;
  std::int32_t version[4] = {4, 0, 0, 0};
  std::string versionText = "stand-in";
  std::map<std::uint32_t, std::string> errors;
  std::map<std::int32_t, std::vector<int>> lifelists;
  std::map<std::pair<int, int>, std::string> mlfb;
  std::map<std::pair<int, int>, int> mb0;
  std::map<std::pair<int, int>, int> hasFunc;
  std::map<std::pair<int, int>, std::pair<int, int>> cpus;
  std::map<std::pair<int, int>, std::string> cpuMlfb;
  // Consulted by Finish alone; TRL_GetMaxDevices and TRL_GetErrorMsg return values of their own
  // and do not look here.
  std::map<std::string, std::uint32_t> results;
};

// Guards the log file and, with the symbol entries, the project table. It is not recursive and Log
// takes it, so neither Log nor Finish may be called while it is held.
std::mutex g_mutex;

// Only a backslash followed by n is replaced, and both characters are consumed. Any other
// backslash, also one at the end, stays as it is.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Drops the blanks before the text but keeps those inside it; gives an empty string when nothing
// follows.
std::string RestOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

// Read at every call, so that a test can change it between calls.
Scenario LoadScenario() {
  Scenario sc;
  const auto path = platform::GetEnv("TARLIN40_SCENARIO");
  // Without the variable the defaults answer, and so they do when the file cannot be opened, since
  // the loop then reads no line.
  if (!path) return sc;
  std::ifstream file(*path);
  std::string line;
  // Blank lines and unknown keywords match no branch and are skipped. A repeated line replaces the
  // earlier value, except for lifelist, which adds to it.
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    int dev = 0, st = 0;
    if (key == "maxdevices") {
      in >> sc.maxDevices;
    } else if (key == "version") {
      in >> sc.version[0] >> sc.version[1] >> sc.version[2] >> sc.version[3];
      sc.versionText = RestOfLine(in);
    } else if (key == "error") {
      std::string code;
      in >> code;
      // Base 0 takes decimal and 0x forms alike, so "0x10" and "16" name the same code; a leading
      // 0 alone means octal.
      sc.errors[static_cast<std::uint32_t>(std::strtoul(code.c_str(), nullptr, 0))] =
          Unescape(RestOfLine(in));
    } else if (key == "lifelist") {
      std::string list;
      in >> dev >> list;
      // The list was read as one word, so it must have no blanks: "2,3, 5" gives only 2 and 3.
      std::istringstream items(list);
      std::string item;
      auto& stations = sc.lifelists[dev];
      while (std::getline(items, item, ',')) stations.push_back(std::atoi(item.c_str()));
    } else if (key == "mlfb") {
      in >> dev >> st;
      sc.mlfb[{dev, st}] = RestOfLine(in);
    } else if (key == "mb0") {
      in >> dev >> st >> sc.mb0[{dev, st}];
    } else if (key == "hasfunc") {
      in >> dev >> st >> sc.hasFunc[{dev, st}];
    } else if (key == "cpu") {
      int rack = 0, slot = 0;
      in >> dev >> st >> rack >> slot;
      sc.cpus[{dev, st}] = {rack, slot};
    } else if (key == "cpumlfb") {
      in >> dev >> st;
      sc.cpuMlfb[{dev, st}] = RestOfLine(in);
    } else if (key == "result") {
      std::string name, code;
      in >> name >> code;
      sc.results[name] = static_cast<std::uint32_t>(std::strtoul(code.c_str(), nullptr, 0));
    }
  }
  return sc;
}

// The file is opened and closed for each line, so a test can read it between calls, and the lock
// keeps lines of concurrent calls apart. An unset or empty path means no log.
void Log(const std::string& text) {
  const auto path = platform::GetEnv("TARLIN40_LOG");
  if (!path || path->empty()) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (std::FILE* f = std::fopen(path->c_str(), "ab")) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
}

// Joins the values with ", ", so that 1, 2 and 5 become "1, 2, 5". A char pointer must not be null
// here, which is why callers put "(null)" in its place.
template <typename... Ts>
std::string Args(const Ts&... args) {
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : ", ") << args, first = false), ...);
  return out.str();
}

// The scripted result of an entry, else its own.
std::uint32_t Finish(const Scenario& sc, const char* name, const std::string& args,
                     std::uint32_t own) {
  // A scripted result replaces only the returned code. Callers fill their output parameters
  // beforehand from their own outcome, so those do not follow the script. The log shows the code
  // really returned.
  const auto it = sc.results.find(name);
  const std::uint32_t r = it != sc.results.end() ? it->second : own;
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08X", r);
  Log(std::string(name) + "(" + args + ") -> " + code);
  return r;
}

// The flag must go before the shift, or it would show up in the device: 1048576 + 258 gives device
// 1, and ConnStation gives 2.
std::int32_t ConnDevice(std::int32_t conn) { return (conn & ~kRackConnection) >> kStationShift; }
std::int32_t ConnStation(std::int32_t conn) { return conn & ((1 << kStationShift) - 1); }

// A device without a lifelist line has no stations, so with an empty scenario every connect fails
// on its own.
bool StationPresent(const Scenario& sc, int dev, int st) {
  const auto it = sc.lifelists.find(dev);
  if (it == sc.lifelists.end()) return false;
  for (int s : it->second)
    if (s == st) return true;
  return false;
}

#if defined(TARLIN40_WITH_SYMBOLS)
// Bytes the caller's name buffer must hold, the final zero included.
constexpr int kNameSize = 132;

// Project files of the symbol entries: one program name per line.
struct Project {
  std::vector<std::string> programs;
  // Index of the program TRLSym_FindNextProgram gives next. There is one per handle, so two
  // searches over the same handle disturb each other.
  std::size_t next = 0;
};
std::map<std::int32_t, Project> g_projects;
// Counts up and is not turned back on close, so a closed handle does not come to mean another
// project.
std::int32_t g_nextProject = 1;

std::uint32_t CopyName(char* buffer, const std::string& name) {
  std::snprintf(buffer, kNameSize, "%s", name.c_str());
  return kSuccess;
}
#endif

}  // namespace

// C linkage keeps C++ name mangling out of the exported names.
#define TRL_API PLATFORM_EXTERN_C PLATFORM_EXPORT

TRL_API std::int32_t PLATFORM_STDCALL TRL_GetMaxDevices() {
  const Scenario sc = LoadScenario();
  Log("TRL_GetMaxDevices() -> " + std::to_string(sc.maxDevices));
  return sc.maxDevices;
}

TRL_API std::uint32_t PLATFORM_STDCALL TRL_SetParaPath(const char* dir) {
  return Finish(LoadScenario(), "TRL_SetParaPath", Args(dir ? dir : "(null)"), kSuccess);
}

// The answer depends on device and station alone; func is only logged. Without a hasfunc line it
// is 0, and a result line for this entry overrides both.
TRL_API std::int32_t PLATFORM_STDCALL TRL_HasFunc(std::int32_t dev, std::int32_t plc,
                                                  std::int32_t func) {
  const Scenario sc = LoadScenario();
  const auto it = sc.hasFunc.find({dev, plc});
  const std::int32_t answer = it != sc.hasFunc.end() ? it->second : 0;
  // The cast to unsigned and back keeps negative answers: -1 is logged as 0xFFFFFFFF and returned
  // as -1.
  return static_cast<std::int32_t>(
      Finish(sc, "TRL_HasFunc", Args(dev, plc, func), static_cast<std::uint32_t>(answer)));
}

// No open state is kept, so connecting does not depend on this call or on TRL_CloseDevice.
TRL_API std::uint32_t PLATFORM_STDCALL TRL_OpenDevice(std::int32_t dev) {
  return Finish(LoadScenario(), "TRL_OpenDevice", Args(dev), kSuccess);
}

TRL_API std::uint32_t PLATFORM_STDCALL TRL_CloseDevice(std::int32_t dev) {
  return Finish(LoadScenario(), "TRL_CloseDevice", Args(dev), kSuccess);
}

// Makes entries that differ only in name; #name gives Finish the same text for the log and for the
// lookup of result lines.
#define TRL_DEVICE_WAIT(name)                                                              \
  TRL_API std::uint32_t PLATFORM_STDCALL name(std::int32_t dev, std::int32_t wait,        \
                                              std::int32_t user) {                         \
    return Finish(LoadScenario(), #name, Args(dev, wait, user), kSuccess);                 \
  }
TRL_DEVICE_WAIT(TRL_DialUp)
TRL_DEVICE_WAIT(TRL_HangUp)
TRL_DEVICE_WAIT(TRL_InitAdapter)
TRL_DEVICE_WAIT(TRL_ExitAdapter)

TRL_API std::uint32_t PLATFORM_STDCALL TRL_GetLifelist(std::int32_t dev, std::uint8_t* list,
                                                       std::int32_t wait, std::int32_t user) {
  const Scenario sc = LoadScenario();
  // The buffer must hold 128 bytes, one for each address from 0. With "lifelist 1 2,5", device 1
  // gets 0 at indexes 2 and 5 and 16 elsewhere.
  if (list != nullptr)
    for (int a = 0; a < kLifelistSize; ++a)
      list[a] = StationPresent(sc, dev, a) ? kLifelistPresent : kLifelistEmpty;
  return Finish(sc, "TRL_GetLifelist", Args(dev, wait, user), kSuccess);
}

TRL_API std::uint32_t PLATFORM_STDCALL TRL_PLCConnect(std::int32_t dev, std::int32_t plc,
                                                      std::int32_t* connNr, std::int32_t wait,
                                                      std::int32_t user) {
  const Scenario sc = LoadScenario();
  const bool ok = StationPresent(sc, dev, plc);
  // On a missing station the caller's number stays untouched. The number itself carries device and
  // station, so no table of connections is needed.
  if (ok && connNr != nullptr) *connNr = (dev << kStationShift) | plc;
  return Finish(sc, "TRL_PLCConnect", Args(dev, plc, wait, user), ok ? kSuccess : kNoStation);
}

TRL_API std::uint32_t PLATFORM_STDCALL TRL_PLCConnectEx(std::int32_t dev, std::int32_t plc,
                                                        std::int32_t rack, std::int32_t slot,
                                                        std::int32_t* connNr, std::int32_t wait,
                                                        std::int32_t user) {
  const Scenario sc = LoadScenario();
  bool ok = StationPresent(sc, dev, plc);
  const auto cpu = sc.cpus.find({dev, plc});
  // Rack and slot count only when a cpu line exists for this station; otherwise any pair connects.
  // With "cpu 1 3 0 2", rack 0 slot 2 is accepted and rack 0 slot 3 gets kNoStation.
  if (cpu != sc.cpus.end()) ok = ok && cpu->second == std::make_pair(rack, slot);
  // The flag makes TRL_ReadMLFBNr look up the CPU's text instead of the CP's: device 1, station 3
  // gives 1048576 + 259 = 1048835.
  if (ok && connNr != nullptr) *connNr = (dev << kStationShift) | plc | kRackConnection;
  return Finish(sc, "TRL_PLCConnectEx", Args(dev, plc, rack, slot, wait, user),
                ok ? kSuccess : kNoStation);
}

// Nothing is held for a connection, so there is nothing to release and any number is accepted.
TRL_API std::uint32_t PLATFORM_STDCALL TRL_PLCDisconnect(std::int32_t connNr, std::int32_t wait,
                                                         std::int32_t user) {
  return Finish(LoadScenario(), "TRL_PLCDisconnect", Args(connNr, wait, user), kSuccess);
}

TRL_API std::uint32_t PLATFORM_STDCALL TRL_ReadMLFBNr(std::int32_t connNr, char* text,
                                                      std::int32_t wait, std::int32_t user) {
  const Scenario sc = LoadScenario();
  // The same device and station can have two texts, one for the station itself and one for the CPU
  // behind it; the flag in the number chooses the map.
  const auto& texts = (connNr & kRackConnection) != 0 ? sc.cpuMlfb : sc.mlfb;
  const auto it = texts.find({ConnDevice(connNr), ConnStation(connNr)});
  // A station without a text gives an empty string, still with success.
  if (text != nullptr)
    std::snprintf(text, kMlfbSize, "%s", it != texts.end() ? it->second.c_str() : "");
  return Finish(sc, "TRL_ReadMLFBNr", Args(connNr, wait, user), kSuccess);
}

TRL_API std::uint32_t PLATFORM_STDCALL TRL_ReadFlagBytes(std::int32_t connNr, std::int32_t first,
                                                         std::int32_t count, std::uint8_t* buffer,
                                                         std::int32_t wait, std::int32_t user) {
  const Scenario sc = LoadScenario();
  const auto it = sc.mb0.find({ConnDevice(connNr), ConnStation(connNr)});
  // Only the first byte is ever written, cut to 8 bits (300 arrives as 44), whatever first says.
  // Without an mb0 line the buffer keeps what the caller had in it.
  if (buffer != nullptr && count >= 1 && it != sc.mb0.end())
    buffer[0] = static_cast<std::uint8_t>(it->second);
  return Finish(sc, "TRL_ReadFlagBytes", Args(connNr, first, count, wait, user), kSuccess);
}

// The file is not opened; error texts come from the scenario's error lines.
TRL_API std::uint32_t PLATFORM_STDCALL TRL_LoadErrorFile(const char* fileName) {
  return Finish(LoadScenario(), "TRL_LoadErrorFile", Args(fileName ? fileName : "(null)"),
                kSuccess);
}

// Returns the length of the text without its zero, or 0 for an unknown code, whose text is made
// empty.
TRL_API std::int32_t PLATFORM_STDCALL TRL_GetErrorMsg(std::uint32_t code, char* text,
                                                      std::int32_t size) {
  const Scenario sc = LoadScenario();
  const auto it = sc.errors.find(code);
  std::int32_t written = 0;
  if (text != nullptr && size > 0) {
    text[0] = '\0';
    if (it != sc.errors.end()) {
      std::snprintf(text, static_cast<std::size_t>(size), "%s", it->second.c_str());
      // Measured after the copy, so that a cut text reports what fits: "Timeout" with size 5
      // leaves "Time" and returns 4.
      written = static_cast<std::int32_t>(std::strlen(text));
    }
  }
  // Logged here because the return value is a length and not a result code. The error code appears
  // in decimal, even if the scenario gave it in hex.
  Log("TRL_GetErrorMsg(" + Args(code, size) + ") -> " + std::to_string(written));
  return written;
}

#if !defined(TARLIN40_WITHOUT_VERSION)
constexpr int kVersionTextSize = 32;

TRL_API std::uint32_t PLATFORM_STDCALL TRL_GetVersionEx(std::int32_t* v1, std::int32_t* v2,
                                                        std::int32_t* v3, std::int32_t* v4,
                                                        char* text) {
  const Scenario sc = LoadScenario();
  std::int32_t* out[] = {v1, v2, v3, v4};
  // Each number is optional to the caller, and so is the text below.
  for (int i = 0; i < 4; ++i)
    if (out[i] != nullptr) *out[i] = sc.version[i];
  if (text != nullptr) std::snprintf(text, kVersionTextSize, "%s", sc.versionText.c_str());
  return Finish(sc, "TRL_GetVersionEx", "", kSuccess);
}
#endif

// Neither parameter is read or written; the call is only logged and answered.
TRL_API std::uint32_t PLATFORM_STDCALL TRL_Text2DataRW(void*, char*) {
  return Finish(LoadScenario(), "TRL_Text2DataRW", "", kSuccess);
}

// The data request record as the library reads it: six 16-bit fields first
// (area, width, count, DB number, offset, bit); the address text is made
// from them in the library's own syntax, with "PE" for every periphery
// address (the caller marks outputs itself).
TRL_API std::uint32_t PLATFORM_STDCALL TRL_DataRW2Text(void* record, char* text) {
  std::int16_t f[6] = {};
  // A copy puts no alignment demand on the caller's record, which must have at least 12 bytes. A
  // null record leaves all fields zero and so gives "E0.0".
  if (record != nullptr) std::memcpy(f, record, sizeof f);
  const int area = f[0], width = f[1], db = f[3], offset = f[4], bit = f[5];
  static const char* const kWidths[] = {"X", "B", "W", "D"};
  const char* w = width >= 0 && width <= 3 ? kWidths[width] : "?";
  std::string address;
  // Large enough for the longest form, "DB-32768.DBX-32768.-32768", which has 25 characters.
  char number[48];
  switch (area) {
    case 0: case 1: case 2: case 10: {
      const char* prefix = area == 0 ? "E" : area == 1 ? "A" : area == 2 ? "M" : "PE";
      // Width 0 addresses a bit and drops the width letter: area 2, offset 10, bit 3 gives
      // "M10.3". Other widths drop the bit instead: area 0, width 2, offset 4 gives "EW4".
      if (width == 0)
        std::snprintf(number, sizeof number, "%s%d.%d", prefix, offset, bit);
      else
        std::snprintf(number, sizeof number, "%s%s%d", prefix, w, offset);
      address = number;
      break;
    }
    // DB 5 with offset 20 gives "DB5.DBX20.3" for width 0 and bit 3, and "DB5.DBD20" for width 3.
    case 3:
      if (width == 0)
        std::snprintf(number, sizeof number, "DB%d.DBX%d.%d", db, offset, bit);
      else
        std::snprintf(number, sizeof number, "DB%d.DB%s%d", db, w, offset);
      address = number;
      break;
    case 4:
    case 5:
      // These are plain numbers, so width and bit play no part: offset 7 gives "T7" or "Z7".
      std::snprintf(number, sizeof number, "%s%d", area == 4 ? "T" : "Z", offset);
      address = number;
      break;
    default:
      // An unknown area shows only in the text; the call still reports success.
      address = "?";
  }
  if (text != nullptr) std::snprintf(text, kAddressTextSize, "%s", address.c_str());
  return Finish(LoadScenario(), "TRL_DataRW2Text",
                Args(area, width, f[2], db, offset, bit), kSuccess);
}

#if defined(TARLIN40_WITH_SYMBOLS)
TRL_API std::uint32_t PLATFORM_STDCALL TRLSym_OpenProject(const char* path, std::int32_t* handle) {
  std::ifstream file(path != nullptr ? path : "");
  // Finish must come before the lock below, since its Log takes the same mutex. Only this failure
  // is logged; a successful open returns without a log line.
  if (!file || handle == nullptr) return Finish(LoadScenario(), "TRLSym_OpenProject", "", 1);
  Project p;
  std::string line;
  while (std::getline(file, line))
    if (!line.empty()) p.programs.push_back(line);
  std::lock_guard<std::mutex> lock(g_mutex);
  *handle = g_nextProject++;
  g_projects[*handle] = std::move(p);
  return kSuccess;
}

// Returns 1 for an unknown handle, a project without programs or a null buffer. Otherwise it
// rewinds the search, so the following call goes on with index 1.
TRL_API std::uint32_t PLATFORM_STDCALL TRLSym_FindFirstProgram(std::int32_t handle, char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_projects.find(handle);
  if (it == g_projects.end() || it->second.programs.empty() || name == nullptr) return 1;
  it->second.next = 1;
  return CopyName(name, it->second.programs[0]);
}

// With three programs, the calls after TRLSym_FindFirstProgram give indexes 1 and 2, then return 1
// and leave the position where it is. Without that first call the search begins at index 0.
TRL_API std::uint32_t PLATFORM_STDCALL TRLSym_FindNextProgram(std::int32_t handle, char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_projects.find(handle);
  if (it == g_projects.end() || name == nullptr ||
      it->second.next >= it->second.programs.size())
    return 1;
  return CopyName(name, it->second.programs[it->second.next++]);
}

// The search position lives in the project, so ending a search frees nothing.
TRL_API std::uint32_t PLATFORM_STDCALL TRLSym_FindCloseProgram(std::int32_t) { return kSuccess; }

// Erasing an unknown handle does nothing, so closing twice also succeeds.
TRL_API std::uint32_t PLATFORM_STDCALL TRLSym_CloseProject(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_projects.erase(handle);
  return kSuccess;
}

// An unknown handle gives 0, the same as an empty project.
TRL_API std::int32_t PLATFORM_STDCALL TRLSym_GetProgramCount(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_projects.find(handle);
  return it == g_projects.end() ? 0 : static_cast<std::int32_t>(it->second.programs.size());
}

// The choice is not remembered, and neither handle nor name is checked.
TRL_API std::uint32_t PLATFORM_STDCALL TRLSym_SelectProgram(std::int32_t, const char*) {
  return kSuccess;
}
#endif
