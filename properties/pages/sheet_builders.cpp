/*
 * Builds and runs the modal settings sheets and offers them through a table looked up by interface
 * type. Each per-type function ends in ShowSettingsSheet, which presets the type's working copy,
 * reads the logical device's record into it, shows the pages and writes the copy back after OK.
 * The pages edit that same copy, so the steps must keep this order: a preset after the read would
 * wipe what was read. ShowSheetPages does the Windows part and takes its pages from the caller.
 */
#include "properties/pages/sheet_builders.h"

#include <commctrl.h>

#include <array>
#include <cstring>
#include <vector>

#include "properties/pages/bus_page.h"
#include "properties/pages/diagnosis_pages.h"
#include "properties/pages/module_state.h"
#include "properties/pages/options_page.h"
#include "properties/pages/page_help.h"
#include "properties/pages/record_faults.h"
#include "properties/pages/settings_pages.h"
#include "properties/pages/station_pages.h"
#include "properties/pages/working_copies.h"
#include "properties/records/data_exports.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"

namespace props {

namespace {

// PSH_PROPSHEETPAGE says that the header points to an array of page structures and not to page
// handles; ShowSheetPages fills ppsp to match.
constexpr DWORD kSheetFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_HASHELP;
constexpr std::uint32_t kMultiMasterOn = 1;
constexpr std::uint32_t kForceDptOn = 1;

// One bit per interface type: type 3 gives 8. The types must stay below 32.
std::uint32_t DevMask(std::uint32_t type) { return 1u << type; }

using PageSpec = SheetPage;

struct SheetSpec {
  std::uint32_t type;
  std::vector<PageSpec> pages;
  UINT startPage;
};

// Pages in the order the sheet shows them.
const std::vector<SheetSpec>& Sheets() {
  // Built at the first call and kept for the life of the module. The sheets hand out pointers into
  // these page infos, so the entries must not move or change afterwards.
  static const std::vector<SheetSpec> sheets = [] {
    auto page = [](std::uint32_t type, int id, HelpTableId table, DLGPROC proc) {
      return PageSpec{{id, table, DevMask(type)}, proc};
    };
    // The options page traces with the lite adapter's mask in every sheet.
    auto options = [&](std::uint32_t) { return page(wire::kTypeZV, IDD_OPTIONS, HelpTableId::kOptions, OptionsPageProc); };
    using wire::kTypePrB;
    using wire::kTypeSaia;
    using wire::kTypeTRL;
    using wire::kTypeTvx;
    using wire::kTypeZV;
    using wire::kTypeZVPro;
    using wire::kTypeZVUsb;
    // Index of the page that opens in front, counted from 0. The second is the station page for
    // the ZV and ZVPro types and the board page for PrB.
    constexpr UINT kFirst = 0;
    constexpr UINT kSecond = 1;
    return std::vector<SheetSpec>{
        {kTypeTvx, {page(kTypeTvx, IDD_SOFTPLC, HelpTableId::kSoftPlc, SoftPlcPageProc), options(kTypeTvx)}, kFirst},
        {kTypeTRL,
         {page(kTypeTRL, IDD_LIBDEVICE, HelpTableId::kLibDevice, LibDevicePageProc), options(kTypeTRL)},
         kFirst},
        {kTypeZV,
         {page(kTypeZV, IDD_BUS_ZV, HelpTableId::kBusZV, BusPageProc<IDD_BUS_ZV>),
          page(kTypeZV, IDD_STATIONS_ZV, HelpTableId::kBusZV, StationPageProc), options(kTypeZV)},
         kSecond},
        {kTypeZVPro,
         {page(kTypeZVPro, IDD_BUS_ZVPRO, HelpTableId::kBusZVPro, BusPageProc<IDD_BUS_ZVPRO>),
          page(kTypeZVPro, IDD_STATIONS_ZVPRO, HelpTableId::kBusZVPro, StationPageProc), options(kTypeZVPro)},
         kSecond},
        {kTypeZVUsb,
         {page(kTypeZVUsb, IDD_BUS_ZVUSB, HelpTableId::kBusZVUsb, BusPageProc<IDD_BUS_ZVUSB>), options(kTypeZVUsb)},
         kFirst},
        {kTypePrB,
         {page(kTypePrB, IDD_BUS_PRB, HelpTableId::kBoard, BusPageProc<IDD_BUS_PRB>),
          page(kTypePrB, IDD_BOARD, HelpTableId::kBoard, BoardPageProc), options(kTypePrB)},
         kSecond},
        {kTypeSaia, {page(kTypeSaia, IDD_SERIAL, HelpTableId::kSerial, SerialPageProc), options(kTypeSaia)}, kFirst},
    };
  }();
  return sheets;
}

const SheetSpec* FindSheet(std::uint32_t type) {
  for (const SheetSpec& s : Sheets()) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

// The presets before the record is read: the soft PLC's defaults, a cleared
// bus record with the multi-master flags, or (lite adapter and board) only
// the size, keeping the rest of the last contents.
void Preset(std::uint32_t type, wire::SetInitData& copy) {
  switch (type) {
    case wire::kTypeTvx:
      records::InitSoftPlcRecord(copy);
      break;
    case wire::kTypeZV:
    case wire::kTypePrB:
      // Set before the read, which is handed this same copy.
      copy.head.size = wire::kBusSize;
      break;
    default:
      // Clears the bus part first; the size and the two flags must follow, or they would be wiped
      // again.
      std::memset(&copy, 0, wire::kBusSize);
      copy.head.size = wire::kBusSize;
      copy.bus.MultiMasterNetwork = kMultiMasterOn;
      copy.bus.L4_Force_Dpt = kForceDptOn;
      break;
  }
}

// Preset, read, the sheet (none for the two adapter families that the
// installer calls without window), write after OK.
int ShowSettingsSheet(std::uint32_t type, HWND owner, const char* logDevice, const char* caption) {
  wire::SetInitData* copy = SettingsCopy(type);
  const SheetSpec* spec = FindSheet(type);
  // A type without working copy or sheet answers 0, the same as Cancel.
  if (copy == nullptr || spec == nullptr) return 0;
  Preset(type, *copy);
  // Without an owner window these two types are read and written straight back, with no sheet and
  // no message. The other types show their sheet even with a null owner.
  const bool silent = owner == nullptr && (type == wire::kTypeZVPro || type == wire::kTypeZVUsb);
  if (const int read = OrvixPlexonReadData(logDevice, copy); read != 0) {
    // A record it cannot read would show as defaults that OK stores: say
    // why nothing opens instead.
    if (!silent) {
      // The name may be null, which std::string cannot be built from, so an empty one stands in.
      MessageBoxA(owner, RecordNotReadMessage(logDevice != nullptr ? logDevice : "", read).c_str(),
                  LoadResString(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONERROR);
    }
    return 0;
  }
  if (!silent) {
    const int sheet = ShowSheetPages(spec->pages, spec->startPage, owner, caption);
    // Cancel (0) and a sheet that could not be made (-1) go back to the caller unwritten. The
    // pages may have changed the working copy by then, but the record keeps its old contents.
    if (sheet != 1) return sheet;
  }
  // A failed write answers 0, so the caller cannot tell it from Cancel.
  return OrvixPlexonWriteData(logDevice, copy) == 0 ? 1 : 0;
}

template <std::uint32_t Type>
int ShowTypeSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowSettingsSheet(Type, owner, logDevice, caption);
}

}  // namespace

// The caller's vector must live until this returns, as the sheet holds pointers into it. The call
// is modal, so a local vector is enough.
int ShowSheetPages(const std::vector<SheetPage>& pages, UINT startPage, HWND owner, const char* caption) {
  std::vector<PROPSHEETPAGEA> sheetPages(pages.size());
  for (std::size_t i = 0; i < sheetPages.size(); ++i) {
    PROPSHEETPAGEA& p = sheetPages[i];
    // Members left unset have to be zero, as Windows reads them according to the flags.
    std::memset(&p, 0, sizeof p);
    p.dwSize = sizeof p;
    p.dwFlags = PSP_HASHELP;
    p.hInstance = g_Module.resourceLibrary;
    p.pszTemplate = MAKEINTRESOURCEA(pages[i].info.templateId);
    p.pfnDlgProc = pages[i].proc;
    // The page gets the address of its info and not a copy.
    p.lParam = reinterpret_cast<LPARAM>(&pages[i].info);
  }
  PROPSHEETHEADERA header;
  std::memset(&header, 0, sizeof header);
  header.dwSize = sizeof header;
  header.dwFlags = kSheetFlags;
  header.hwndParent = owner;
  header.hInstance = g_Module.resourceLibrary;
  header.pszCaption = caption;
  header.nPages = static_cast<UINT>(sheetPages.size());
  header.nStartPage = startPage;
  // The array belongs to this function and stays valid until PropertySheetA returns, after the
  // sheet has closed.
  header.ppsp = sheetPages.data();
  return static_cast<int>(PropertySheetA(&header));
}

int ShowTvxSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypeTvx>(owner, logDevice, caption);
}
int ShowTRLSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypeTRL>(owner, logDevice, caption);
}
int ShowZVSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypeZV>(owner, logDevice, caption);
}
int ShowZVProSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypeZVPro>(owner, logDevice, caption);
}
int ShowZVUsbSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypeZVUsb>(owner, logDevice, caption);
}
int ShowPrBSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypePrB>(owner, logDevice, caption);
}
int ShowSaiaSettingsSheet(HWND owner, const char* logDevice, const char* caption) {
  return ShowTypeSettingsSheet<wire::kTypeSaia>(owner, logDevice, caption);
}

namespace {

// Rows are found by type, so their order does not matter. The count must match the rows: one too
// many would leave a row of type 0 with null builders. Callers have to test the diagnosis builder
// for null before use.
const std::array<SheetBuilders, 7> kBuilders = {{
    {wire::kTypeZV, ShowZVSettingsSheet, nullptr},
    {wire::kTypeZVPro, ShowZVProSettingsSheet, ShowZVProDiagSheet},
    {wire::kTypeZVUsb, ShowZVUsbSettingsSheet, ShowZVUsbDiagSheet},
    {wire::kTypeTvx, ShowTvxSettingsSheet, nullptr},
    {wire::kTypePrB, ShowPrBSettingsSheet, ShowPrBDiagSheet},
    {wire::kTypeTRL, ShowTRLSettingsSheet, nullptr},
    {wire::kTypeSaia, ShowSaiaSettingsSheet, nullptr},
}};

}  // namespace

const SheetBuilders* FindSheetBuilders(std::uint32_t type) {
  for (const SheetBuilders& b : kBuilders) {
    if (b.type == type) return &b;
  }
  return nullptr;
}

}  // namespace props
