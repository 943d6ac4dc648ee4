// The per-type exports of the properties DLL that the PG/PC interface's
// settings tool, rundll32 and the installer call: Create and Delete (the
// rundll32 form), Install, Deinstall, Settings and Diag of each interface
// type. Thin shells: the registry work is the portable registration code,
// the sheets are the builders' of each type.
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/trace.h"
#include "properties/pages/module_state.h"
#include "properties/pages/sheet_builders.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "properties/records/type_registration.h"

namespace {

constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;
// What Settings and Diag answer when no resource library can be loaded.
constexpr int kNoResources = 1;
// What the lite adapter's Diag answers: it has no diagnosis sheet.
constexpr int kNoDiagnosis = 0;

// Keeps the low 32 bits. A window handle loses nothing by this, since Windows uses only 32
// significant bits for it even in a 64-bit process. A module instance is an address there and may
// lose its upper half, so the number cannot be turned back into a pointer.
std::uint32_t Handle32(const void* handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// A null text must not reach a %s of the trace, so it is shown as empty.
const char* Arg(const char* text) { return text != nullptr ? text : ""; }

// The name serves the trace lines of ShowSheet. A type that is not in the interface table gives an
// empty name, not an error.
std::string Name(std::uint32_t type, const char* operation) {
  const records::InterfaceType* t = records::FindInterfaceType(type);
  return t != nullptr ? records::ExportName(*t, operation) : std::string();
}

// Packs the four rundll32 arguments for the portable registration code, which knows no Windows
// handle types. The command line is passed on as a pointer and not copied, so the result must not
// outlive the export call.
records::ExportCall Call(HWND window, HINSTANCE instance, LPSTR cmdLine, int cmdShow) {
  records::ExportCall call;
  call.window = Handle32(window);
  call.instance = Handle32(instance);
  call.cmdLine = cmdLine;
  call.cmdShow = cmdShow;
  return call;
}

// Create and Delete have no result in the rundll32 form, so a failure cannot be reported to the
// caller from here. Exceptions end here because they must not unwind through the exported function
// into a foreign caller.
void Create(std::uint32_t type, HWND window, HINSTANCE instance, LPSTR cmdLine, int cmdShow) {
  try {
    // The Windows version is handed over as a function and not as a value, so it is determined
    // only if the registration code asks for it.
    records::CreateInterfaceType(type, Call(window, instance, cmdLine, cmdShow), props::g_Module.is64BitOs,
                                 [] { return static_cast<std::uint32_t>(props::GetVersionOS()); });
  } catch (...) {
  }
}

void Delete(std::uint32_t type, HWND window, HINSTANCE instance, LPSTR cmdLine, int cmdShow) {
  try {
    records::DeleteInterfaceType(type, Call(window, instance, cmdLine, cmdShow), props::g_Module.is64BitOs);
  } catch (...) {
  }
}

// Only the answer 1 becomes TRUE. Any other number, and an exception as well, reaches the
// installer as FALSE.
BOOL Install(std::uint32_t type, const char* hardwareId, const char* deviceId, const char* language, HWND window) {
  try {
    return records::InstallInterfaceType(type, hardwareId, deviceId, language, Handle32(window)) == 1 ? TRUE
                                                                                                      : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// Same mapping as Install, with the class number passed on in addition.
BOOL Deinstall(std::uint32_t type, const char* hardwareId, const char* deviceId, const char* language,
               HWND window, const char* classNo) {
  try {
    return records::DeinstallInterfaceType(type, hardwareId, deviceId, language, Handle32(window), classNo) == 1
               ? TRUE
               : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// Settings and Diag alike: trace, texts, resource library, the builder.
int ShowSheet(std::uint32_t type, const char* operation, HWND window, const char* logDevice, const char* caption,
              bool diagnosis) {
  // This value stands if SetLanguageRes does not answer 1, so the caller gets 1 when no sheet
  // could be shown for want of texts.
  int result = kNoResources;
  try {
    const std::string name = Name(type, operation);
    // Each type traces under its own device bit, for example type 3 under 1u << 3 = 8. Type
    // numbers must therefore stay below 32.
    const std::uint32_t dev = 1u << type;
    trace::TrcPrintf(dev, kTrcMod, kTrcProgress, "%s: HWND=%08X RegKey=%s Title=%s", name.c_str(),
                     Handle32(window), Arg(logDevice), Arg(caption));
    // Loads the registry variables of this type before the builder runs. They are shared state of
    // the library, so each call sets them anew for its own type.
    records::OrvixPlexonInitRegVars(static_cast<std::int32_t>(type));
    if (props::SetLanguageRes() == 1) {
      const props::SheetBuilders* builders = props::FindSheetBuilders(type);
      // Null has two causes here: the type has no entry in the builders' table, or its entry has
      // no builder for the requested sheet.
      const props::SheetBuilder builder =
          builders == nullptr ? nullptr : diagnosis ? builders->diagnosis : builders->settings;
      // The builder's own result is passed through unchanged. A missing builder gives 0 for
      // Settings as well as for Diag, although the constant is named after the latter.
      result = builder != nullptr ? builder(window, logDevice, caption) : kNoDiagnosis;
    }
    trace::TrcPrintf(dev, kTrcMod, kTrcProgress, "%s: Mit %d beendet", name.c_str(), result);
  } catch (...) {
    // An exception gives 0 and not the initial 1, so it looks to the caller like a missing
    // builder. The closing trace line is skipped in this case.
    result = 0;
  }
  return result;
}

}  // namespace

// One family of exports per interface type; Diag only where the type has it.
#define ZUV_TYPE_EXPORTS(Word, type)                                                                              \
  extern "C" void CALLBACK OrvixPlexon##Word##Create(HWND window, HINSTANCE instance, LPSTR cmdLine,            \
                                                     int cmdShow) {                                               \
    Create(type, window, instance, cmdLine, cmdShow);                                                             \
  }                                                                                                               \
  extern "C" void CALLBACK OrvixPlexon##Word##Delete(HWND window, HINSTANCE instance, LPSTR cmdLine,            \
                                                     int cmdShow) {                                               \
    Delete(type, window, instance, cmdLine, cmdShow);                                                             \
  }                                                                                                               \
  extern "C" BOOL WINAPI OrvixPlexon##Word##Install(LPCSTR hardwareId, LPCSTR deviceId, LPCSTR language,        \
                                                    HWND window) {                                                \
    return Install(type, hardwareId, deviceId, language, window);                                                 \
  }                                                                                                               \
  extern "C" BOOL WINAPI OrvixPlexon##Word##Deinstall(LPCSTR hardwareId, LPCSTR deviceId, LPCSTR language,      \
                                                      HWND window, LPCSTR classNo) {                              \
    return Deinstall(type, hardwareId, deviceId, language, window, classNo);                                      \
  }                                                                                                               \
  extern "C" int WINAPI OrvixPlexon##Word##Settings(HWND window, LPCSTR logDevice, LPCSTR title) {               \
    return ShowSheet(type, "Settings", window, logDevice, title, false);                                          \
  }

