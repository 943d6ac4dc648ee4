// The search dialogs' pictures: two adapters of each generation in the
// list, as a search would show them.
#include <wx/listctrl.h>

#include <cstring>

#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/pro_adapter_protocol.h"
#include "config/model/adapter_rows.h"
#include "config/adapters/wdlg_zv_search.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/app/tarlin_config_app.h"
#include "shots/config/adapter_shots.h"

namespace {

using config::wDlgZVProSearch;
constexpr long kSearchStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// Appends one row with N texts, one per column; the list must already have its columns. The first
// text creates the row and the others are set on the index InsertItem returned. With translateLast
// the last text goes through Tr, while the others are shown as they are.
template <std::size_t N>
void ShowRow(wxListCtrl* list, long data, const std::array<std::string, N>& texts, bool translateLast) {
  const long row = list->InsertItem(list->GetItemCount(), config::FromUtf8(texts[0]));
  list->SetItemData(row, data);
  for (std::size_t c = 1; c < N; ++c)
    list->SetItem(row, static_cast<long>(c),
                  translateLast && c == N - 1 ? config::Tr(texts[c]) : config::FromUtf8(texts[c]));
}

adapterclients::pro::ProAdapterRecord ProSample(std::uint8_t last, std::uint8_t type, const char* name) {
  adapterclients::pro::ProAdapterRecord r{};
  r.deviceType = type;
  const std::uint8_t ip[4] = {192, 168, 0, last};
  std::memcpy(&r.ipAddress, ip, sizeof ip);
  const std::uint8_t mac[6] = {0x00, 0x0E, 0x8C, 0x12, 0x34, last};
  std::memcpy(r.mac, mac, sizeof mac);
  std::snprintf(r.serialNumber, sizeof r.serialNumber, "PR%06u", 4000u + last);
  // snprintf cuts a name that is too long and still terminates it.
  std::snprintf(r.deviceName, sizeof r.deviceName, "%s", name);
  return r;
}

adapterclients::classic::ClassicAdapterRecord ClassicSample(std::uint8_t last, const char* type) {
  adapterclients::classic::ClassicAdapterRecord r{};
  const std::uint8_t ip[4] = {192, 168, 1, last};
  std::memcpy(&r.ipAddress, ip, sizeof ip);
  const std::uint8_t mac[6] = {0x00, 0x0E, 0x8C, 0x00, 0x10, last};
  std::memcpy(r.mac, mac, sizeof mac);
  // Only this byte of the serial number is set; the rest stays zero from the initializer.
  r.serialNumber[3] = last;
  std::snprintf(r.deviceType, sizeof r.deviceType, "%s", type);
  return r;
}

// Gives null when the dialog has no list control under this id. ShowRow uses the pointer
// unchecked, so the list must exist once the constructor is done. Both search dialogs are looked
// up with the same id.
wxListCtrl* ListOf(wxDialog* d) {
  return dynamic_cast<wxListCtrl*>(d->FindWindow(wDlgZVProSearch::ID_LIST));
}

wxDialog* MakeProSearch(wxWindow* parent) {
  auto* d = new wDlgZVProSearch(wxGetApp(), parent, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                wxDefaultSize, kSearchStyle);
  // The item data counts the rows from 0, in the order they are added.
  ShowRow(ListOf(d), 0, config::ProRowTexts(ProSample(20, 0, "Presse Halle 2")), true);
  ShowRow(ListOf(d), 1, config::ProRowTexts(ProSample(21, 9, "Lager")), true);
  // As the dialog's search does once it has its rows.
  config::FitColumnsToTexts(ListOf(d));
  return d;
}

// Differs from the PRO maker in that the last column is shown untranslated.
wxDialog* MakeClassicSearch(wxWindow* parent) {
  auto* d = new config::wDlgZVSearch(wxGetApp(), parent, 1, "angeschlossene_zuvalons", wxDefaultPosition,
                                     wxDefaultSize, kSearchStyle);
  ShowRow(ListOf(d), 0, config::ClassicRowTexts(ClassicSample(30, "ZV-MPI 1.12")), false);
  ShowRow(ListOf(d), 1, config::ClassicRowTexts(ClassicSample(31, "ZV50-MPI 2.03")), false);
  // Comes after the rows, since the widths follow their texts.
  config::FitColumnsToTexts(ListOf(d));
  return d;
}

// Registered during static initialization, so the names are known before the picture program lists
// or looks them up.
[[maybe_unused]] const bool kSearchShots = configtest::AddAdapterShots({
    {"search-pro", &MakeProSearch},
    {"search-classic", &MakeClassicSearch},
});

}  // namespace
