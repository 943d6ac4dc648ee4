// The frame every connection entry dialog shares: controls built from the
// dialog's table on one child panel, the OK, Cancel and Help buttons, the
// event table (close box, init, help, OK), the row number in the title, the
// collapse of hidden rows and the checks that refuse values their record
// field cannot hold. The seven entry dialogs derive from it.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "config/frame/field_refusal.h"

class wxButton;
class wxIconBundle;
class wxCheckBox;
class wxComboBox;
class wxPanel;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace config {

class ProgramData;

// The window id and title every opener passes.
inline constexpr int kEntryDialogId = 1;
inline constexpr const char* kEntryDialogTitle = "Verbindung";
// The results an opener sees: OK, Cancel or Escape, the close box.
inline constexpr int kEntryResultOk = 5100;
inline constexpr int kEntryResultCancel = 5101;
inline constexpr int kEntryResultClosed = 0;
inline constexpr int kEntryHelpId = 5009;

enum class CtrlKind { Label, Text, Combo, Group, Radio, RadioFirst, Check };
enum class CtrlFilter { None, Numeric, Hex };

// One control of a dialog's table, in tab order; sizes of 0 take the
// control's own size (labels are fitted to their texts anyway).
struct CtrlSpec {
  int id;
  CtrlKind kind;
  const char* name;
  const char* label;
  int x, y, w, h;
  CtrlFilter filter;
};

struct EntryLayout {
  const char* titleKey;
  int panelId;
  int panelWidth, panelHeight;
  const CtrlSpec* ctrls;
  std::size_t count;
  int buttonsY;
  int buttonsX[3];
};

class wConnEntryDialog : public wxDialog {
 public:
  ~wConnEntryDialog() override;

  // The dialog never takes an icon.
  void SetIcons(const wxIconBundle&) override {}

  // The list row being edited, shown in the title; -1 until set.
  std::int32_t m_nRow = -1;

  wxPanel* Panel() const { return m_Panel; }

  bool Show(bool show = true) override;

 protected:
  ProgramData& m_Data;
  wConnEntryDialog(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style, const EntryLayout& layout);

  // Copies the entry into the controls; false without an entry (the
  // initialisation then stops).
  virtual bool LoadEntry() = 0;
  // Labels, filters, hidden rows: after loading.
  virtual void ApplyModes() {}
  // True when every field fits its record field; otherwise a message has
  // been shown and the field has the focus.
  virtual bool CheckEntry() { return true; }
  virtual bool StoreEntry() = 0;

  wxWindow* Ctrl(int id) const;
  wxTextCtrl* Text(int id) const;
  wxComboBox* Combo(int id) const;
  wxStaticText* Label(int id) const;
  wxCheckBox* Check(int id) const;
  wxRadioButton* Radio(int id) const;

  // Hides the rows marked hidden (each row: the controls' ids, top to
  // bottom; the buttons are added as the last row) and closes the gaps by
  // the measured distances between the rows' tops; the dialog shrinks by the
  // total, which is returned.
  int CollapseRows(const std::vector<std::vector<int>>& rows, const std::vector<bool>& hidden);
  // The top of a row: the smallest y of its controls; the distance from one
  // row's top down to another's, measured on the built controls.
  int RowTop(const std::vector<int>& row) const;
  int RowDistance(const std::vector<int>& upper, const std::vector<int>& lower) const;
  void MoveRow(const std::vector<int>& row, int dy);
  void ShowRow(const std::vector<int>& row, bool show);
  void MoveButtons(int dy);
  void ShrinkBy(int dy);

  // Range checks against the field's label (static text id); each shows
  // the message naming the allowed range and focuses the field. A field
  // still showing the entry's own value passes. CheckNumber keeps the
  // number it took for StoreNumber.
  bool CheckNumber(int fieldId, int labelId, NumberRange range,
                   NumberReading reading = NumberReading::Whole);
  // The number CheckNumber took from the field on this OK into out; a field
  // it did not check keeps out as it is, unless it still shows the number
  // its dialog loaded (that number is stored).
  template <typename T>
  void StoreNumber(int fieldId, T& out) const {
    std::int64_t value = 0;
    if (CheckedNumber(fieldId, &value)) out = static_cast<T>(value);
  }
  bool CheckHexNumber(int fieldId, int labelId, NumberRange range);
  bool CheckLength(int fieldId, int labelId, std::size_t maxChars);
  // A remote address the user typed, by the one rule of typed host
  // addresses (NormalizeHostAddress): anything else is refused, and so is a
  // stored text longer than maxChars. A field still showing the entry's own
  // address passes, whatever it holds.
  bool CheckHostAddress(int fieldId, int labelId, std::size_t maxChars);
  // The typed address as CheckHostAddress took it into the record's
  // buffer (or text); an untouched one is not written, so the record keeps
  // it byte for byte.
  void StoreHostAddress(int fieldId, char* buffer, std::size_t size) const;
  void StoreHostAddress(int fieldId, wxString& out) const;
  bool CheckTsap(int fieldId, int labelId);
  bool CheckIpAddress(int fieldId, int labelId);
  bool Refuse(int fieldId, const wxString& message);
  bool RefuseRange(int fieldId, int labelId, const wxString& lo, const wxString& hi);
  // The CPU family or class the user sees selected into the record byte; a
  // stored code the list does not offer shows no selection and stays.
  static void StoreSelectedFamily(wxComboBox* combo, std::uint8_t& code);
  wxString LabelText(int labelId) const;

  wxPanel* m_Panel = nullptr;
  wxButton* m_btOK = nullptr;
  wxButton* m_btCancel = nullptr;
  wxButton* m_btHelp = nullptr;

 private:
  void Build(const EntryLayout& layout);
  wxWindow* RowTopWindow(const std::vector<int>& row) const;
  int ScaleY(int y) const;

  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnEntryHelp(wxCommandEvent& event);

  bool CheckedNumber(int fieldId, std::int64_t* value) const;

  // The numbers the checks of this OK took, by field id.
  std::map<int, std::int64_t> m_CheckedNumbers;
  double m_YScale = 1.0;
  bool m_bInitialised = false;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_ABSTRACT_CLASS(wConnEntryDialog);
};

}  // namespace config
