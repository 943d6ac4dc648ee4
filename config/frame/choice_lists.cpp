/*
 * Fills combo boxes from the translated tables and converts between the text a row shows and the
 * code a record holds. To select a code, its text is looked up in the table and then searched in
 * the combo; reading goes the opposite way, from row text to code. A combo must therefore be
 * filled before a selection, and with texts of the same table. Access points and modems have no
 * codes: they are stored by name and read back by row index. The functions share the table pointer
 * set by SetChoiceTables and work on an empty set of tables until then.
 */
#include "config/frame/choice_lists.h"

#include <wx/combobox.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/bus_timing.h"
#include "config/model/line_panel_rules.h"
#include "config/model/text_parsers.h"
#include "config/model/text_tables.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The fallback handed to CodeOfText, so a text that no row has reads as -1.
constexpr std::int32_t kNotFound = -1;

// Not owned: whoever sets it must keep the tables alive while these functions are in use.
const TextTables* g_Tables = nullptr;

// Falls back to an empty set, so callers get a valid reference even before the start has set the
// tables.
const TextTables& Tables() {
  static const TextTables empty;
  return g_Tables != nullptr ? *g_Tables : empty;
}

// Clearing also drops the selection, so a caller that wants to keep one has to select it again.
// The combo must not be null, as the fillers do not test it.
void FillTexts(wxComboBox* combo, const std::vector<std::string>& texts) {
  combo->Clear();
  for (const auto& t : texts) combo->Append(FromUtf8(t));
}

// Names the registry and TAPI give, in the narrow encoding.
void FillNarrowTexts(wxComboBox* combo, const std::vector<std::string>& texts) {
  combo->Clear();
  for (const auto& t : texts) combo->Append(FromNarrow(t));
}

void FillTable(wxComboBox* combo, const TextTable& table) { FillTexts(combo, table.Texts()); }

// Compares the whole text with regard to case. It reports true even when no row matches, and the
// old selection then stays.
bool SelectText(wxComboBox* combo, const std::string& text) {
  const int index = combo->FindString(FromUtf8(text), true);
  if (index != wxNOT_FOUND) combo->SetSelection(index);
  return true;
}

// The name of the selected index into the buffer; an index outside the list
// gives an empty buffer and false.
bool CopySelectedName(wxComboBox* combo, const std::vector<std::string>& names, char* buffer,
                      std::size_t size) {
  if (combo == nullptr || buffer == nullptr) return false;
  const int index = combo->GetSelection();
  // The names come from the tables at the time of reading, the rows from the last fill. The bounds
  // check covers a list that has become shorter in between, as well as no selection.
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
    CopyString(buffer, std::string(), size);
    return false;
  }
  CopyString(buffer, names[static_cast<std::size_t>(index)], size);
  return true;
}

}  // namespace

// Replaces the pointer only; combos already filled keep their old rows until they are filled
// again.
void SetChoiceTables(const TextTables* tables) { g_Tables = tables; }

void FillDeviceTypeCombo(wxComboBox* combo, std::int32_t device, std::int32_t deviceType) {
  // Frozen until the end, so the emptied and half-filled list is not drawn.
  combo->Freeze();
  FillTable(combo, Tables().DeviceTypes());
  // The device number itself is stored in the pointer, on the combo and not on a row. It must be
  // cast back through intptr_t and not be dereferenced.
  combo->SetClientData(reinterpret_cast<void*>(static_cast<std::intptr_t>(device)));
  // The refill has removed the selection, so a type whose text is not among the rows leaves the
  // combo without one.
  SelectText(combo, Tables().DeviceTypeText(deviceType));
  combo->Thaw();
}

void FillComBaudCombo(wxComboBox* combo) { FillTable(combo, Tables().ComBaud()); }
void FillParityCombo(wxComboBox* combo) { FillTable(combo, Tables().Parity()); }
void FillHandshakeCombo(wxComboBox* combo) { FillTable(combo, Tables().Handshake()); }
void FillDialTypeCombo(wxComboBox* combo) { FillTable(combo, Tables().DialType()); }
void FillDialToneCombo(wxComboBox* combo) { FillTable(combo, Tables().DialTone()); }
void FillAutoAnswerCombo(wxComboBox* combo) { FillTable(combo, Tables().AutoAnswer()); }
// Modem names use the narrow encoding, unlike the UTF-8 table texts. FindModem converts them the
// same way before it compares.
void FillModemCombo(wxComboBox* combo) { FillNarrowTexts(combo, Tables().Modems()); }

