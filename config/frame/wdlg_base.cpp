/*
 * Keeps up to three optional pages beside a device panel's own controls and passes load and store
 * on to them. The two list pages are created once as children of the notebook, then put in or
 * taken out as the connection type changes, while the OPC server page is created when it is first
 * added. Removing a page leaves its pointer set, so a page outside the notebook is still loaded
 * and stored. LoadDevice reaches only pages that exist by then; a page created later has missed
 * that load.
 */
#include "config/frame/wdlg_base.h"

#include <wx/notebook.h>

#include "config/model/device_table.h"
#include "config/model/program_options.h"
#include "config/frame/program_data.h"
#include "config/frame/window_functions.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wpage_routing.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The id the pages are created with.
constexpr wxWindowID kPageId = 1;

// A page enters the notebook once and leaves it again at once: GTK cannot
// destroy a notebook child that never was one of its pages.
void ParkPage(wxNotebook* notebook, wxWindow* page) {
  AddNotebookPageOnce(notebook, page, wxEmptyString);
  RemoveNotebookPage(notebook, page);
}

// Asks one yes/no option through a member pointer. It counts as off while the program has no
// options object, so no list page is created then.
bool Option(ProgramData& data, bool (ProgramOptions::*get)() const) {
  const ProgramOptions* options = data.Options();
  return options != nullptr && (options->*get)();
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(wDlgBase, wxPanel)
wxEND_EVENT_TABLE()
// clang-format on

wDlgBase::wDlgBase(ProgramData& data, wxWindow* parent, wxWindowID id,
                   const wxString& /*title*/, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, "panel"), m_Data(data) {
  Bind(wxEVT_CLOSE_WINDOW, &OnCloseWindow);
}

// The pages have the notebook as parent, and a wxWidgets parent deletes its children, so nothing
// is deleted here.
wDlgBase::~wDlgBase() = default;

DeviceEntry* wDlgBase::PanelDeviceEntry(std::int32_t device) const {
  DeviceTable* devices = m_Data.Devices();
  return devices != nullptr ? devices->GetDeviceEntry(device) : nullptr;
}

bool wDlgBase::LoadDevice(std::int32_t device) {
  m_nDevice = device;
  if (m_Data.IsOpcConfig() && m_pOpcServerPage != nullptr) m_pOpcServerPage->LoadDevice(device);
  if (m_pProjConnPage != nullptr) m_pProjConnPage->LoadDevice(device);
  if (m_pRoutingPage != nullptr) m_pRoutingPage->LoadDevice(device);
  return true;
}

void wDlgBase::OnNoAction(wxCommandEvent&) {}

bool wDlgBase::StoreDevice(std::int32_t device) {
  // Clears the refusal of an earlier store before the pages run; done after them, it would wipe
  // out a refusal noted during this store.
  BeginStore();
  if (m_Data.IsOpcConfig() && m_pOpcServerPage != nullptr) m_pOpcServerPage->StoreDevice(device);
  if (m_pProjConnPage != nullptr) m_pProjConnPage->StoreDevice(device);
  if (m_pRoutingPage != nullptr) m_pRoutingPage->StoreDevice(device);
  return true;
}

void wDlgBase::CreateProjConnPage(wxNotebook* notebook) {
  // A second call does nothing because the pointer is already set; a second page would replace the
  // pointer and leave the first one without load and store.
  if (!Option(m_Data, &ProgramOptions::IsUseProjConn) || notebook == nullptr || m_pProjConnPage != nullptr)
    return;
  m_pProjConnPage =
      new wPageProjConn(m_Data, notebook, kPageId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  ParkPage(notebook, m_pProjConnPage);
}

void wDlgBase::CreateRoutingPage(wxNotebook* notebook) {
  if (!Option(m_Data, &ProgramOptions::IsUseRouting) || notebook == nullptr || m_pRoutingPage != nullptr)
    return;
  m_pRoutingPage =
      new wPageRouting(m_Data, notebook, kPageId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  ParkPage(notebook, m_pRoutingPage);
}

bool wDlgBase::AddOpcServerPage(wxNotebook* notebook) {
  if (!m_Data.IsOpcConfig() || notebook == nullptr) return false;
  if (m_pOpcServerPage == nullptr)
    m_pOpcServerPage =
        new wPageOpcServer(m_Data, notebook, kPageId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  return AddNotebookPageOnce(notebook, m_pOpcServerPage, Tr("opc_server"));
}

void wDlgBase::RemoveOpcServerPage(wxNotebook* notebook) {
  if (m_Data.IsOpcConfig() && notebook != nullptr && m_pOpcServerPage != nullptr)
    RemoveNotebookPage(notebook, m_pOpcServerPage);
}

// Puts a list page in and then reseats the OPC page. Index 2 inserts at position 2, -1 appends,
// and anything below -1 adds no page but still reseats. The result speaks for the OPC page alone,
// so it is false outside OPC configuration even when the list page went in.
bool wDlgBase::AddListPage(wxNotebook* notebook, wxWindow* page, int index, const char* titleKey) {
  if (notebook != nullptr && page != nullptr) {
    if (index == -1)
      AddNotebookPageOnce(notebook, page, Tr(titleKey));
    else if (index >= 0)
      InsertNotebookPageOnce(notebook, static_cast<size_t>(index), page, Tr(titleKey));
  }
  // Taken out first, since adding it again is what moves it to the end.
  RemoveOpcServerPage(notebook);
  return AddOpcServerPage(notebook);
}

bool wDlgBase::AddProjConnPage(wxNotebook* notebook, int index) {
  return AddListPage(notebook, m_pProjConnPage, index, "proj_verbindungen");
}

void wDlgBase::RemoveProjConnPage(wxNotebook* notebook) {
  if (notebook != nullptr && m_pProjConnPage != nullptr) RemoveNotebookPage(notebook, m_pProjConnPage);
}

// Every code but 3 takes the page out, so one call after a change of type is enough to bring the
// notebook in step.
void wDlgBase::ShowProjConnPage(wxNotebook* notebook, int connType, int index) {
  if (connType == kConnTypeProjected)
    AddProjConnPage(notebook, index);
  else
    RemoveProjConnPage(notebook);
}

bool wDlgBase::AddRoutingPage(wxNotebook* notebook, int index) {
  return AddListPage(notebook, m_pRoutingPage, index, "routing");
}

void wDlgBase::RemoveRoutingPage(wxNotebook* notebook) {
  if (notebook != nullptr && m_pRoutingPage != nullptr) RemoveNotebookPage(notebook, m_pRoutingPage);
}

void wDlgBase::ShowRoutingPage(wxNotebook* notebook, int connType, int index) {
  if (connType == kConnTypeRouting)
    AddRoutingPage(notebook, index);
  else
    RemoveRoutingPage(notebook);
}

}  // namespace config
