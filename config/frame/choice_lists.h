// The configuration program's choice lists over its translated tables:
// fillers of the read-only combos, code and text selection, the access
// point and modem combos. Panels, pages and entry dialogs call them; the
// tables are the start-up's (TarlinConfigApp::Tables).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class wxComboBox;

namespace config {

class TextTable;
class TextTables;

// The tables the functions use; the start sets them.
void SetChoiceTables(const TextTables* tables);

void FillDeviceTypeCombo(wxComboBox* combo, std::int32_t device, std::int32_t deviceType);
void FillComBaudCombo(wxComboBox* combo);
void FillParityCombo(wxComboBox* combo);
void FillHandshakeCombo(wxComboBox* combo);
void FillDialTypeCombo(wxComboBox* combo);
void FillDialToneCombo(wxComboBox* combo);
void FillAutoAnswerCombo(wxComboBox* combo);
void FillModemCombo(wxComboBox* combo);
void FillAccessPointCombo(wxComboBox* combo);
void FillBusProfileCombo(wxComboBox* combo, std::int32_t deviceType);
void FillBusBaudCombo(wxComboBox* combo, std::int32_t profile);
void FillMpiMaxBaudCombo(wxComboBox* combo);
void FillConnTypeCombo(wxComboBox* combo, bool projConn, bool routing);
void FillConnTypeExCombo(wxComboBox* combo);
void FillCpuFamilyCombo(wxComboBox* combo, std::uint32_t mask);
void FillRk512CpuCombo(wxComboBox* combo);
void FillRk512FlagBitCombo(wxComboBox* combo);

// Selects the code's text (a code the table lacks leaves the selection);
// reading stores the code of the selected text, or -1, and reports true.
bool SelectTableCode(wxComboBox* combo, const TextTable& table, std::int32_t code);
bool GetSelectedTableCode(wxComboBox* combo, const TextTable& table, std::int32_t* out);
// The same over each table. The modem settings' codes are record bytes
// taken as signed 8-bit values.
bool SelectComBaud(wxComboBox* combo, std::int32_t code);
bool GetSelectedComBaud(wxComboBox* combo, std::int32_t* out);
bool SelectBusBaud(wxComboBox* combo, std::int32_t code);
bool GetSelectedBusBaud(wxComboBox* combo, std::int32_t* out);
bool SelectParity(wxComboBox* combo, std::int32_t code);
bool GetSelectedParity(wxComboBox* combo, std::int32_t* out);
bool SelectHandshake(wxComboBox* combo, std::int32_t code);
bool GetSelectedHandshake(wxComboBox* combo, std::int32_t* out);
bool SelectDialType(wxComboBox* combo, std::int8_t code);
bool GetSelectedDialType(wxComboBox* combo, std::int32_t* out);
bool SelectAutoAnswer(wxComboBox* combo, std::int8_t code);
bool GetSelectedAutoAnswer(wxComboBox* combo, std::int32_t* out);
bool SelectDialTone(wxComboBox* combo, std::int8_t code);
bool GetSelectedDialTone(wxComboBox* combo, std::int32_t* out);
bool SelectBusProfile(wxComboBox* combo, std::int32_t profile);
bool GetSelectedBusProfile(wxComboBox* combo, std::int32_t* out);
bool SelectConnType(wxComboBox* combo, std::int32_t code);
bool GetSelectedConnType(wxComboBox* combo, std::int32_t* out);
bool SelectConnTypeEx(wxComboBox* combo, std::int32_t code);
bool GetSelectedConnTypeEx(wxComboBox* combo, std::int32_t* out);
bool SelectCpuFamily(wxComboBox* combo, std::int32_t code);
bool GetSelectedCpuFamily(wxComboBox* combo, std::int32_t* out);

// Text of code (empty when the table lacks it) and code of text (the whole
// text compared; -1 when absent) over each translated table.
wxString ComBaudText(std::int32_t code);
std::int32_t ComBaudFromText(const wxString& text);
wxString BusBaudText(std::int32_t code);
std::int32_t BusBaudFromText(const wxString& text);
wxString ParityText(std::int32_t code);
std::int32_t ParityFromText(const wxString& text);
wxString HandshakeText(std::int32_t code);
std::int32_t HandshakeFromText(const wxString& text);
wxString DialTypeText(std::int32_t code);
std::int32_t DialTypeFromText(const wxString& text);
wxString AutoAnswerText(std::int32_t code);
std::int32_t AutoAnswerFromText(const wxString& text);
wxString DialToneText(std::int32_t code);
std::int32_t DialToneFromText(const wxString& text);
wxString BusProfileText(std::int32_t profile);
std::int32_t BusProfileFromText(const wxString& text);
wxString ConnTypeText(std::int32_t code);
std::int32_t ConnTypeFromText(const wxString& text);
wxString ConnTypeExText(std::int32_t code);
std::int32_t ConnTypeExFromText(const wxString& text);
wxString CpuFamilyText(std::int32_t code);
std::int32_t CpuFamilyFromText(const wxString& text);
// The device type's text; the "not supported" text for a type not offered.
wxString DeviceTypeText(std::int32_t code);
std::int32_t FindDeviceTypeByText(const wxString& text);
// The code when the table holds it; else -2 for device types, 0 for the
// connection types.
std::int32_t IsKnownDeviceType(std::int32_t code);
std::int32_t IsKnownConnType(std::int32_t code);
std::int32_t IsKnownConnTypeEx(std::int32_t code);

bool SelectAccessPoint(wxComboBox* combo, const char* name);
bool GetSelectedAccessPoint(wxComboBox* combo, char* buffer, std::size_t size);
// The index of the list's modem of that name, compared without regard to
// case; -1 when none.
int FindModem(const char* name);
bool SelectModem(wxComboBox* combo, const char* name);
bool GetSelectedModem(wxComboBox* combo, char* buffer, std::size_t size);

wxString YesNoText(bool flag);

}  // namespace config