// The rows show the display texts, while GetSelectedAccessPoint returns the names. Both walk the
// access points in the same order, which is what makes a row index valid for either.
void FillAccessPointCombo(wxComboBox* combo) {
  std::vector<std::string> texts;
  for (const auto& ap : Tables().AccessPoints()) texts.push_back(ap.display);
  FillNarrowTexts(combo, texts);
}

// Lists just the profiles offered for the device type. SelectBusProfile with another profile finds
// no row and leaves the selection as it is.
void FillBusProfileCombo(wxComboBox* combo, std::int32_t deviceType) {
  std::vector<std::string> texts;
  for (const BusProfileEntry* e : Tables().BusProfilesFor(deviceType)) texts.push_back(e->text);
  FillTexts(combo, texts);
}

void FillBusBaudCombo(wxComboBox* combo, std::int32_t profile) {
  // The profile's rates, found through the bus baud-rate table's codes.
  std::vector<std::int32_t> rates;
  // Checked before the cast to 16 bits, which would turn -1 into 65535. A profile outside the
  // table, such as -1 for no choice, gives an empty list.
  if (profile >= 0 && profile < static_cast<std::int32_t>(bus::kBusProfileCount)) {
    // Rows with code 0 are left out, whatever the profile.
    for (const TextTableEntry& row : Tables().BusBaud().Rows())
      if (row.code != 0 && bus::IsRateInProfile(static_cast<std::uint16_t>(profile), row.code) != 0)
        rates.push_back(row.code);
  }
  // Sorting has to come first, since std::unique removes only neighbouring duplicates: 187500,
  // 19200, 187500 becomes 19200, 187500.
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  std::vector<std::string> texts;
  for (std::int32_t r : rates) texts.push_back(Tables().BusBaud().TextOfCode(r));
  FillTexts(combo, texts);
}

// Rows follow the order of kMpiFixedRates, with no sorting and no look at a profile.
void FillMpiMaxBaudCombo(wxComboBox* combo) {
  std::vector<std::string> texts;
  for (std::int32_t r : kMpiFixedRates) texts.push_back(Tables().BusBaud().TextOfCode(r));
  FillTexts(combo, texts);
}

// Offers a part of the connection types chosen by the two flags, whereas SelectConnType looks
// codes up in the whole table. A known code can therefore have no row here, and selecting it
// changes nothing.
void FillConnTypeCombo(wxComboBox* combo, bool projConn, bool routing) {
  std::vector<std::string> texts;
  for (const auto& e : Tables().ConnTypesFor(projConn, routing)) texts.push_back(e.text);
  FillTexts(combo, texts);
}

void FillConnTypeExCombo(wxComboBox* combo) { FillTable(combo, Tables().ConnTypeEx()); }

// The mask narrows the rows, but SelectCpuFamily knows the full table, so a family outside the
// mask leaves the selection unchanged.
void FillCpuFamilyCombo(wxComboBox* combo, std::uint32_t mask) {
  std::vector<std::string> texts;
  for (const auto& e : Tables().CpuFamiliesFor(mask)) texts.push_back(e.text);
  FillTexts(combo, texts);
}

// These rows come from a fixed array and do not depend on SetChoiceTables.
void FillRk512CpuCombo(wxComboBox* combo) {
  FillTexts(combo, std::vector<std::string>(std::begin(kRk512CpuRows), std::end(kRk512CpuRows)));
}

void FillRk512FlagBitCombo(wxComboBox* combo) {
  FillTexts(combo,
            std::vector<std::string>(std::begin(kRk512FlagBitRows), std::end(kRk512FlagBitRows)));
}

// The result is false only for a null combo. To learn whether the code was really selected, a
// caller has to read the selection back.
bool SelectTableCode(wxComboBox* combo, const TextTable& table, std::int32_t code) {
  if (combo == nullptr) return false;
  // An unknown code stops here; otherwise its empty text would be searched among the rows.
  if (!table.HasCode(code)) return true;
  return SelectText(combo, table.TextOfCode(code));
}

bool GetSelectedTableCode(wxComboBox* combo, const TextTable& table, std::int32_t* out) {
  if (combo == nullptr || out == nullptr) return false;
  const int index = combo->GetSelection();
  // Without a selection there is no row to ask for, so an empty text is looked up instead.
  const std::string text = index == wxNOT_FOUND ? std::string() : ToUtf8(combo->GetString(index));
  *out = table.CodeOfText(text, kNotFound);
  return true;
}