// Diag takes the caption second and the logical device third.
#define ZUV_DIAG_EXPORT(Word, type)                                                           \
  extern "C" int WINAPI OrvixPlexon##Word##Diag(HWND window, LPCSTR title, LPCSTR logDevice) { \
    return ShowSheet(type, "Diag", window, logDevice, title, true);                           \
  }

// The first argument becomes part of the exported names, so ZVUsb yields OrvixPlexonZVUsbCreate,
// OrvixPlexonZVUsbSettings and so on. Callers find the functions by these names, so changing a
// word here breaks them. The word and the type constant of a line must belong together, as nothing
// else ties them. Tvx, TRL and Saia have no line in the Diag list below and so export no Diag
// function.
ZUV_TYPE_EXPORTS(ZV, wire::kTypeZV)
ZUV_TYPE_EXPORTS(ZVPro, wire::kTypeZVPro)
ZUV_TYPE_EXPORTS(ZVUsb, wire::kTypeZVUsb)
ZUV_TYPE_EXPORTS(Tvx, wire::kTypeTvx)
ZUV_TYPE_EXPORTS(PrB, wire::kTypePrB)
ZUV_TYPE_EXPORTS(TRL, wire::kTypeTRL)
ZUV_TYPE_EXPORTS(Saia, wire::kTypeSaia)

ZUV_DIAG_EXPORT(ZV, wire::kTypeZV)
ZUV_DIAG_EXPORT(ZVPro, wire::kTypeZVPro)
ZUV_DIAG_EXPORT(ZVUsb, wire::kTypeZVUsb)
ZUV_DIAG_EXPORT(PrB, wire::kTypePrB)
