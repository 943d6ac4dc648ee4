// Builds a device-type panel's notebook, pages and controls from a table in
// tab order (id, kind, window name, label key, position and size), and sizes
// the notebook and its own pages when the panel's size changes. The panels
// of this folder and the teleservice target page use it.
#pragma once

#include <wx/gdicmn.h>

#include <cstddef>
#include <initializer_list>

class wxNotebook;
class wxPanel;
class wxWindow;

namespace config {

enum class PanelCtrlKind {
  Page,      // a new notebook page (label: its title key); later rows go on it
  Group,     // static box
  Label,     // static text
  Text,      // text field, default validator
  Numeric,   // text field with the numeric character filter
  Password,  // text field, input shown masked
  Combo,     // read-only combo box
  Check,     // check box
  Spin,      // spin control with arrow keys, initial text "0", range 0 to 100
};

// Sizes of 0 take the control's own size. Vertical positions and heights
// are given for fields 21 pixels high; taller native controls stretch them.
struct PanelCtrl {
  int id;
  PanelCtrlKind kind;
  const char* name;   // window name; null: the toolkit's default for the kind
  const char* label;  // translation key; null: no label
  int x, y, w, h;
};

inline constexpr int kPanelNotebookId = 1001;

class PanelBuilder {
 public:
  // Controls go on `parent` until a Page row (or Notebook) is met.
  explicit PanelBuilder(wxWindow* parent);

  // The panel's notebook ("notebook") over the whole of its parent.
  wxNotebook* Notebook(int id = kPanelNotebookId);
  // Adds the table's rows in order; Page rows need the notebook.
  void Add(const PanelCtrl* rows, std::size_t count);
  template <std::size_t N>
  void Add(const PanelCtrl (&rows)[N]) { Add(rows, N); }

  wxWindow* Parent() const { return m_Parent; }
  int ScaleY(int y) const;

 private:
  wxWindow* m_Root;
  wxWindow* m_Parent;
  wxNotebook* m_Notebook = nullptr;
  double m_YScale = 1.0;
};

// The size rule of the panels: the notebook takes the panel's width and
// height; each own page keeps its width and takes the height less its top
// inside the notebook less 2.
void SizePanelNotebook(wxNotebook* notebook, const wxSize& size,
                       std::initializer_list<wxWindow*> ownPages);

}  // namespace config
