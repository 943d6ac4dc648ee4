/*
 * Checks at compile time that the portable TAPI records and constants match those of the Windows
 * header, and loads tapi32.dll from the system folder. The handle from OpenTapiLibrary is used for
 * FindTapiEntry and is given back through CloseTapiLibrary.
 */
#include "platform/tapi.h"

#include <windows.h>
#include <tapi.h>

#include <cstddef>
#include <string>

namespace platform::tapi {

// The portable records must be the system's own, field for field.
static_assert(sizeof(LineInitializeExParams) == sizeof(LINEINITIALIZEEXPARAMS));
static_assert(offsetof(LineInitializeExParams, options) == offsetof(LINEINITIALIZEEXPARAMS, dwOptions));
// The system declares a union of handles here; the event is the member that goes with the
// use-event option checked below.
static_assert(offsetof(LineInitializeExParams, event) == offsetof(LINEINITIALIZEEXPARAMS, Handles));
static_assert(offsetof(LineInitializeExParams, completionKey) ==
              offsetof(LINEINITIALIZEEXPARAMS, dwCompletionKey));
static_assert(sizeof(LineExtensionId) == sizeof(LINEEXTENSIONID));
static_assert(offsetof(LineDevCaps, permanentLineId) == offsetof(LINEDEVCAPS, dwPermanentLineID));
// The name is no field of its own: its size and its offset from the start of the record locate it
// in the data behind the fixed part.
static_assert(offsetof(LineDevCaps, lineNameSize) == offsetof(LINEDEVCAPS, dwLineNameSize));
static_assert(offsetof(LineDevCaps, lineNameOffset) == offsetof(LINEDEVCAPS, dwLineNameOffset));
static_assert(offsetof(LineDevCaps, mediaModes) == offsetof(LINEDEVCAPS, dwMediaModes));
static_assert(offsetof(LineDevCaps, lineFeatures) == offsetof(LINEDEVCAPS, dwLineFeatures));
// The header's constant is unsigned with the top bit set, while line functions return a signed
// value, hence the cast.
static_assert(kLineErrStructureTooSmall == static_cast<std::int32_t>(LINEERR_STRUCTURETOOSMALL));
static_assert(kLineMediaModeDataModem == LINEMEDIAMODE_DATAMODEM &&
              kLineMediaModeUnknown == LINEMEDIAMODE_UNKNOWN);
static_assert(kLineFeatureMakeCall == LINEFEATURE_MAKECALL);
static_assert(kLineInitializeExOptionUseEvent == LINEINITIALIZEEXOPTION_USEEVENT);

LibHandle OpenTapiLibrary() {
  char folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  return LoadLibraryByPath(std::string(folder, n) + "\\tapi32.dll");
}

void* FindTapiEntry(LibHandle lib, const char* name) { return FindSymbol(lib, name); }

void CloseTapiLibrary(LibHandle lib) {
  if (lib != nullptr) FreeLibraryHandle(lib);
}

}  // namespace platform::tapi
