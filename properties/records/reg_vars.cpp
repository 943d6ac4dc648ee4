/*
 * Loads the texts of one interface type from the resources into a process-wide RegVars and hands
 * them out as copies. OrvixPlexonInitRegVars builds the whole set in a local object, so a failure
 * while building leaves the previous set untouched, then passes the PROFIBUS device name to the
 * page services. The resource loader and moduleBaseName must be set before it runs, as the stored
 * strings are not rebuilt later.
 */
#include "properties/records/reg_vars.h"

#include <array>
#include <cstdio>

#include "base/trace.h"
#include "properties/records/data_lock.h"
#include "properties/records/page_services.h"
#include "properties/records/set_init_data.h"

namespace records {

namespace {

constexpr std::uint32_t kTrcDev = 1;
constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;

struct RegVars {
  // 0 while nothing is loaded.
  std::int32_t type = 0;
  std::array<std::string, kRegVarSlots> slots;
  EntryPoints entryPoints;
};

RegVars& Vars() {
  static RegVars vars;
  return vars;
}

// Slots taken as they are, "?" included: the ids, the alias, the hardware
// id, the service and driver names and the three default devices.
bool KeepsQuestionMark(std::size_t k) { return k <= kSlotAlias || (k >= 10 && k <= kSlotProfibusLogDevice); }

// Unused slots stay empty without a resource lookup. For Saia this includes the PROFIBUS device,
// so the station/mapping name passed on is empty too.
bool SlotUnused(std::int32_t type, std::size_t k) {
  const bool ppiSlot = k == kSlotPpiLogDevice || (k >= 16 && k <= 22);
  if (type == static_cast<std::int32_t>(wire::kTypeTvx) || type == static_cast<std::int32_t>(wire::kTypeTRL))
    return ppiSlot;
  if (type == static_cast<std::int32_t>(wire::kTypeSaia)) {
    return ppiSlot || k == kSlotProfibusLogDevice || (k >= 30 && k <= 36);
  }
  return false;
}

// The type word of each interface type's entry points; type 7 has no pages
// in this DLL but is registered like the others under a word of its own.
const char* TypeWord(std::int32_t type) {
  static const char* const words[] = {"", "ZV", "ZVPro", "ZVUsb", "Tvx", "PrB", "TSIE", "Type7", "TRL", "Saia"};
  // Not range-checked: the type must lie in 0 to 9, which OrvixPlexonInitRegVars ensures before it
  // builds any entry point.
  return words[type];
}

bool HasDiagnosis(std::int32_t type) {
  return type != static_cast<std::int32_t>(wire::kTypeTvx) && type != static_cast<std::int32_t>(wire::kTypeTRL) &&
         type != static_cast<std::int32_t>(wire::kTypeSaia);
}

std::string Cut(std::string text) {
  if (text.size() > kRegVarChars - 1) text.resize(kRegVarChars - 1);
  return text;
}

std::string EntryPoint(const std::string& base, std::int32_t type, const char* operation) {
  // Base "QZPlexon02", type 1 and "Install" give "QZPlexon02X.dll,OrvixPlexonZVInstall".
  return Cut(base + "X.dll,OrvixPlexon" + TypeWord(type) + operation);
}

}  // namespace

int OrvixPlexonInitRegVars(std::int32_t type) {
  const auto lock = LockDataLayer();
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "OrvixPlexonInitRegVars: dwS7DPType=%d", type);
  RegVars& v = Vars();
  // Asking again for the type already loaded also returns -1 and keeps its texts, so -1 does not
  // always mean that nothing is loaded.
  if (type < static_cast<std::int32_t>(wire::kTypeZV) || type > static_cast<std::int32_t>(wire::kTypeSaia) ||
      type == v.type) {
    return -1;
  }
  try {
    RegVars loaded;
    loaded.type = type;
    // Each type has its own block of ids: type 3 starts two strides above kRegTextBase, and slot k
    // lies k ids further on.
    const std::uint32_t first = kRegTextBase + kRegTextStride * static_cast<std::uint32_t>(type - 1);
    for (std::size_t k = 0; k < kRegVarSlots; ++k) {
      if (SlotUnused(type, k)) continue;
      std::string text = Cut(LoadResString(first + static_cast<std::uint32_t>(k)));
      // A leading "?" marks a text as having no value, so the slot becomes empty unless it is one
      // that keeps its text as it is.
      if (!text.empty() && text[0] == '?' && !KeepsQuestionMark(k)) text.clear();
      loaded.slots[k] = std::move(text);
    }
    // Must come before the name is handed to SetStationMapLogDevice, which then gets it with the
    // suffix. The second Cut is needed because the suffix can push the text over the limit again.
    if (type == static_cast<std::int32_t>(wire::kTypeTSIE) && Is64BitOs() != 0) {
      loaded.slots[kSlotProfibusLogDevice] = Cut(loaded.slots[kSlotProfibusLogDevice] + kTsieProfibusSuffix);
    }
    const std::string& base = GetPageServices().moduleBaseName;
    loaded.entryPoints.installer = EntryPoint(base, type, "Install");
    loaded.entryPoints.uninstaller = EntryPoint(base, type, "Deinstall");
    loaded.entryPoints.propertySheet = EntryPoint(base, type, "Settings");
    if (HasDiagnosis(type)) loaded.entryPoints.diagnosis = EntryPoint(base, type, "Diag");
    loaded.entryPoints.layer4Driver = Cut(base + "L4.dll");
    v = std::move(loaded);
    SetStationMapLogDevice(v.slots[kSlotProfibusLogDevice]);
    return 0;
  } catch (...) {
    return -1;
  }
}

std::int32_t LoadedRegType() {
  const auto lock = LockDataLayer();
  return Vars().type;
}

std::string RegVar(std::size_t slot) {
  const auto lock = LockDataLayer();
  // A slot out of range gives the same empty string as an unused one.
  return slot < kRegVarSlots ? Vars().slots[slot] : std::string();
}

EntryPoints RegEntryPoints() {
  const auto lock = LockDataLayer();
  return Vars().entryPoints;
}

void ResetRegVarsForTest() {
  const auto lock = LockDataLayer();
  // Puts the type back to 0, so that the type loaded last can be loaded again.
  Vars() = RegVars();
  SetStationMapLogDevice("");
}

}  // namespace records
