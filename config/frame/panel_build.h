// What every device-type panel does the same way while it is built and
// resized: drawing frozen around the construction, the notebook and its own
// pages, the controls from the panel's table in tab order, the base's list
// and OPC pages, the label fitting and the size; and the size rule of a
// notebook with one own page. The panel classes of config/panels use it.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/window.h>

#include <cstddef>
#include <vector>

#include "config/model/device_entry.h"

class wxComboBox;
class wxNotebook;
class wxPanel;
class wxWindow;

namespace config {

class ProgramData;
class wDlgBase;

// A control below the parent by id, of its type; null when absent or other.
template <typename T>
T* FindCtrl(wxWindow* parent, int id) {
  return parent != nullptr ? dynamic_cast<T*>(parent->FindWindow(id)) : nullptr;
}
// The connection-type list with the project-connection and routing entries
// that the program's options offer.
void FillPanelConnTypeCombo(ProgramData& data, wxComboBox* combo);

enum class PanelCtrlKind {
  Group,         // static box
  Label,         // static text
  Text,          // text field without filter
  NumericText,   // text field with the numeric character filter
  PasswordText,  // masked text field
  Combo,         // read-only combo box
  Check,         // check box
  Spin,          // spin control with arrow keys, range 0 to 100, value 0
  Button,
};

// The common columns of the panels' tables (table units): labels, fields
// and their widths, and the group boxes across the page. Rows lie 24
// apart, a group's first row 15 below its top, a label 6 below its field.
namespace panel_layout {
inline constexpr int kLabelX = 20;
inline constexpr int kFieldX = 290;
inline constexpr int kComboWidth = 170;
inline constexpr int kSpinWidth = 120;
inline constexpr int kShortWidth = 100;
inline constexpr int kGroupX = 6;
inline constexpr int kGroupWidth = 472;
}  // namespace panel_layout

// One control of a panel's table, in tab order. Positions are in the
// table's units: y is stretched by the toolkit's field height; a size of 0
// takes the control's own size. A null name takes the toolkit's default.
struct PanelCtrl {
  int id;
  PanelCtrlKind kind;
  const char* name;
  const char* label;  // translation key, or null
  int x, y, w, h;
};

// Built on the panel's stack in its constructor: freezes the panel at once
// and thaws it when it goes out of scope, after the panel filled its lists.
class PanelBuild {
 public:
  explicit PanelBuild(wDlgBase& panel);
  ~PanelBuild();
  PanelBuild(const PanelBuild&) = delete;
  PanelBuild& operator=(const PanelBuild&) = delete;

  // The notebook on the panel (window name "notebook"), filling it.
  wxNotebook* Notebook(int id, const wxSize& size);
  // A page of the notebook (window name "panel") under the translated title.
  wxPanel* Page(int id, const char* titleKey);
  // Notebook, its first page and the page's controls: the usual panel.
  template <std::size_t N>
  wxPanel* OwnPage(int notebookId, const wxSize& size, int pageId, const char* titleKey,
                   const PanelCtrl (&ctrls)[N]) {
    Notebook(notebookId, size);
    wxPanel* page = Page(pageId, titleKey);
    Controls(page, ctrls, N);
    return page;
  }
  wxNotebook* NotebookCtrl() const { return m_Notebook; }
  // The table's controls on the parent, in the table's order; the result
  // holds them in that order (a table row's control at the row's index).
  std::vector<wxWindow*> Controls(wxWindow* parent, const PanelCtrl* ctrls, std::size_t count);
  template <std::size_t N>
  void Controls(wxWindow* parent, const PanelCtrl (&ctrls)[N]) {
    Controls(parent, ctrls, N);
  }
  // The base's pages (project connections and routing only when listPages),
  // the label fitting and the size received.
  void Finish(const wxSize& size, bool listPages = true);

  // The vertical stretch of the table's units on this toolkit.
  double YScale() const { return m_YScale; }
  wDlgBase& Panel() const { return m_Panel; }

 private:
  wDlgBase& m_Panel;
  wxNotebook* m_Notebook = nullptr;
  double m_YScale = 1.0;
};

// The table's controls on the parent, in the table's order, with every y
// stretched by the scale: for pages that are no panel of their own. The
// result holds them in the table's order.
std::vector<wxWindow*> CreatePanelControls(wxWindow* parent, const PanelCtrl* ctrls,
                                           std::size_t count, double yScale);
template <std::size_t N>
void CreatePanelControls(wxWindow* parent, const PanelCtrl (&ctrls)[N], double yScale) {
  CreatePanelControls(parent, ctrls, N, yScale);
}

// How much taller the toolkit's text fields are than the tables' field
// height (at least 1): the factor every table y is stretched by.
double FieldHeightScale(wxWindow* parent);

// The size rule of a panel whose notebook holds one own page: the notebook
// takes the new size, the page keeps its width and takes the height less
// its top less 2. A null page leaves the page alone.
void FitNotebookAndPage(wxNotebook* notebook, wxWindow* page, const wxSize& size);

}  // namespace config
