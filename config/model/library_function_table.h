// The entry points through which the configuration program reaches device
// parameters and the outside communication library "Tarlin40": the program's
// own store always, the library's device, PLC, error-text, version and
// data-record functions when it binds. Start-up binds it once; the device
// table, the device test and the OPC pages call through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "platform/dynlib.h"
#include "platform/export.h"

namespace config {

class ProgramOptions;

// The library's entries, in its own calling convention.
using FnSetParaPath = trl::Result(PLATFORM_STDCALL*)(const char* dir);
using FnHasFunc = std::int32_t(PLATFORM_STDCALL*)(std::int32_t dev, std::int32_t plc,
                                                  std::int32_t func);
using FnDevice = trl::Result(PLATFORM_STDCALL*)(std::int32_t dev);
using FnDeviceWait = trl::Result(PLATFORM_STDCALL*)(std::int32_t dev, std::int32_t wait,
                                                    std::int32_t user);
using FnGetLifelist = trl::Result(PLATFORM_STDCALL*)(std::int32_t dev, std::uint8_t* list,
                                                     std::int32_t wait, std::int32_t user);
using FnPLCConnect = trl::Result(PLATFORM_STDCALL*)(std::int32_t dev, std::int32_t plc,
                                                    std::int32_t* connNr, std::int32_t wait,
                                                    std::int32_t user);
using FnPLCConnectEx = trl::Result(PLATFORM_STDCALL*)(std::int32_t dev, std::int32_t plc,
                                                      std::int32_t rack, std::int32_t slot,
                                                      std::int32_t* connNr, std::int32_t wait,
                                                      std::int32_t user);
using FnPLCDisconnect = trl::Result(PLATFORM_STDCALL*)(std::int32_t connNr, std::int32_t wait,
                                                       std::int32_t user);
using FnReadMLFBNr = trl::Result(PLATFORM_STDCALL*)(std::int32_t connNr, char* text,
                                                    std::int32_t wait, std::int32_t user);
using FnReadFlagBytes = trl::Result(PLATFORM_STDCALL*)(std::int32_t connNr, std::int32_t first,
                                                       std::int32_t count, std::uint8_t* buffer,
                                                       std::int32_t wait, std::int32_t user);
using FnLoadErrorFile = trl::Result(PLATFORM_STDCALL*)(const char* fileName);
using FnGetErrorMsg = std::int32_t(PLATFORM_STDCALL*)(trl::Result code, char* text,
                                                      std::int32_t size);
using FnGetVersionEx = trl::Result(PLATFORM_STDCALL*)(std::int32_t* v1, std::int32_t* v2,
                                                      std::int32_t* v3, std::int32_t* v4,
                                                      char* text);
using FnGetMaxDevices = std::int32_t(PLATFORM_STDCALL*)();
using FnDataRW = trl::Result(PLATFORM_STDCALL*)(void* record, char* text);

// The program's own store.
using FnOwnDevice = trl::Result (*)(std::int32_t dev);
using FnOwnGetDevType = std::int32_t (*)(std::int32_t dev);
using FnOwnSetDevType = trl::Result (*)(std::int32_t dev, std::int32_t type);
using FnOwnGetParas = trl::Result (*)(std::int32_t dev, std::int32_t type, void* para,
                                      std::int32_t len);
using FnOwnSetParas = trl::Result (*)(std::int32_t dev, std::int32_t type, const void* para,
                                      std::int32_t len);
using FnAccessPointNames = std::int32_t (*)(char* buffer, std::int32_t size);
using FnAccessPointProtocol = std::int32_t (*)(const char* name);

// The symbol functions that list the programs of a project.
using FnSymOpenProject = trl::Result(PLATFORM_STDCALL*)(const char* path, std::int32_t* project);
using FnSymFindProgram = trl::Result(PLATFORM_STDCALL*)(std::int32_t project, char* name);
using FnSymProject = trl::Result(PLATFORM_STDCALL*)(std::int32_t project);
using FnSymGetProgramCount = std::int32_t(PLATFORM_STDCALL*)(std::int32_t project);
using FnSymSelectProgram = trl::Result(PLATFORM_STDCALL*)(std::int32_t project,
                                                          const char* name);

inline constexpr const char* kLibraryBaseName = "Tarlin40";
inline constexpr const char* kSymbolLibraryBaseName = "Tarlin40_Sym";
// The name buffer a program search writes into.
inline constexpr std::size_t kProgramNameSize = 132;
// A project lists no more programs than this (a search that never ends is cut).
inline constexpr std::size_t kMaxProjectPrograms = 4096;

class LibraryFunctionTable {
 public:
  // programPath: the program file; the library is loaded from its folder.
  explicit LibraryFunctionTable(std::string programPath);
  ~LibraryFunctionTable();
  LibraryFunctionTable(const LibraryFunctionTable&) = delete;
  LibraryFunctionTable& operator=(const LibraryFunctionTable&) = delete;

