/*
 * Turns rows of a control table into toolkit windows, which their parent windows then own. The
 * constructor measures a native text field to get the vertical scale, and Add applies it to each
 * row's position. m_Parent is where the next control goes: first the given window, then the
 * notebook, then the page made last, so the order of the rows decides which page a control lands
 * on. Notebook must run before any Page row is added.
 */
#include "config/panels/panel_builder.h"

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

#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The field height the tables are drawn for.
constexpr int kTableFieldHeight = 21;
constexpr int kSpinInitialMax = 100;
// The notebook's pages lie below its tabs; the rule keeps 2 pixels free.
constexpr int kPageBottomGap = 2;

wxString Label(const PanelCtrl& c) { return c.label != nullptr ? Tr(c.label) : wxString(); }

}  // namespace

PanelBuilder::PanelBuilder(wxWindow* parent) : m_Root(parent), m_Parent(parent) {
  // The toolkit's own field height decides the vertical scale.
  auto* probe = new wxTextCtrl(parent, wxID_ANY);
  const int best = probe->GetBestSize().y;
  delete probe;
  // A native field 28 high gives 28 / 21 = 1.33, so y = 60 becomes 80. The lower bound of 1.0
  // keeps smaller fields from squeezing the layout.
  m_YScale = std::max(1.0, static_cast<double>(best) / kTableFieldHeight);
}

int PanelBuilder::ScaleY(int y) const { return static_cast<int>(std::lround(y * m_YScale)); }

wxNotebook* PanelBuilder::Notebook(int id) {
  m_Notebook = new wxNotebook(m_Root, id, wxPoint(0, 0), m_Root->GetClientSize(), 0, "notebook");
  m_Parent = m_Notebook;
  return m_Notebook;
}

void PanelBuilder::Add(const PanelCtrl* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const PanelCtrl& c = rows[i];
    // Only vertical values are scaled; x and width are used as the table gives them.
    const wxPoint pos(c.x, ScaleY(c.y));
    const wxSize size(c.w > 0 ? c.w : wxDefaultCoord, c.h > 0 ? ScaleY(c.h) : wxDefaultCoord);
    // Entry fields, check boxes and spin controls keep their native height, so a height in their
    // row has no effect.
    const wxSize field(c.w > 0 ? c.w : wxDefaultCoord, wxDefaultCoord);
    switch (c.kind) {
      case PanelCtrlKind::Page: {
        // Without a notebook the row is skipped and later controls stay on the current parent.
        if (m_Notebook == nullptr) break;
        auto* page = new wxPanel(m_Notebook, c.id, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, c.name != nullptr ? c.name : "panel");
        m_Notebook->AddPage(page, Label(c), false);
        m_Parent = page;
        break;
      }
      case PanelCtrlKind::Group:
        // The box is a sibling of the controls drawn inside it, as m_Parent does not change here.
        new wxStaticBox(m_Parent, c.id, Label(c), pos, size, 0,
                        c.name != nullptr ? c.name : wxStaticBoxNameStr);
        break;
      case PanelCtrlKind::Label:
        new wxStaticText(m_Parent, c.id, Label(c), pos, wxDefaultSize, 0,
                         c.name != nullptr ? c.name : wxStaticTextNameStr);
        break;
      case PanelCtrlKind::Text:
      case PanelCtrlKind::Numeric:
      case PanelCtrlKind::Password: {
        // A local validator is enough, because the control keeps its own clone.
        const wxTextValidator numeric(wxFILTER_NUMERIC);
        const wxValidator& validator = c.kind == PanelCtrlKind::Numeric
                                           ? static_cast<const wxValidator&>(numeric)
                                           : wxDefaultValidator;
        const long style = wxTAB_TRAVERSAL | (c.kind == PanelCtrlKind::Password ? wxTE_PASSWORD : 0);
        new wxTextCtrl(m_Parent, c.id, wxString(), pos, field, style, validator,
                       c.name != nullptr ? c.name : wxTextCtrlNameStr);
        break;
      }
      case PanelCtrlKind::Combo:
        new wxComboBox(m_Parent, c.id, wxString(), pos, field, 0, nullptr,
                       wxCB_READONLY | wxCB_DROPDOWN, wxDefaultValidator,
                       c.name != nullptr ? c.name : wxComboBoxNameStr);
        break;
      case PanelCtrlKind::Check:
        new wxCheckBox(m_Parent, c.id, Label(c), pos, field, 0, wxDefaultValidator,
                       c.name != nullptr ? c.name : wxCheckBoxNameStr);
        break;
      case PanelCtrlKind::Spin:
        new wxSpinCtrl(m_Parent, c.id, "0", pos, field, wxSP_ARROW_KEYS, 0, kSpinInitialMax, 0,
                       c.name != nullptr ? c.name : "wxSpinCtrl");
        break;
    }
  }
}

// The page height depends on the notebook's new layout, so the notebook is sized first. With a
// height of 400 and pages starting at 24, an own page gets 400 - 24 - 2 = 374.
void SizePanelNotebook(wxNotebook* notebook, const wxSize& size,
                       std::initializer_list<wxWindow*> ownPages) {
  if (notebook == nullptr) return;
  notebook->SetSize(size);
  if (notebook->GetPageCount() == 0) return;
  const int top = notebook->GetPage(0)->GetPosition().y;
  for (wxWindow* page : ownPages)
    if (page != nullptr) page->SetSize(page->GetSize().x, size.y - top - kPageBottomGap);
}

}  // namespace config
