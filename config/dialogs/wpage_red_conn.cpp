/*
 * Lets the user edit the redundant connection record that m_pRedConn points to. Tables pair each
 * value and each radio button with its control id, and LoadEntry, CheckEntry and StoreEntry run
 * over these tables instead of naming single fields. The two radio groups share the record's Flags
 * word. Group bits that no button stands for are noted at load and written back until the user
 * picks a button of that group, so confirming the dialog unchanged does not lose them.
 */
#include "config/dialogs/wpage_red_conn.h"

#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "config/frame/control_functions.h"

namespace config {
namespace {

// Bits 2 and 3 of Flags, with buttons for 0, 4 and 8; 12 fits the mask but has no button.
constexpr std::int32_t kModeMask = 0xC;
// Bits 0 and 1, with buttons for 0, 1 and 2 but none for 3. The two masks must not overlap, since
// each group is cleared and set on its own.
constexpr std::int32_t kTestMask = 0x3;

using K = CtrlKind;
using F = CtrlFilter;
constexpr int kFieldWidth = 65;
// From x 19 a radio button ends at 359, inside the group box, which ends at 9 + 354 = 363.
constexpr int kRadioWidth = 340;
// The ids are repeated in kPrimary, kSecondary, kRadios and the header's enum, so a changed id
// must change there too.
constexpr CtrlSpec kCtrls[] = {
    {1095, K::Group, "groupBox", "verbindungskonfiguration", 9, 5, 354, 75, F::None},
    {1111, K::RadioFirst, "m_rbHCpuSystem", "h_cpu_system", 19, 19, kRadioWidth, 17, F::None},
    {1112, K::Radio, "m_rbUseBothConn", "beide_verbindungen_parallel", 19, 39, kRadioWidth, 17,
     F::None},
    {1113, K::Radio, "m_rbSecondaryOnDemand", "sekundaere_verbindung_bei_bedarf", 19, 59,
     kRadioWidth, 17, F::None},
    {1114, K::Group, "groupBox", "betriebsart", 9, 85, 354, 75, F::None},
    {1119, K::RadioFirst, "m_rbNormal", "normalbetrieb", 19, 99, kRadioWidth, 17, F::None},
    {1120, K::Radio, "m_rbOnlyPrimary", "testbetrieb_nur_primaer", 19, 119, kRadioWidth, 17,
     F::None},
    {1121, K::Radio, "m_rbOnlySecondary", "testbetrieb_nur_sekundaer", 19, 139, kRadioWidth, 17,
     F::None},
    {1122, K::Group, "groupBox", "primaere_verbindung", 9, 165, 354, 120, F::None},
    {1096, K::Label, "m_stDevNr1", "device_nummer", 19, 184, 0, 17, F::None},
    {1099, K::Text, "m_ebDevNr1", nullptr, 116, 181, kFieldWidth, 21, F::Numeric},
    {1097, K::Label, "m_stPlcNr1", "plc_nummer", 199, 184, 0, 17, F::None},
    {1100, K::Text, "m_ebPlcNr1", nullptr, 286, 181, kFieldWidth, 21, F::Numeric},
    {1098, K::Label, "m_stRackNr1", "rack_nummer", 19, 209, 0, 17, F::None},
    {1101, K::Text, "m_ebRackNr1", nullptr, 116, 206, kFieldWidth, 21, F::Numeric},
    {1124, K::Label, "m_stSlotNr1", "slot_nummer", 199, 209, 0, 17, F::None},
    {1125, K::Text, "m_ebSlotNr1", nullptr, 286, 206, kFieldWidth, 21, F::Numeric},
    {1127, K::Label, "m_stKeepAlive1", "keep_alive_time", 19, 234, 0, 17, F::None},
    {1128, K::Text, "m_ebKeepAlive1", nullptr, 286, 231, kFieldWidth, 21, F::Numeric},
    {1130, K::Label, "m_stRetry1", "retry_connect_time", 19, 259, 0, 17, F::None},
    {1131, K::Text, "m_ebRetryConnect1", nullptr, 286, 256, kFieldWidth, 21, F::Numeric},
    {1210, K::Group, "groupBox", "sekundaere_verbindung", 9, 290, 354, 120, F::None},
    // Each label right before its field, as in the primary group: the tab
    // order and the label's mnemonic reach the field it names.
    {1211, K::Label, "m_stDevNr2", "device_nummer", 19, 309, 0, 17, F::None},
    {1217, K::Text, "m_ebDevNr2", nullptr, 116, 306, kFieldWidth, 21, F::Numeric},
    {1212, K::Label, "m_stPlcNr2", "plc_nummer", 199, 309, 0, 17, F::None},
    {1218, K::Text, "m_ebPlcNr2", nullptr, 286, 306, kFieldWidth, 21, F::Numeric},
    {1213, K::Label, "m_stRackNr2", "rack_nummer", 19, 334, 0, 17, F::None},
    {1219, K::Text, "m_ebRackNr2", nullptr, 116, 331, kFieldWidth, 21, F::Numeric},
    {1214, K::Label, "m_stSlotNr2", "slot_nummer", 199, 334, 0, 17, F::None},
    {1220, K::Text, "m_ebSlotNr2", nullptr, 286, 331, kFieldWidth, 21, F::Numeric},
    {1215, K::Label, "m_stKeepAlive2", "keep_alive_time", 19, 359, 0, 17, F::None},
    {1221, K::Text, "m_ebKeepAlive2", nullptr, 286, 356, kFieldWidth, 21, F::Numeric},
    {1216, K::Label, "m_stRetry2", "retry_connect_time", 19, 384, 0, 17, F::None},
    {1222, K::Text, "m_ebRetryConnect2", nullptr, 286, 381, kFieldWidth, 21, F::Numeric},
};

// Title, panel id and size, controls, the buttons' row and columns.
// clang-format off
constexpr EntryLayout kLayout{"verbindung_agnr", 1007, 372, 455, kCtrls, std::size(kCtrls), 421, {9, 150, 288}};
// clang-format on

// The value fields of one path in record order, with their labels.
struct PathFields {
  // One index means the same value in field, in label and in Values.
  int field[6];
  int label[6];
};
// The slot field 1125 stands fourth although its id is out of sequence: the position, not the id,
// ties a field to its record member.
constexpr PathFields kPrimary{{1099, 1100, 1101, 1125, 1128, 1131},
                              {1096, 1097, 1098, 1124, 1127, 1130}};
constexpr PathFields kSecondary{{1217, 1218, 1219, 1220, 1221, 1222},
                                {1211, 1212, 1213, 1214, 1215, 1216}};

// The values from this index on are times (keep-alive, retry): never negative.
constexpr int kFirstTime = 4;

// Returns a pointer into the record, so one lookup serves both loading and storing. Index 3 gives
// SlotNr, which in the primary path belongs to field 1125. The index is not checked and must be 0
// to 5.
std::int32_t* Values(params::RedConnPath& p, int i) {
  std::int32_t* v[] = {&p.DevNr, &p.PlcNr, &p.RackNr, &p.SlotNr, &p.KeepAliveTime, &p.RetryTime};
  return v[i];
}

// A button is checked when the Flags bits under its mask equal its value. With Flags 6, 6 & 12 = 4
// checks 1112 and 6 & 3 = 2 checks 1120.
struct RadioBits {
  int id;
  std::int32_t mask;
  std::int32_t value;
};
constexpr RadioBits kRadios[] = {
    {1111, kModeMask, 0}, {1112, kModeMask, 4}, {1113, kModeMask, 8},
    {1119, kTestMask, 0}, {1120, kTestMask, 2}, {1121, kTestMask, 1},
};

// Only the four numbers of both paths count; an entry that has nothing but times set is still
// empty.
bool IsEmpty(const params::RedConnEntry& e) {
  const params::RedConnPath* paths[] = {&e.Primary, &e.Secondary};
  for (const params::RedConnPath* p : paths)
    if (p->DevNr != 0 || p->PlcNr != 0 || p->RackNr != 0 || p->SlotNr != 0) return false;
  return true;
}

}  // namespace

wxIMPLEMENT_CLASS(wPageRedConn, wConnEntryDialog);

// m_pRedConn is still null here and has to be set before LoadEntry, which fails without it.
wPageRedConn::wPageRedConn(ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style)
    : wConnEntryDialog(data, parent, id, title, pos, size, style, kLayout) {
  // One range, 1111 to 1121, covers the buttons of both groups.
  Bind(wxEVT_RADIOBUTTON, &wPageRedConn::OnRadio, this, ID_HCPU, ID_ONLY_SECONDARY);
}

// A click settles the value of its group, so the stored bits of that group need not be kept any
// longer. Ids up to 1113 are the mode group, the rest of the bound range is the test group.
void wPageRedConn::OnRadio(wxCommandEvent& event) {
  if (event.GetId() <= ID_ON_DEMAND)
    m_bModeKept = false;
  else
    m_bTestKept = false;
  event.Skip();
}

wPageRedConn::~wPageRedConn() = default;

bool wPageRedConn::LoadEntry() {
  if (m_pRedConn == nullptr) return false;
  params::RedConnEntry& e = *m_pRedConn;
  for (const RadioBits& r : kRadios)
    if (wxRadioButton* b = Radio(r.id)) b->SetValue((e.Flags & r.mask) == r.value);
  // With 12 or 3 stored, no button of the group matched above, so these two flags are what carries
  // the value through to StoreEntry.
  m_bModeKept = (e.Flags & kModeMask) == kModeMask;
  m_bTestKept = (e.Flags & kTestMask) == kTestMask;
  // An empty entry leaves the fields as they were created instead of filling them with zeros.
  if (!IsEmpty(e)) {
    for (int i = 0; i < 6; ++i) {
      SetCtrlInt(Text(kPrimary.field[i]), *Values(e.Primary, i));
      SetCtrlInt(Text(kSecondary.field[i]), *Values(e.Secondary, i));
    }
  }
  return true;
}

// Stops at the first refused field, with the primary path before the secondary. The index also
// picks the range: the first four values may be negative, the two times may not.
bool wPageRedConn::CheckEntry() {
  if (m_pRedConn == nullptr) return true;
  for (const PathFields* p : {&kPrimary, &kSecondary})
    for (int i = 0; i < 6; ++i)
      if (!CheckNumber(p->field[i], p->label[i],
                       i < kFirstTime ? kInt32Range : kNonNegativeInt32Range))
        return false;
  return true;
}

bool wPageRedConn::StoreEntry() {
  if (m_pRedConn == nullptr) return false;
  params::RedConnEntry& e = *m_pRedConn;
  // Bits outside both masks pass through. Flags 29 (16 + 12 + 1) leaves 16 here; the kept mode
  // adds 12, and picking button 1120 adds 2, which gives 30.
  std::int32_t flags = e.Flags & ~(kModeMask | kTestMask);
  if (m_bModeKept) flags |= e.Flags & kModeMask;
  if (m_bTestKept) flags |= e.Flags & kTestMask;
  // The first checked button of each group, in table order.
  for (std::int32_t mask : {kModeMask, kTestMask}) {
    if ((mask == kModeMask && m_bModeKept) || (mask == kTestMask && m_bTestKept)) continue;
    for (const RadioBits& r : kRadios) {
      wxRadioButton* b = Radio(r.id);
      // If no button of the group is checked, its bits stay 0, the same value as the group's first
      // button.
      if (r.mask == mask && b != nullptr && b->GetValue()) {
        flags |= r.value;
        break;
      }
    }
  }
  e.Flags = flags;
  for (auto [path, fields] :
       {std::pair{&e.Primary, &kPrimary}, std::pair{&e.Secondary, &kSecondary}}) {
    // Only the numbers are cleared first: one that StoreNumber leaves unwritten ends as 0, while
    // such a time keeps its old value.
    path->DevNr = path->PlcNr = path->RackNr = path->SlotNr = 0;
    for (int i = 0; i < 6; ++i) StoreNumber(fields->field[i], *Values(*path, i));
  }
  return true;
}

}  // namespace config
