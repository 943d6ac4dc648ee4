#include "properties/pages/sheet_builders.h"

#include <array>

#include "properties/records/data_exports.h"
#include "properties/records/set_init_data.h"
#include "properties/records/working_records.h"

namespace props {

namespace {

// The bus working record of a type is the one at its type number less one.
constexpr std::size_t kWorkingIndexZVPro = records::kTypeZVPro - 1;
constexpr std::size_t kWorkingIndexZVUsb = records::kTypeZVUsb - 1;

// A sheet whose pages are not part of this DLL yet: as a sheet that cannot
// be created, so nothing is read or written.
int SheetNotBuilt(HWND, const char*, const char*) { return kSheetFailed; }

// The settings of the two adapter families that the installer carries over
// without a window: preset, read from wherever the record lies, written
// back into the current store.
int AdapterSettings(std::size_t workingIndex, HWND owner, const char* logDevice, const char* caption) {
  records::SetInitData* copy = records::WorkingBusRecord(workingIndex);
  if (copy == nullptr) return 0;
  records::InitBusRecord(*copy);
  if (OrvixPlexonReadData(logDevice, copy) != 0) return 0;
  if (owner != nullptr) {
    const int sheet = SheetNotBuilt(owner, logDevice, caption);
    if (sheet != 1) return sheet;
  }
  return OrvixPlexonWriteData(logDevice, copy) == 0 ? 1 : 0;
}

int ShowZVProSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return AdapterSettings(kWorkingIndexZVPro, owner, logDevice, caption);
}

int ShowZVUsbSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return AdapterSettings(kWorkingIndexZVUsb, owner, logDevice, caption);
}

const std::array<SheetBuilders, 7> kBuilders = {{
    {records::kTypeZV, SheetNotBuilt, nullptr},
    {records::kTypeZVPro, ShowZVProSettingsSheet, SheetNotBuilt},
    {records::kTypeZVUsb, ShowZVUsbSettingsSheet, SheetNotBuilt},
    {records::kTypeTvx, SheetNotBuilt, nullptr},
    {records::kTypePrB, SheetNotBuilt, SheetNotBuilt},
    {records::kTypeTRL, SheetNotBuilt, nullptr},
    {records::kTypeSaia, SheetNotBuilt, nullptr},
}};

}  // namespace

const SheetBuilders* FindSheetBuilders(std::uint32_t type) {
  for (const SheetBuilders& b : kBuilders) {
    if (b.type == type) return &b;
  }
  return nullptr;
}

}  // namespace props
