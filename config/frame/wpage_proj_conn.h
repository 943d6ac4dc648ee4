// The notebook page "proj_verbindungen" of a device-type panel: the
// device's 16 project connections, edited in the connection entry dialog.
// The panel base creates it; the panel shows it for connection type 3.
#pragma once

#include "config/frame/conn_list_page.h"
#include "config/model/device_entry.h"

namespace config {

class wPageProjConn : public ConnListPage {
 public:
  wPageProjConn(ProgramData& data, wxWindow* parent, wxWindowID id,
                const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);
  ~wPageProjConn() override;

 protected:
  void CreateColumns() override;
  bool HasList(std::int32_t device) const override;
  EntryFacts Facts(std::int32_t device, int row) const override;
  void SetEntryColumns(std::int32_t device, long row) override;
  void SetPlcNr(std::int32_t device, int row, std::int32_t plcNr) override;
  void ClearEntry(std::int32_t device, int row) override;
  int OpenEntryDialog(std::int32_t device, int row, ConnEntryEdit& edit) override;
  bool ShowTypeColumn() const override { return true; }

 private:
  ProjectedConnEntry* EntryAt(std::int32_t device, int row) const;
};

}  // namespace config
