// The notebook page "routing" of a device-type panel: the device's 16
// routing entries, edited in the routing entry dialog. The panel base
// creates it; the panel shows it for connection type 4.
#pragma once

#include <string>

#include "config/frame/conn_list_page.h"
#include "config/model/device_entry.h"

namespace config {

class wPageRouting : public ConnListPage {
 public:
  // Opens the routing entry dialog over the page for the entry and returns
  // its result; the dialog's module plugs it in.
  using EntryDialogOpener = int (*)(ProgramData& data, wxWindow* parent, RouteEntry* entry, ConnEntryEdit& edit);
  static void SetEntryDialogOpener(EntryDialogOpener opener);
  // The routing address as text (length, bytes), from the same module.
  using AddressFormatter = std::string (*)(std::int32_t length, const std::uint8_t* bytes);
  static void SetAddressFormatter(AddressFormatter formatter);

  wPageRouting(ProgramData& data, wxWindow* parent, wxWindowID id,
               const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);
  ~wPageRouting() override;

 protected:
  void CreateColumns() override;
  bool HasList(std::int32_t device) const override;
  EntryFacts Facts(std::int32_t device, int row) const override;
  void SetEntryColumns(std::int32_t device, long row) override;
  void SetPlcNr(std::int32_t device, int row, std::int32_t plcNr) override;
  void ClearEntry(std::int32_t device, int row) override;
  int OpenEntryDialog(std::int32_t device, int row, ConnEntryEdit& edit) override;

 private:
  RouteEntry* EntryAt(std::int32_t device, int row) const;
};

}  // namespace config