// Each of the following pairs ties the two general functions to one table. Both halves must name
// the same table, or a code would not come back as it was selected.
bool SelectComBaud(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().ComBaud(), code);
}
bool GetSelectedComBaud(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().ComBaud(), out);
}
bool SelectBusBaud(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().BusBaud(), code);
}
bool GetSelectedBusBaud(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().BusBaud(), out);
}
bool SelectParity(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().Parity(), code);
}
bool GetSelectedParity(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().Parity(), out);
}
bool SelectHandshake(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().Handshake(), code);
}
bool GetSelectedHandshake(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().Handshake(), out);
}
// The signed parameter keeps its sign when widened: a record byte of 0xFF is looked up as -1, not
// as 255.
bool SelectDialType(wxComboBox* combo, std::int8_t code) {
  return SelectTableCode(combo, Tables().DialType(), code);
}
bool GetSelectedDialType(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().DialType(), out);
}
bool SelectAutoAnswer(wxComboBox* combo, std::int8_t code) {
  return SelectTableCode(combo, Tables().AutoAnswer(), code);
}
bool GetSelectedAutoAnswer(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().AutoAnswer(), out);
}
bool SelectDialTone(wxComboBox* combo, std::int8_t code) {
  return SelectTableCode(combo, Tables().DialTone(), code);
}
bool GetSelectedDialTone(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().DialTone(), out);
}
bool SelectConnType(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().ConnType(), code);
}
bool GetSelectedConnType(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().ConnType(), out);
}
bool SelectConnTypeEx(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().ConnTypeEx(), code);
}
bool GetSelectedConnTypeEx(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().ConnTypeEx(), out);
}
bool SelectCpuFamily(wxComboBox* combo, std::int32_t code) {
  return SelectTableCode(combo, Tables().CpuFamily(), code);
}
bool GetSelectedCpuFamily(wxComboBox* combo, std::int32_t* out) {
  return GetSelectedTableCode(combo, Tables().CpuFamily(), out);
}

// Profiles have their own lookup instead of a plain code table. An empty text means an unknown
// profile and leaves the selection alone.
bool SelectBusProfile(wxComboBox* combo, std::int32_t profile) {
  if (combo == nullptr) return false;
  const std::string text = Tables().BusProfileText(profile);
  if (!text.empty()) SelectText(combo, text);
  return true;
}

bool GetSelectedBusProfile(wxComboBox* combo, std::int32_t* out) {
  if (combo == nullptr || out == nullptr) return false;
  const int index = combo->GetSelection();
  *out = Tables().BusProfileFromText(index == wxNOT_FOUND ? std::string()
                                                          : ToUtf8(combo->GetString(index)));
  return true;
}

namespace {

// The tables hold UTF-8 and the callers use wxString; TextOf and CodeOf convert at this border for
// the functions below.
wxString TextOf(const TextTable& table, std::int32_t code) {
  return FromUtf8(table.TextOfCode(code));
}

std::int32_t CodeOf(const TextTable& table, const wxString& text) {
  return table.CodeOfText(ToUtf8(text), kNotFound);
}

}  // namespace

