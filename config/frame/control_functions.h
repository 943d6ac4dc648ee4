// The transfer functions between the configuration program's controls and
// record values, its number-list fillers, list-row helpers, text
// validators and message boxes. Panels, pages and entry dialogs call them;
// every function with a control or output does nothing and reports false
// when either is null.
#pragma once

#include <wx/string.h>
#include <wx/valtext.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/model/text_parsers.h"

class wxCheckBox;
class wxComboBox;
class wxListCtrl;
class wxSpinCtrl;
class wxTextCtrl;
class wxWindow;

namespace config {

bool SetCheckBox(wxCheckBox* box, int value);
bool GetCheckBox(wxCheckBox* box, std::int32_t* out);
bool GetCtrlCheck(wxCheckBox* box, bool* out);

bool SetCtrlValue(wxTextCtrl* ctrl, const wxString& text);
bool SetCtrlTextN(wxTextCtrl* ctrl, const char* chars, std::size_t count);
bool SetCtrlInt(wxTextCtrl* ctrl, int value);
bool SetCtrlLong(wxTextCtrl* ctrl, long value);
bool SetCtrlHexByte(wxTextCtrl* ctrl, std::uint8_t value);
// The widest text of an address (a field for one is wide enough for it).
inline constexpr char kWidestIpAddress[] = "255.255.255.255";
// Shows the address in dotted form; the field is given room for any address
// (FitFieldToValue).
bool SetCtrlIpAddress(wxTextCtrl* ctrl, std::uint32_t address);
bool GetCtrlText(wxTextCtrl* ctrl, wxString* out);
bool GetCtrlTextBuf(wxTextCtrl* ctrl, char* buffer, std::size_t size);
// An address field whose text the communication library resolves, as
// NormalizeHostAddress stores it (trimmed, a dotted address without leading
// zeros): false, nothing stored, for digits and dots that are no address.
bool GetCtrlHostAddress(wxTextCtrl* ctrl, wxString* out);
bool GetCtrlHostAddressBuf(wxTextCtrl* ctrl, char* buffer, std::size_t size);
// The host text an address field of a stored host text stands for: the
// stored text while the field still shows it (an untouched address is kept
// as the file holds it), else the typed text as GetCtrlHostAddress stores
// it, or as typed when that refuses it.
std::string CtrlHostText(wxTextCtrl* ctrl, const char* stored, std::size_t size);
// The address that host text reaches, read as the communication library
// reads a stored host text (base::LookUpHostAddress: a dotted address as
// inet_addr reads it, "192.168.001.010" being 192.168.1.8 and "10.1"
// 10.0.0.1, else a host name looked up), in network byte order; false when
// it reaches none. The adapter buttons reach the adapter with it, so that
// they reach the one the device does.
bool GetCtrlReachedAddress(wxTextCtrl* ctrl, const char* stored, std::size_t size,
                           std::uint32_t* networkOrder);
bool GetCtrlHexByte(wxTextCtrl* ctrl, std::uint8_t* out);
bool GetCtrlIpAddress(wxTextCtrl* ctrl, std::uint8_t (*address)[4]);
void SetCtrlEditable(wxTextCtrl* ctrl, bool editable);

// Spin controls: the range is set before the value, so that the value is
// not clamped to the previous range.
bool SetSpinValue(wxSpinCtrl* spin, int value, int minimum, int maximum);
bool GetSpinValue(wxSpinCtrl* spin, std::int32_t* out);

// Combos.
void FillNumberCombo(wxComboBox* combo, int count);
void FillNumberRangeCombo(wxComboBox* combo, int first, int last);
void FillDeviceCountCombo(wxComboBox* combo);
void FillStationAddressCombo(wxComboBox* combo);
void FillComPortCombo(wxComboBox* combo);
bool SelectComboNumber(wxComboBox* combo, int number);
bool SelectComboIndex(wxComboBox* combo, int index);
bool GetComboIndex(wxComboBox* combo, std::int32_t* out);
bool GetComboNumber(wxComboBox* combo, std::int32_t* out);
// A read-only combo selects the equal item, or shows no selection when it
// has none (it cannot show a text it lacks).
bool SetComboText(wxComboBox* combo, const char* text);
bool SelectComPort(wxComboBox* combo, int index);
bool GetSelectedComPort(wxComboBox* combo, std::int32_t* out);

// Report lists.
bool GetSelectedListRow(wxListCtrl* list, std::int32_t* out);
bool GetSelectedListData(wxListCtrl* list, long* out);
void SelectListRow(wxListCtrl* list, long row);
void ClearListRemember(wxListCtrl* list, std::int32_t* row);
void ReselectListRow(wxListCtrl* list, long row);
wxString GetListItemText(wxListCtrl* list, long row, int column);

// TSAP fields.
void ShowTsap(const std::uint8_t* bytes, std::int32_t length, wxTextCtrl* ascii, wxTextCtrl* hex);
bool GetCtrlHexBytes(std::uint8_t (*bytes)[kTsapMaxBytes], std::int32_t* count, wxTextCtrl* hex);

// Message boxes over the parent, or over the top window when it is null.
int ShowInfoBox(const wxString& message, const wxString& caption, wxWindow* parent);
int ShowErrorBox(const wxString& message, const wxString& caption, wxWindow* parent);
int ShowInfoMessage(const wxString& message, wxWindow* parent);
int ShowErrorMessage(const wxString& message, wxWindow* parent);
// A modal question with the buttons the style names (wxYES_NO, wxOK,
// wxCANCEL, an icon); the buttons carry the toolkit's texts in the
// program's language, whatever language the system has. The button pressed.
int AskQuestion(wxWindow* parent, const wxString& message, const wxString& caption, long style);

// Hexadecimal digits only.
class wxHexValidator : public wxTextValidator {
 public:
  wxHexValidator();
  ~wxHexValidator() override;
  wxObject* Clone() const override { return new wxHexValidator(*this); }
};

// Hexadecimal digits and "-" (MAC addresses).
class wxIsoValidator : public wxTextValidator {
 public:
  wxIsoValidator();
  ~wxIsoValidator() override;
  wxObject* Clone() const override { return new wxIsoValidator(*this); }
};

}  // namespace config
