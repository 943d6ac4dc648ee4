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

bool SelectAccessPoint(wxComboBox* combo, const char* name);
bool GetSelectedAccessPoint(wxComboBox* combo, char* buffer, std::size_t size);
int FindModem(const char* name);
bool SelectModem(wxComboBox* combo, const char* name);
bool GetSelectedModem(wxComboBox* combo, char* buffer, std::size_t size);

wxString YesNoText(bool flag);

}  // namespace config