// These pairs do the same conversion without a combo, and an unknown text gives kNotFound.
wxString ComBaudText(std::int32_t code) { return TextOf(Tables().ComBaud(), code); }
std::int32_t ComBaudFromText(const wxString& text) { return CodeOf(Tables().ComBaud(), text); }
wxString BusBaudText(std::int32_t code) { return TextOf(Tables().BusBaud(), code); }
std::int32_t BusBaudFromText(const wxString& text) { return CodeOf(Tables().BusBaud(), text); }
wxString ParityText(std::int32_t code) { return TextOf(Tables().Parity(), code); }
std::int32_t ParityFromText(const wxString& text) { return CodeOf(Tables().Parity(), text); }
wxString HandshakeText(std::int32_t code) { return TextOf(Tables().Handshake(), code); }
std::int32_t HandshakeFromText(const wxString& text) { return CodeOf(Tables().Handshake(), text); }
wxString DialTypeText(std::int32_t code) { return TextOf(Tables().DialType(), code); }
std::int32_t DialTypeFromText(const wxString& text) { return CodeOf(Tables().DialType(), text); }
wxString AutoAnswerText(std::int32_t code) { return TextOf(Tables().AutoAnswer(), code); }
std::int32_t AutoAnswerFromText(const wxString& text) { return CodeOf(Tables().AutoAnswer(), text); }
wxString DialToneText(std::int32_t code) { return TextOf(Tables().DialTone(), code); }
std::int32_t DialToneFromText(const wxString& text) { return CodeOf(Tables().DialTone(), text); }
wxString BusProfileText(std::int32_t profile) { return FromUtf8(Tables().BusProfileText(profile)); }
std::int32_t BusProfileFromText(const wxString& text) {
  return Tables().BusProfileFromText(ToUtf8(text));
}
wxString ConnTypeText(std::int32_t code) { return TextOf(Tables().ConnType(), code); }
std::int32_t ConnTypeFromText(const wxString& text) { return CodeOf(Tables().ConnType(), text); }
wxString ConnTypeExText(std::int32_t code) { return TextOf(Tables().ConnTypeEx(), code); }
std::int32_t ConnTypeExFromText(const wxString& text) { return CodeOf(Tables().ConnTypeEx(), text); }
wxString CpuFamilyText(std::int32_t code) { return TextOf(Tables().CpuFamily(), code); }
std::int32_t CpuFamilyFromText(const wxString& text) { return CodeOf(Tables().CpuFamily(), text); }
wxString DeviceTypeText(std::int32_t code) { return FromUtf8(Tables().DeviceTypeText(code)); }
std::int32_t FindDeviceTypeByText(const wxString& text) {
  return Tables().FindDeviceTypeByText(ToUtf8(text));
}
// Returns a code, not a flag: an unknown device type gives -2, which would pass as true in a
// condition.
std::int32_t IsKnownDeviceType(std::int32_t code) { return Tables().IsKnownDeviceType(code); }
// Here an unknown code gives 0, so a result of 0 does not tell whether the table holds a code 0.
std::int32_t IsKnownConnType(std::int32_t code) { return Tables().IsKnownConnType(code); }
std::int32_t IsKnownConnTypeEx(std::int32_t code) { return Tables().IsKnownConnTypeEx(code); }

bool SelectAccessPoint(wxComboBox* combo, const char* name) {
  if (combo == nullptr) return false;
  const auto& list = Tables().AccessPoints();
  // With no access points there is nothing to choose, so the combo is disabled; this still counts
  // as success.
  if (list.empty()) {
    combo->SetSelection(wxNOT_FOUND);
    combo->Disable();
    return true;
  }
  const int index = Tables().FindAccessPointOrDefault(name);
  // The row is found by its display text rather than by the table index. A negative index, when
  // not even a default was found, clears the selection.
  combo->SetSelection(index >= 0 ? combo->FindString(FromNarrow(list[static_cast<std::size_t>(index)].display), true)
                                 : wxNOT_FOUND);
  // Needed because an earlier call with an empty list may have disabled the combo.
  combo->Enable();
  return true;
}

// Builds the names in table order, so the row index picks the name that belongs to the shown text.
// An index outside the list empties the buffer and gives false.
bool GetSelectedAccessPoint(wxComboBox* combo, char* buffer, std::size_t size) {
  std::vector<std::string> names;
  for (const auto& ap : Tables().AccessPoints()) names.push_back(ap.name);
  return CopySelectedName(combo, names, buffer, size);
}

// A null name is treated as an empty one. If several modems match, the first is returned.
int FindModem(const char* name) {
  const std::string n = name == nullptr ? std::string() : std::string(name);
  const auto& modems = Tables().Modems();
  // TAPI names its lines without regard to case.
  const wxString wanted = FromNarrow(n);
  for (std::size_t i = 0; i < modems.size(); ++i)
    if (FromNarrow(modems[i]).IsSameAs(wanted, false)) return static_cast<int>(i);
  return -1;
}

bool SelectModem(wxComboBox* combo, const char* name) {
  if (combo == nullptr) return false;
  if (Tables().Modems().empty()) {
    combo->SetSelection(wxNOT_FOUND);
    combo->Disable();
    return true;
  }
  const int index = FindModem(name);
  // FindModem's -1 equals wxNOT_FOUND, so an unknown name clears the selection, unlike an unknown
  // table code. The index fits the rows because FillModemCombo adds them in the order of the same
  // list.
  combo->SetSelection(index);
  combo->Enable();
  return true;
}

// The buffer receives the name as the table holds it, in the narrow encoding and not converted
// back from the row's text.
bool GetSelectedModem(wxComboBox* combo, char* buffer, std::size_t size) {
  return CopySelectedName(combo, Tables().Modems(), buffer, size);
}

wxString YesNoText(bool flag) { return FromUtf8(flag ? Tables().YesText() : Tables().NoText()); }

}  // namespace config
