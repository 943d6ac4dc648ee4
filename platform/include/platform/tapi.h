// The telephony API's line calls, bound by name from the system's TAPI
// library ("tapi32.dll" from the system folder) for the enumeration of modem
// lines; elsewhere TAPI is missing. Records, numbers and behaviour are
// TAPI's. Used by the parameter store's modem line names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dynlib.h"
#include "platform/export.h"

namespace platform::tapi {

using LineApp = void*;  // HLINEAPP
using Line = void*;     // HLINE
using Handle = void*;   // HANDLE

inline constexpr std::int32_t kLineErrStructureTooSmall = static_cast<std::int32_t>(0x8000004D);
inline constexpr std::uint32_t kLineMediaModeUnknown = 0x02;
inline constexpr std::uint32_t kLineMediaModeDataModem = 0x10;
inline constexpr std::uint32_t kLineFeatureMakeCall = 0x08;
inline constexpr std::uint32_t kLineInitializeExOptionUseEvent = 2;

#pragma pack(push, 1)

// LINEINITIALIZEEXPARAMS (TAPI packs its records): 24 bytes in 32-bit
// programs, 28 in 64-bit ones.
struct LineInitializeExParams {
  std::uint32_t totalSize;
  std::uint32_t neededSize;
  std::uint32_t usedSize;
  std::uint32_t options;
  Handle event;  // or the completion port, by the options
  std::uint32_t completionKey;
};

// LINEEXTENSIONID
struct LineExtensionId {
  std::uint32_t id[4];
};

// The fixed part of LINEDEVCAPS up to the line features (TAPI 1.4); the
// variable part (names, device classes) follows in the same buffer at the
// offsets the record gives.
struct LineDevCaps {
  std::uint32_t totalSize;
  std::uint32_t neededSize;
  std::uint32_t usedSize;
  std::uint32_t providerInfoSize;
  std::uint32_t providerInfoOffset;
  std::uint32_t switchInfoSize;
  std::uint32_t switchInfoOffset;
  std::uint32_t permanentLineId;
  std::uint32_t lineNameSize;
  std::uint32_t lineNameOffset;
  std::uint32_t stringFormat;
  std::uint32_t addressModes;
  std::uint32_t numAddresses;
  std::uint32_t bearerModes;
  std::uint32_t maxRate;
  std::uint32_t mediaModes;
  std::uint32_t fields64[43];  // tone, digit, media control, UUI and dial fields
  std::uint32_t lineFeatures;
};

#pragma pack(pop)

static_assert(sizeof(LineInitializeExParams) == 20 + sizeof(void*));
static_assert(offsetof(LineInitializeExParams, event) == 16);
static_assert(sizeof(LineExtensionId) == 16);
static_assert(offsetof(LineDevCaps, permanentLineId) == 28);
static_assert(offsetof(LineDevCaps, lineNameSize) == 32);
static_assert(offsetof(LineDevCaps, lineNameOffset) == 36);
static_assert(offsetof(LineDevCaps, mediaModes) == 60);
static_assert(offsetof(LineDevCaps, lineFeatures) == 236);
static_assert(sizeof(LineDevCaps) == 240);

// Entry types, by the entry's own name.
using FnlineInitializeExA = std::int32_t(PLATFORM_STDCALL*)(LineApp* lineApp, void* instance,
                                                            void* callback, const char* appName,
                                                            std::uint32_t* numDevs,
                                                            std::uint32_t* apiVersion,
                                                            LineInitializeExParams* params);
using FnlineNegotiateAPIVersion = std::int32_t(PLATFORM_STDCALL*)(LineApp lineApp,
                                                                  std::uint32_t deviceId,
                                                                  std::uint32_t lowVersion,
                                                                  std::uint32_t highVersion,
                                                                  std::uint32_t* apiVersion,
                                                                  LineExtensionId* extensionId);
using FnlineGetDevCapsA = std::int32_t(PLATFORM_STDCALL*)(LineApp lineApp, std::uint32_t deviceId,
                                                          std::uint32_t apiVersion,
                                                          std::uint32_t extVersion,
                                                          LineDevCaps* devCaps);
using FnlineClose = std::int32_t(PLATFORM_STDCALL*)(Line line);
using FnlineShutdown = std::int32_t(PLATFORM_STDCALL*)(LineApp lineApp);

// The bound entries of one user; all set or all null.
struct TapiTable {
  LibHandle library = nullptr;
  FnlineInitializeExA lineInitializeExA = nullptr;
  FnlineNegotiateAPIVersion lineNegotiateAPIVersion = nullptr;
  FnlineGetDevCapsA lineGetDevCapsA = nullptr;
  FnlineClose lineClose = nullptr;
  FnlineShutdown lineShutdown = nullptr;
};

// Loads the TAPI library and binds every entry: true with all of them set;
// false with the table empty and nothing kept loaded when the library or an
// entry is missing. Natively TAPI is always missing.
bool LoadTapiTable(TapiTable& table);
// Unloads what LoadTapiTable loaded and empties the table.
void ReleaseTapiTable(TapiTable& table);

// The platform's TAPI library: opened by full path, its entries, released.
LibHandle OpenTapiLibrary();
void* FindTapiEntry(LibHandle lib, const char* name);
void CloseTapiLibrary(LibHandle lib);

// Where the library comes from: the platform's, unless a test puts its own
// in place (a scripted TAPI).
struct TapiLibraryProvider {
  LibHandle (*open)();
  void* (*find)(LibHandle lib, const char* name);
  void (*close)(LibHandle lib);
};

// Tests only, while no table is loaded; nullptr restores the platform's.
void SetTapiLibraryProviderForTest(const TapiLibraryProvider* provider);

}  // namespace platform::tapi
