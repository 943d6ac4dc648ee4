// The base of every device-type parameter panel: the device number loaded,
// the project-connection, routing and OPC server pages that the panel's
// notebook may carry, and the load and store that the main window calls.
#pragma once

#include <wx/panel.h>

#include <cstdint>

#include "config/frame/program_data.h"
#include "config/model/device_entry.h"

class wxNotebook;

namespace config {

class ProgramData;
class wPageOpcServer;
class wPageProjConn;
class wPageRouting;

// The connection-type codes that bring the two list pages.
inline constexpr int kConnTypeProjected = 3;
inline constexpr int kConnTypeRouting = 4;

class wDlgBase : public wxPanel {
 public:
  wDlgBase(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
           const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
           long style = wxTAB_TRAVERSAL);
  ~wDlgBase() override;

  // Remembers the device and loads the pages that exist; true.
  virtual bool LoadDevice(std::int32_t device);
  // Stores the pages that exist, in or out of the notebook; true.
  virtual bool StoreDevice(std::int32_t device);
  // Whether the last store refused a field (its message shown, the block
  // keeping that field's value): the main window then keeps the panel.
  bool StoreRefused() const { return m_bStoreRefused; }
  void NoteRefusal() { m_bStoreRefused = true; }
  // A store begins with no refusal; the panels that store their pages
  // themselves (not through StoreDevice here) call it first.
  void BeginStore() { m_bStoreRefused = false; }

  void CreateProjConnPage(wxNotebook* notebook);
  void CreateRoutingPage(wxNotebook* notebook);
  bool AddOpcServerPage(wxNotebook* notebook);
  void RemoveOpcServerPage(wxNotebook* notebook);
  // Index -1 appends; the OPC page is moved behind the page every time.
  bool AddProjConnPage(wxNotebook* notebook, int index);
  void RemoveProjConnPage(wxNotebook* notebook);
  void ShowProjConnPage(wxNotebook* notebook, int connType, int index);
  bool AddRoutingPage(wxNotebook* notebook, int index);
  void RemoveRoutingPage(wxNotebook* notebook);
  void ShowRoutingPage(wxNotebook* notebook, int connType, int index);

  std::int32_t Device() const { return m_nDevice; }
  // The program's data the panel was built with.
  ProgramData& Data() const { return m_Data; }
  // The device's entry in the program's table; null for none.
  DeviceEntry* PanelDeviceEntry(std::int32_t device) const;
  // The panel's own block of the device (entry.*Member); null for none:
  //   auto* block = PanelBlock<&DeviceEntry::block7>(device);
  template <auto Member>
  auto* PanelBlock(std::int32_t device) const {
    DeviceEntry* entry = PanelDeviceEntry(device);
    return entry != nullptr ? &(entry->*Member) : nullptr;
  }
  wPageOpcServer* OpcServerPage() const { return m_pOpcServerPage; }
  wPageProjConn* ProjConnPage() const { return m_pProjConnPage; }
  wPageRouting* RoutingPage() const { return m_pRoutingPage; }

  // The handler of the controls whose events need no reaction, so that
  // every event a panel's table names has a handler.
  void OnNoAction(wxCommandEvent& event);

 protected:
  ProgramData& m_Data;
  std::int32_t m_nDevice = -1;
  wPageOpcServer* m_pOpcServerPage = nullptr;
  wPageProjConn* m_pProjConnPage = nullptr;
  wPageRouting* m_pRoutingPage = nullptr;

 private:
  bool m_bStoreRefused = false;

  bool AddListPage(wxNotebook* notebook, wxWindow* page, int index, const char* titleKey);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace config