  // Binds the library's entries in their fixed order, stopping at the first
  // missing one (then none is kept); the library's maximum and 256 lower
  // the device count in effect. Starts the own store and sets its entries
  // in every case. True when the library bound.
  bool BindLibrary(ProgramOptions& options);
  void UnbindLibrary();
  bool IsLibraryBound() const { return library != nullptr; }
  // The full path of the library in the program's folder when it loads
  // there; empty otherwise.
  std::string GetLibraryPath() const;

  // The library's text of a result code, read only within the buffer it
  // filled and without a trailing CR or LF; empty when it has none or is
  // not bound.
  std::string ErrorText(trl::Result code) const;
  // "%d.%d.%d.%d %s" of the library's version; empty when not bound or it
  // fails.
  std::string VersionText() const;

  // Binds the seven symbol functions on first use: from the bound library,
  // else from "Tarlin40_Sym" in the program's folder. All seven or none (that
  // library is then unloaded again). True when they are bound.
  bool BindSymbolFunctions();
  void UnbindSymbolFunctions();
  // The non-empty program names of a project in the library's order
  // (binding the symbol functions first); empty when they are missing or
  // the project does not open.
  std::vector<std::string> ListProjectPrograms(const std::string& projectPath);

  std::int32_t configuredDeviceCount = 0;
  FnOwnDevice ReadDevice = nullptr;
  FnOwnDevice WriteDevice = nullptr;
  FnOwnGetDevType GetDevType = nullptr;
  FnOwnSetDevType SetDevType = nullptr;
  FnOwnGetParas GetParas = nullptr;
  FnOwnSetParas SetParas = nullptr;
  FnSetParaPath SetParaPath = nullptr;
  FnHasFunc HasFunc = nullptr;
  FnAccessPointNames GetAccessPointNames = nullptr;
  FnAccessPointProtocol GetAccessPointProtocol = nullptr;
  FnDevice OpenDevice = nullptr;
  FnDevice CloseDevice = nullptr;
  FnDeviceWait DialUp = nullptr;
  FnDeviceWait HangUp = nullptr;
  FnDeviceWait InitAdapter = nullptr;
  FnDeviceWait ExitAdapter = nullptr;
  FnGetLifelist GetLifelist = nullptr;
  FnPLCConnect PLCConnect = nullptr;
  FnPLCConnectEx PLCConnectEx = nullptr;
  FnPLCDisconnect PLCDisconnect = nullptr;
  FnReadMLFBNr ReadMLFBNr = nullptr;
  FnReadFlagBytes ReadFlagBytes = nullptr;
  FnLoadErrorFile LoadErrorFile = nullptr;
  FnGetErrorMsg GetErrorMsg = nullptr;
  FnGetVersionEx GetVersionEx = nullptr;
  FnDataRW Text2DataRW = nullptr;
  FnDataRW DataRW2Text = nullptr;
  platform::LibHandle library = nullptr;
  FnSymOpenProject SymOpenProject = nullptr;
  FnSymFindProgram SymFindFirstProgram = nullptr;
  FnSymFindProgram SymFindNextProgram = nullptr;
  FnSymProject SymFindCloseProgram = nullptr;
  FnSymProject SymCloseProject = nullptr;
  FnSymGetProgramCount SymGetProgramCount = nullptr;
  FnSymSelectProgram SymSelectProgram = nullptr;
  // Loaded only when the symbol functions came from "Tarlin40_Sym".
  platform::LibHandle symbolLibrary = nullptr;

 private:
  std::string LibraryFilePath(const char* baseName = kLibraryBaseName) const;
  void ClearLibraryEntries();

  std::string m_ProgramPath;
  bool m_StoreStarted = false;
};

}  // namespace config
