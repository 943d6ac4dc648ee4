/*
 * Turns constant control tables into live wxWidgets windows. A panel's constructor freezes the
 * panel through PanelBuild, then makes the notebook, its pages and their controls, and closes with
 * Finish. Notebook has to run before Page, which dereferences the pointer Notebook stores. One
 * vertical scale, measured when the build starts, stretches the y and height of every table
 * control, so rows keep their spacing where native fields are taller than the tables assume.
 */
#include "config/frame/panel_build.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cmath>

#include "config/frame/choice_lists.h"
#include "config/model/device_table.h"
#include "config/model/program_options.h"
#include "config/frame/program_data.h"
#include "config/frame/wdlg_base.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The field height the tables are drawn for; taller native fields stretch
// every vertical position by the same factor.
constexpr int kTableFieldHeight = 21;
constexpr int kSpinMin = 0;
constexpr int kSpinMax = 100;
constexpr int kSpinInitial = 0;
// The gap below a page that the size rule leaves.
constexpr int kPageBottomGap = 2;

wxString NameOr(const char* name, const char* fallback) {
  return wxString::FromUTF8(name != nullptr ? name : fallback);
}

}  // namespace

void FillPanelConnTypeCombo(ProgramData& data, wxComboBox* combo) {
  // Without options both flags are false, so neither optional entry is asked for.
  const ProgramOptions* options = data.Options();
  FillConnTypeCombo(combo, options != nullptr && options->IsUseProjConn(),
                    options != nullptr && options->IsUseRouting());
}

// The freeze comes before the measurement because FieldHeightScale briefly puts a real text field
// on this panel, which could otherwise flicker into view.
PanelBuild::PanelBuild(wDlgBase& panel) : m_Panel(panel) {
  m_Panel.Freeze();
  m_YScale = FieldHeightScale(&m_Panel);
}

// Freeze calls nest in wxWidgets, so this undoes just the constructor's one. As a destructor it
// also runs when an exception leaves the scope.
PanelBuild::~PanelBuild() { m_Panel.Thaw(); }

wxNotebook* PanelBuild::Notebook(int id, const wxSize& size) {
  // The panel owns the notebook as its parent window; m_Notebook is only borrowed and must not be
  // deleted here.
  m_Notebook = new wxNotebook(&m_Panel, id, wxPoint(0, 0), size, 0, "notebook");
  return m_Notebook;
}

wxPanel* PanelBuild::Page(int id, const char* titleKey) {
  auto* page = new wxPanel(m_Notebook, id, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  // The count is read before the page goes in, so it is 0 for the first page, which becomes the
  // selected one. Later pages are added without taking the selection.
  m_Notebook->AddPage(page, Tr(titleKey), m_Notebook->GetPageCount() == 0);
  return page;
}

std::vector<wxWindow*> PanelBuild::Controls(wxWindow* parent, const PanelCtrl* ctrls,
                                            std::size_t count) {
  return CreatePanelControls(parent, ctrls, count, m_YScale);
}

std::vector<wxWindow*> CreatePanelControls(wxWindow* parent, const PanelCtrl* ctrls,
                                           std::size_t count, double yScale) {
  std::vector<wxWindow*> created;
  created.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const PanelCtrl& c = ctrls[i];
    // Only vertical values are stretched; x and width stay in table units. With a scale of 28 /
    // 21, a y of 24 gives 32 and a y of 15 gives 20.
    const wxPoint pos(c.x, static_cast<int>(std::lround(c.y * yScale)));
    const wxSize size(c.w > 0 ? c.w : wxDefaultCoord,
                      c.h > 0 ? static_cast<int>(std::lround(c.h * yScale)) : wxDefaultCoord);
    const wxString label = c.label != nullptr ? Tr(c.label) : wxString();
    // Each kind appends exactly one window, which keeps created[i] matched to ctrls[i]. A new kind
    // needs its own case here, or every later index shifts. Creation order also sets the tab order
    // among siblings.
    switch (c.kind) {
      case PanelCtrlKind::Group:
        created.push_back(
            new wxStaticBox(parent, c.id, label, pos, size, 0, NameOr(c.name, "groupBox")));
        break;
      case PanelCtrlKind::Label:
        created.push_back(
            new wxStaticText(parent, c.id, label, pos, size, 0, NameOr(c.name, "staticText")));
        break;
      case PanelCtrlKind::Text:
      case PanelCtrlKind::PasswordText:
        created.push_back(new wxTextCtrl(parent, c.id, wxString(), pos, size,
                                         c.kind == PanelCtrlKind::PasswordText ? wxTE_PASSWORD : 0,
                                         wxDefaultValidator, NameOr(c.name, "text")));
        break;
      case PanelCtrlKind::NumericText:
        created.push_back(new wxTextCtrl(parent, c.id, wxString(), pos, size, 0,
                                         wxTextValidator(wxFILTER_NUMERIC), NameOr(c.name, "text")));
        break;
      case PanelCtrlKind::Combo:
        created.push_back(new wxComboBox(parent, c.id, wxString(), pos, size, 0, nullptr,
                                         wxCB_READONLY, wxDefaultValidator,
                                         NameOr(c.name, "comboBox")));
        break;
      case PanelCtrlKind::Check:
        created.push_back(new wxCheckBox(parent, c.id, label, pos, size, 0, wxDefaultValidator,
                                         NameOr(c.name, "check")));
        break;
      case PanelCtrlKind::Spin:
        created.push_back(new wxSpinCtrl(parent, c.id, wxString(), pos, size, wxSP_ARROW_KEYS,
                                         kSpinMin, kSpinMax, kSpinInitial,
                                         NameOr(c.name, "wxSpinCtrl")));
        break;
      case PanelCtrlKind::Button:
        created.push_back(new wxButton(parent, c.id, label, pos, size, 0, wxDefaultValidator,
                                       NameOr(c.name, "button")));
        break;
    }
  }
  return created;
}

// The order matters: the pages are added first so that the label fitting can reach their texts,
// and the size is set last so that a resize it triggers finds the pages in place.
void PanelBuild::Finish(const wxSize& size, bool listPages) {
  if (listPages) {
    m_Panel.CreateProjConnPage(m_Notebook);
    m_Panel.CreateRoutingPage(m_Notebook);
  }
  m_Panel.AddOpcServerPage(m_Notebook);
  FitLabelsToText(&m_Panel);
  m_Panel.SetSize(size);
}

double FieldHeightScale(wxWindow* parent) {
  // A throwaway field gives the native height. It is deleted at once, so it leaves no extra child
  // in the parent's tab order.
  auto* probe = new wxTextCtrl(parent, wxID_ANY);
  const int best = probe->GetBestSize().y;
  delete probe;
  // The cast avoids integer division, which would turn 28 / 21 into 1 instead of about 1.33. A
  // native height of 18 is raised to 1.0, so tables are never squeezed.
  return std::max(1.0, static_cast<double>(best) / kTableFieldHeight);
}

void FitNotebookAndPage(wxNotebook* notebook, wxWindow* page, const wxSize& size) {
  if (notebook == nullptr) return;
  notebook->SetSize(size);
  if (page == nullptr) return;
  // The rectangle is read after the notebook was resized, since that can move the page. With a new
  // height of 400 and a page top of 24, the page becomes 374 high.
  const wxRect r = page->GetRect();
  page->SetSize(r.width, size.y - r.y - kPageBottomGap);
}

}  // namespace config
