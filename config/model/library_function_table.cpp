/*
 * Fills a table of function pointers from a library loaded at run time and from the program's own
 * parameter store, and wraps some of them in calls that return C++ strings and lists. BindLibrary
 * must run before the pointers are used; the library's stay null when binding fails, while the
 * store's are set either way. The symbol functions are bound separately, on first use, and may
 * come from the main library or from a second one. UnbindLibrary, which the destructor also runs,
 * releases both libraries and stops the store.
 */
#include "config/model/library_function_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/model/access_points.h"
#include "config/model/program_options.h"
#include "params/device_file.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/narrow_text.h"

namespace config {

LibraryFunctionTable::LibraryFunctionTable(std::string programPath)
    : m_ProgramPath(std::move(programPath)) {}

LibraryFunctionTable::~LibraryFunctionTable() { UnbindLibrary(); }

std::string LibraryFunctionTable::LibraryFilePath(const char* baseName) const {
  const std::filesystem::path folder = platform::PathFromNarrow(m_ProgramPath).parent_path();
  return platform::NarrowPath(folder / platform::SharedLibraryFileName(baseName));
}

// Covers the library's pointers alone; those of the own store do not depend on the library and are
// left as they are.
void LibraryFunctionTable::ClearLibraryEntries() {
  SetParaPath = nullptr;
  HasFunc = nullptr;
  OpenDevice = CloseDevice = nullptr;
  DialUp = HangUp = InitAdapter = ExitAdapter = nullptr;
  GetLifelist = nullptr;
  PLCConnect = nullptr;
  PLCConnectEx = nullptr;
  PLCDisconnect = nullptr;
  ReadMLFBNr = nullptr;
  ReadFlagBytes = nullptr;
  LoadErrorFile = nullptr;
  GetErrorMsg = nullptr;
  GetVersionEx = nullptr;
  Text2DataRW = DataRW2Text = nullptr;
}

bool LibraryFunctionTable::BindLibrary(ProgramOptions& options) {
  configuredDeviceCount = options.ConfiguredDeviceCount;
  library = platform::LoadLibraryByPath(LibraryFilePath());
  bool bound = false;
  if (library != nullptr) {
    FnGetMaxDevices getMaxDevices = nullptr;
    // The library's order; its maximum is asked as soon as its entry is
    // found and not kept.
    const platform::Binding first[] = {
        platform::Bind("TRL_SetParaPath", SetParaPath),
        platform::Bind("TRL_HasFunc", HasFunc),
        platform::Bind("TRL_OpenDevice", OpenDevice),
        platform::Bind("TRL_CloseDevice", CloseDevice),
        platform::Bind("TRL_DialUp", DialUp),
        platform::Bind("TRL_HangUp", HangUp),
        platform::Bind("TRL_InitAdapter", InitAdapter),
        platform::Bind("TRL_ExitAdapter", ExitAdapter),
        platform::Bind("TRL_GetLifelist", GetLifelist),
        platform::Bind("TRL_PLCConnect", PLCConnect),
        platform::Bind("TRL_PLCConnectEx", PLCConnectEx),
        platform::Bind("TRL_PLCDisconnect", PLCDisconnect),
        platform::Bind("TRL_ReadMLFBNr", ReadMLFBNr),
        platform::Bind("TRL_ReadFlagBytes", ReadFlagBytes),
        platform::Bind("TRL_LoadErrorFile", LoadErrorFile),
        platform::Bind("TRL_GetErrorMsg", GetErrorMsg),
        platform::Bind("TRL_GetVersionEx", GetVersionEx),
        platform::Bind("TRL_GetMaxDevices", getMaxDevices),
        platform::Bind("TRL_Text2DataRW", Text2DataRW),
        platform::Bind("TRL_DataRW2Text", DataRW2Text),
    };
    bound = true;
    // Addresses are stored while the loop runs, so a missing name leaves the table half filled
    // until the block after the loop clears it.
    for (const platform::Binding& b : first) {
      void* address = platform::FindSymbol(library, b.Name());
      if (address == nullptr) {
        bound = false;
        break;
      }
      b.Store(address);
      // Not null only in the pass that has just stored this entry. Setting it back to null below
      // keeps the later passes from asking again. A count lowered here stays lowered even if a
      // later entry is missing.
      if (getMaxDevices != nullptr) {
        // A maximum below one would leave no device to edit: ignored.
        const std::int32_t maximum = getMaxDevices();
        if (maximum >= 1)
          options.DeviceCountInEffect = std::min(options.DeviceCountInEffect, maximum);
        getMaxDevices = nullptr;
      }
    }
  }
  // Pointers into a freed library must not survive it, so a partial binding is wiped together with
  // the handle. With no library loaded this only resets null values.
  if (!bound) {
    if (library != nullptr) platform::FreeLibraryHandle(library);
    library = nullptr;
    ClearLibraryEntries();
  }
  // The flag keeps a second BindLibrary from starting a running store again; after a failed start
  // the next call tries once more.
  if (!m_StoreStarted) m_StoreStarted = Paras_LibraryInit(m_ProgramPath.c_str());
  ReadDevice = &::ReadDevice;
  WriteDevice = &::WriteDevice;
  GetDevType = &::TRL_GetDevType;
  SetDevType = &::TRL_SetDevType;
  GetParas = &::TRL_GetParas;
  SetParas = &::TRL_SetParas;
  GetAccessPointNames = &config::GetAccessPointNames;
  GetAccessPointProtocol = &config::GetAccessPointProtocol;
  // Applied outside the library branch, so the limit also holds when no library was found.
  options.DeviceCountInEffect = std::min(options.DeviceCountInEffect, kMaxDevices);
  return bound;
}

// Can be called repeatedly: handles are set to null once freed and the store flag is reset, so the
// destructor does nothing twice after an explicit call.
void LibraryFunctionTable::UnbindLibrary() {
  // The symbol functions may lie in the library about to go.
  UnbindSymbolFunctions();
  if (library != nullptr) platform::FreeLibraryHandle(library);
  library = nullptr;
  ClearLibraryEntries();
  if (m_StoreStarted) Paras_Cleanup();
  m_StoreStarted = false;
}

namespace {
constexpr std::int32_t kErrorTextSize = 256;
constexpr std::size_t kVersionTextSize = 32;
}  // namespace

std::string LibraryFunctionTable::ErrorText(trl::Result code) const {
  if (GetErrorMsg == nullptr) return {};
  char text[kErrorTextSize] = {};
  const std::int32_t n = GetErrorMsg(code, text, kErrorTextSize);
  if (n <= 0) return {};
  // The shortest of three lengths wins: the returned count, the buffer size and the first NUL. A
  // count of 300 is cut to 256; a count of 10 with a NUL at index 4 gives 4 characters.
  std::string out(text, strnlen(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(text))));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string LibraryFunctionTable::VersionText() const {
  if (GetVersionEx == nullptr) return {};
  std::int32_t v[4] = {};
  char text[kVersionTextSize] = {};
  if (GetVersionEx(&v[0], &v[1], &v[2], &v[3], text) != trl::TRL40_SUCCESS) return {};
  // Wide enough for the longest result: four numbers of up to 11 characters, three points, a blank
  // and 32 characters of text make 80, plus the NUL, within 96 bytes.
  char out[kVersionTextSize + 64];
  std::snprintf(out, sizeof(out), "%d.%d.%d.%d %.*s", static_cast<int>(v[0]),
                static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
                static_cast<int>(strnlen(text, sizeof(text))), text);
  return out;
}

std::string LibraryFunctionTable::GetLibraryPath() const {
  const std::string path = LibraryFilePath();
  // Loaded only to learn whether it loads from there; the handle is given back at once and the
  // member library is not touched.
  platform::LibHandle lib = platform::LoadLibraryByPath(path);
  if (lib == nullptr) return {};
  platform::FreeLibraryHandle(lib);
  return path;
}

bool LibraryFunctionTable::BindSymbolFunctions() {
  // One pointer can stand for all seven, because every failed attempt ends in
  // UnbindSymbolFunctions, which clears them together.
  if (SymOpenProject != nullptr) return true;
  const platform::Binding table[] = {
      platform::Bind("TRLSym_OpenProject", SymOpenProject),
      platform::Bind("TRLSym_FindFirstProgram", SymFindFirstProgram),
      platform::Bind("TRLSym_FindNextProgram", SymFindNextProgram),
      platform::Bind("TRLSym_FindCloseProgram", SymFindCloseProgram),
      platform::Bind("TRLSym_CloseProject", SymCloseProject),
      platform::Bind("TRLSym_GetProgramCount", SymGetProgramCount),
      platform::Bind("TRLSym_SelectProgram", SymSelectProgram),
  };
  // On success here symbolLibrary stays null, so unbinding the symbol functions later frees no
  // library; the handle belongs to the main binding.
  if (library != nullptr && platform::BindAll(library, table)) return true;
  symbolLibrary = platform::LoadLibraryByPath(LibraryFilePath(kSymbolLibraryBaseName));
  if (symbolLibrary != nullptr && platform::BindAll(symbolLibrary, table)) return true;
  UnbindSymbolFunctions();
  return false;
}

std::vector<std::string> LibraryFunctionTable::ListProjectPrograms(
    const std::string& projectPath) {
  std::vector<std::string> names;
  if (!BindSymbolFunctions()) return names;
  std::int32_t project = 0;
  if (SymOpenProject(projectPath.c_str(), &project) != trl::TRL40_SUCCESS) return names;
  char name[kProgramNameSize] = {};
  for (trl::Result r = SymFindFirstProgram(project, name);
       r == trl::TRL40_SUCCESS && names.size() < kMaxProjectPrograms;
       r = SymFindNextProgram(project, name)) {
    name[kProgramNameSize - 1] = '\0';
    if (name[0] != '\0') names.emplace_back(name);
    // Emptied before the next search, so a call that succeeds without writing a name adds nothing
    // instead of repeating the previous one.
    name[0] = '\0';
  }
  // Reached also when the first search finds nothing. The search is closed before the project it
  // runs in.
  SymFindCloseProgram(project);
  SymCloseProject(project);
  return names;
}

void LibraryFunctionTable::UnbindSymbolFunctions() {
  SymOpenProject = nullptr;
  SymFindFirstProgram = SymFindNextProgram = nullptr;
  SymFindCloseProgram = SymCloseProject = nullptr;
  SymGetProgramCount = nullptr;
  SymSelectProgram = nullptr;
  if (symbolLibrary != nullptr) platform::FreeLibraryHandle(symbolLibrary);
  symbolLibrary = nullptr;
}

}  // namespace config
