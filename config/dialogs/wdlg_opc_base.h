// The frame of the OPC server dialogs that the main window's OPC options
// page opens: one panel of controls at fixed positions (stretched to the
// toolkit's field height), the OK, Cancel and Help buttons, help topic 4
// on Help and F1, the program's close handler, no icon of its own, and the
// refusal of values that do not fit their settings field.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <string>

#include "config/model/field_checks.h"
#include "config/model/opc_password.h"
#include "config/model/opc_records.h"

class wxBitmapButton;
class wxButton;
class wxIconBundle;
class wxPanel;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class wxValidator;

namespace config {

class ProgramData;

// The window id and title the main window passes; the dialogs replace the
// title with their own.
inline constexpr int kOpcDialogId = 1;
inline constexpr const char* kOpcDialogTitle = "Unbenannt1";
inline constexpr int kOpcPanelId = 1001;
inline constexpr int kOpcOkId = 1005;
inline constexpr int kOpcHelpId = 5009;
inline constexpr int kOpcCancelId = 5101;
// The help file's topic of the OPC server options.
inline constexpr int kOpcHelpPage = 4;
// What a settings path or password field holds besides its terminating zero.
inline constexpr std::size_t kOpcMaxTextChars = 259;
inline constexpr NumberRange kPortRange{0, 65535};
// What the web and tunnel dialogs' text fields take, and their port fields.
inline constexpr unsigned long kOpcFieldChars = 250;
inline constexpr unsigned long kOpcPortDigits = 5;
// The width of their fields, one under the other.
inline constexpr int kOpcFieldWidth = 279;

class wDlgOpcBase : public wxDialog {
 public:
  ~wDlgOpcBase() override;

  // The dialog never takes an icon.
  void SetIcons(const wxIconBundle&) override {}

  wxPanel* Panel() const { return m_Panel; }

  // At the dialog's initialisation: the stored values into the controls.
  virtual void TransferToControls() {}

 protected:
  ProgramData& m_Data;
  wDlgOpcBase(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  int ScaleY(int y) const;
  wxStaticText* AddLabel(int id, const char* key, int x, int y, int w = 0, long style = 0);
  wxStaticBox* AddGroup(int id, const char* key, int x, int y, int w, int h);
  wxTextCtrl* AddText(int id, const char* name, int x, int y, int w, long style,
                      const wxValidator& validator, unsigned long maxLength);
  wxButton* AddButton(int id, const char* key, int x, int y, const char* name);
  // A chooser's "..." button and the clear button beside it (25 x 25 each).
  void AddChooserButtons(int selId, const char* selLabel, const char* selName, int clearId,
                         const char* clearName, int x, int y, wxButton** sel,
                         wxBitmapButton** clear);
  // A file chooser (window name "filedlg", no preset folder or file); the
  // chosen path, empty after Cancel.
  wxString ChooseFile(const char* captionKey, const char* wildcardKey, long style);
  // Client size of the layout (height stretched), title, centred; F1 and
  // Help only with help. Called last by each constructor.
  void FinishLayout(int width, int height, const char* titleKey);

  // OK (id 1005): true when the values were checked and stored; the dialog
  // then ends with wxID_OK, otherwise it stays open.
  virtual bool TransferFromControls() { return true; }

  // The OPC settings in memory; null outside OPC configuration mode.
  OpcSettings* Settings() const;

  wxTextCtrl* Text(int id) const;
  wxString LabelOf(int labelId) const;
  // A path as the C library's file calls take it (the system's code page on
  // Windows, the file name encoding elsewhere).
  static std::string NarrowPath(const wxString& path);
  // A decimal number outside the range, or a text longer than the field
  // holds, is refused with the message naming the range; the field gets the
  // focus. True when the value fits, or the field still shows the number
  // the dialog loaded.
  bool CheckNumber(int fieldId, int labelId, NumberRange range,
                   NumberReading reading = NumberReading::Whole);
  bool CheckTextField(int fieldId, int labelId, std::size_t maxChars);
  // The same for a text of that many characters read from any control.
  bool CheckLength(wxWindow* field, std::size_t length, int labelId, std::size_t maxChars);
  // A masked password field the user changed (emptied included) must fit
  // the settings field; an unchanged one is not looked at.
  bool CheckPasswordField(int fieldId, int labelId);

  // The field shows a stored value whole: its typing limit grows to a
  // longer one (the toolkit may refuse a text beyond the limit, leaving the
  // field empty, and OK would store or refuse that).
  static void ShowStoredValue(wxTextCtrl* field, const wxString& value, unsigned long limit);
  // The masked field shows the stored (encoded) form and counts as not
  // changed by the user.
  static void ShowStoredPassword(wxTextCtrl* field, const char (&stored)[kOpcPathSize]);
  // Only when the user changed the field: its text is encoded into the
  // settings field; a failing encoder shows the error (errorKey) and leaves
  // the stored form as it was.
  void StoreChangedPassword(wxTextCtrl* field, OpcPasswordKind kind,
                            char (&stored)[kOpcPathSize], const char* errorKey);
  // The port when the field holds a valid decimal number; else unchanged.
  static void StorePort(wxTextCtrl* field, std::int32_t& port);

  wxButton* m_btOK = nullptr;
  wxButton* m_btCancel = nullptr;
  wxButton* m_btHelp = nullptr;

 private:
  void OnHelp(wxCommandEvent& event);
  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK(wxCommandEvent& event);

  wxPanel* m_Panel = nullptr;
  double m_YScale = 1.0;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_ABSTRACT_CLASS(wDlgOpcBase);
};

}  // namespace config
