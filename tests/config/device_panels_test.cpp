// The serial and teleservice device panels (RK512, AS511, teleservice over
// an AT modem and over TAPI) in the real main window under Xvfb: a table of
// blocks that a load and an untouched store leave as they were, a table of
// user edits that change only their own fields, and the panel host's
// creation, reuse and type switching.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/frame/choice_lists.h"
#include "config/frame/device_entry.h"
#include "config/frame/panel_table.h"
#include "config/frame/text_tables.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wpage_routing.h"
#include "config/frame/wx_texts.h"
#include "config/panels/install_panels.h"
#include "config/panels/wdlg_rk512.h"
#include "config/panels/wdlg_s5_as511.h"
#include "config/panels/wdlg_ts_at.h"
#include "config/panels/wdlg_ts_tapi.h"
#include "config/panels/wpage_ts4.h"
#include "tests/config/main_window_fixture.h"

using config::DeviceEntry;
using config::wDlgBase;
using config::wFrmMain;

namespace {

// Type codes as stored in the device table. Each selects one block of the entry, named by the same
// number: type 9 uses block9, type 15 uses block15.
constexpr std::int32_t kTsAt = 9, kTsTapi = 10, kAs511 = 14, kRk512 = 15;
// The types whose panels are under test; the destructor and several tests run through this list.
constexpr std::int32_t kPanelTypes[] = {kTsAt, kTsTapi, kAs511, kRk512};
// The type names handed to the start. S7_TCPIP is among them although it has no entry in
// kPanelTypes.
constexpr const char* kTypeNames = "S7_TS_AT,S7_TS_TAPI,S5_AS511,RK,S7_TCPIP";

// The TAPI lines this machine offers in the tests.
std::int32_t TwoModems(char* buffer, std::int32_t size) {
  // Names follow one another, each closed by a zero byte. sizeof counts the literal's own final
  // zero too: 9 + 1 + 6 + 1 gives 17 bytes, which is also the size returned.
  static const char kNames[] = "USR Modem\0Line B";
  // A buffer that cannot take the complete list gets nothing, so no name is cut in half.
  if (size < static_cast<std::int32_t>(sizeof kNames)) return 0;
  std::memcpy(buffer, kNames, sizeof kNames);
  return sizeof kNames;
}
// A size of 0 stands for a machine without lines; the buffer stays untouched.
std::int32_t NoModems(char*, std::int32_t) { return 0; }

// Writes a text into a fixed character field. N comes from the array itself, so a pointer cannot
// be passed by mistake and the field's size need not be repeated.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  // Clearing the whole field first means no old bytes remain behind the new text, which the byte
  // comparisons below would otherwise see.
  std::memset(field, 0, N);
  // At most N - 1 characters are copied, so the last byte stays zero and the text keeps its end.
  std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// Where a field lies in the entry, found on a probe entry.
struct Span {
  // Counted in bytes from the start of DeviceEntry, in the same way as the index into the vector
  // that Bytes returns.
  std::size_t offset, size;
};
// A single zeroed entry whose address stays the same between calls. SpanOf needs that, because it
// calls this function for both addresses it subtracts.
DeviceEntry& Probe() {
  static DeviceEntry probe{};
  return probe;
}
// The callable picks a field of the entry it is given. This lets the edit table name fields in C++
// and not by hand-counted offsets, so a changed layout needs no change here.
template <typename F>
Span SpanOf(F field) {
  // The callable has to return a reference into the probe. A returned copy would lie elsewhere in
  // memory and the offset would mean nothing. For an array the reference also keeps the full size
  // for sizeof.
  const auto& ref = field(Probe());
  return {static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(&ref) -
                                   reinterpret_cast<const std::uint8_t*>(&Probe())),
          sizeof ref};
}

// The raw memory of the entry, including padding and bytes behind a text's end, which a comparison
// field by field would miss.
std::vector<std::uint8_t> Bytes(const DeviceEntry& e) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
  return std::vector<std::uint8_t>(p, p + sizeof e);
}

// The first differing byte's offset, or -1.
long FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                     const std::vector<Span>& allowed = {}) {
  // Both vectors come from Bytes and so have the same length; b is indexed without a check of its
  // own.
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool inside = false;
    // A span covers its offset up to, but not including, offset + size. With offset 8 and size 4,
    // bytes 8 to 11 may differ and byte 12 may not.
    for (const Span& s : allowed) inside = inside || (i >= s.offset && i < s.offset + s.size);
    if (!inside && a[i] != b[i]) return static_cast<long>(i);
  }
  // -1 cannot be an offset, so a difference in byte 0 remains distinct from no difference.
  return -1;
}

// ---- what a user does ----

template <typename T>
T* Ctrl(wxWindow* panel, int id) {
  // A missing panel, a missing id and a control of another class all give null. The expectation
  // records the failure but does not stop the test, so the helpers below check the pointer before
  // they use it.
  T* c = panel == nullptr ? nullptr : dynamic_cast<T*>(panel->FindWindow(id));
  EXPECT_NE(c, nullptr) << "no control " << id;
  return c;
}

// Characters go in one at a time through the fixture's key helper, so that a field's typing limit
// applies as it does for a user. An empty text just clears the field.
void Type(wxWindow* panel, int id, const std::string& text) {
  auto* field = Ctrl<wxTextCtrl>(panel, id);
  if (field == nullptr) return;
  field->Clear();
  // A true result does not mean that the character stayed: the tests type past the limit on
  // purpose and then look at the field.
  for (char c : text) EXPECT_TRUE(wxtest::TypeChar(field, c)) << c;
}

// Selects an item by its text through the fixture, as a user's choice would.
void Pick(wxWindow* panel, int id, const wxString& text) {
  auto* combo = Ctrl<wxComboBox>(panel, id);
  if (combo == nullptr) return;
  // The search respects case, so an item that is merely spelt similarly is not taken.
  const int index = combo->FindString(text, true);
  // A missing item ends this helper and fails the test, but the calling code goes on.
  ASSERT_NE(index, wxNOT_FOUND) << text;
  wxtest::Choose(combo, index);
}

// Inverts the box, so the result depends on what the load put there: a set flag ends as 0, a clear
// one as 1.
void Toggle(wxWindow* panel, int id) {
  auto* box = Ctrl<wxCheckBox>(panel, id);
  if (box == nullptr) return;
  // SetValue sends no event in wxWidgets. Without the one sent by hand below, a handler bound to
  // the box would not learn of the click.
  box->SetValue(!box->GetValue());
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(box);
  // A checkbox event carries its new state in this number.
  event.SetInt(box->GetValue() ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// Sets the number and then reports it, since a spin control also stays silent when the program
// changes its value.
void Turn(wxWindow* panel, int id, int value) {
  auto* spin = Ctrl<wxSpinCtrl>(panel, id);
  if (spin == nullptr) return;
  spin->SetValue(value);
  wxSpinEvent event(wxEVT_SPINCTRL, id);
  event.SetEventObject(spin);
  // The event carries the value itself, so a handler may read it there or from the control.
  event.SetPosition(value);
  spin->GetEventHandler()->ProcessEvent(event);
}

// Reads the item at the selected index and not the combo's text, so an empty result shows that no
// item is selected. A missing combo also gives an empty text, but Ctrl has already failed the test
// by then.
wxString Selected(wxWindow* panel, int id) {
  auto* combo = Ctrl<wxComboBox>(panel, id);
  if (combo == nullptr || combo->GetSelection() == wxNOT_FOUND) return wxString();
  return combo->GetString(static_cast<unsigned>(combo->GetSelection()));
}

// Returns the real text of a password field as well; the mask affects the display alone.
wxString Value(wxWindow* panel, int id) {
  auto* field = Ctrl<wxTextCtrl>(panel, id);
  return field != nullptr ? field->GetValue() : wxString();
}

// Expected texts are taken through the same lookup by key as the program's, so the tests do not
// depend on the wording of a translation.
wxString T(const char* key) { return config::Tr(key); }

// Runs each test in a real main window with the device panels installed. A test calls StartPanels
// first; Devices, Frame and the helpers built on them need the started program.
class DevicePanelsTest : public configtest::MainWindowTest {
 protected:
  // Installed before the start, because a start with CreateAllPages set builds the panels right
  // then.
  DevicePanelsTest() { config::InstallPanels(); }
  // Takes the registered constructors out again for the four types, so they do not stay registered
  // once the test is over.
  ~DevicePanelsTest() override {
    for (std::int32_t t : kPanelTypes) config::SetPanelConstructor(t, nullptr);
  }

  void StartPanels(const std::string& settings = "",
                   config::TapiModemNamesFn modems = &TwoModems) {
    // The start must come first: it creates the tables whose modem list is replaced next. Panels
    // shown later in the test then offer the lines given here.
    Start(settings, kTypeNames);
    // The start read this machine's lines; the tests give their own.
    app().Tables()->LoadModems(modems);
  }

  // Looked up on each call, so it is valid only after the start.
  static config::DeviceTable& Devices() { return *app().Devices(); }

  // Finds the radio button of a device's row, or null if the list has no such row.
  static wxRadioButton* Radio(int device) {
    wxWindow* list = Frame()->FindWindow(wFrmMain::ID_DEVICE_LIST);
    for (wxWindow* child : list->GetChildren()) {
      auto* radio = dynamic_cast<wxRadioButton*>(child);
      // The row's device index is kept in the client data pointer as a plain number, so it is
      // compared as an integer and must not be followed as an address.
      if (radio != nullptr && reinterpret_cast<std::intptr_t>(child->GetClientData()) == device)
        return radio;
    }
    return nullptr;
  }

  // The user selects the device's row: the shown device is stored first.
  static void SelectDevice(int device) {
    wxRadioButton* radio = Radio(device);
    // Stops before the null pointer is used when the device has no row.
    ASSERT_NE(radio, nullptr);
    // Setting the button does not send an event. The command event below is what makes the window
    // store the old device and show the new one.
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
    event.SetEventObject(radio);
    event.SetInt(1);
    radio->GetEventHandler()->ProcessEvent(event);
  }

  // Changes the type through the combo of the device's row, as a user does, and so runs the
  // window's own switching. ShowDevice sets the type in the table directly.
  static void ChooseType(int device, std::int32_t type) {
    wxComboBox* combo = Frame()->DeviceCombo(device);
    ASSERT_NE(combo, nullptr);
    // The item is found by its displayed text, so the order of types in the list does not matter.
    const int item = combo->FindString(config::DeviceTypeText(type), true);
    ASSERT_NE(item, wxNOT_FOUND) << type;
    wxtest::Choose(combo, item);
  }

  // The device gets the type (its blocks as the start loaded them, then
  // `prepare`), is selected and shown in its panel.
  static wDlgBase* ShowDevice(int device, std::int32_t type,
                              const std::function<void(DeviceEntry&)>& prepare = {}) {
    // Type and values are set before the row is selected, since selecting is what loads the entry
    // into a panel; values prepared later would not be shown. A device that is already on screen
    // should be left first, or its store could overwrite what was prepared.
    Devices().SetDeviceType(device, type);
    // An empty function, also one made from nullptr, leaves the loaded values as they are.
    if (prepare) prepare(*Devices().GetDeviceEntry(device));
    // The type was changed behind the window's back, so the rows have to catch up before one of
    // them is selected.
    Frame()->RefreshDeviceRows();
    SelectDevice(device);
    // This lookup does not create a panel; selecting the device must already have done so.
    wDlgBase* panel = Frame()->ExistingPanelForType(type);
    EXPECT_NE(panel, nullptr);
    EXPECT_TRUE(panel != nullptr && panel->IsShown());
    return panel;
  }

  // Stores the shown device as OK and Apply do.
  static void StoreShown() {
    // Moving the main notebook to another page and back is what brings about the store. Events are
    // processed after each step so that the first change is finished before the second begins.
    Frame()->Notebook()->SetSelection(1);
    wxtest::ProcessEvents();
    Frame()->Notebook()->SetSelection(0);
    wxtest::ProcessEvents();
  }
};

// ---- blocks loaded and stored untouched ----

struct KeptCase {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* what;
  std::int32_t type;
  // Fills in unusual values before the device is shown; null keeps the defaults.
  std::function<void(DeviceEntry&)> handMade;
};

// Gives the numbers shared by the AT and TAPI blocks contents that their controls cannot represent
// exactly. Writing the shown texts back without checking for an edit would change them.
void OddTeleserviceNumbers(params::TeleserviceNumbers& n) {
  // A user and password longer than the typing limit, a field without its
  // end, bytes behind a text's end and a flag other than 1.
  Put(n.User, "LongUserName12");
  // 14 characters, as in User above, where typing stops at 8.
  Put(n.Password, "Secret-Pass-99");
  // Fills the field to its last byte, so there is no zero to stop at. Reading it has to be bounded
  // by the field's size.
  std::memset(n.OwnNoCountry, '4', sizeof n.OwnNoCountry);
  Put(n.OwnNoCity, "89");
  // The text "89" ends at index 2, so this byte is invisible in the control but must survive the
  // store.
  n.OwnNoCity[10] = 'x';
  // 31 characters, with blanks, brackets and letters that must come back unchanged.
  Put(n.CallNoLocal, "+49 (0) 1234-5678 ext. 99 abcde");
  Put(n.CallBackNo, "0815");
  // The checkbox knows set and clear alone. Storing its state unasked would turn 5 into 1.
  n.UseCallBackNo = 5;
}

// Tests further down pick rows by position: 1 for AT values outside the lists, 4 and 5 for the two
// TAPI modem names, 10 for RK512 values outside the lists. A row inserted before these shifts
// them, so add new ones at the end or adapt the indexes.
const KeptCase kKeptCases[] = {
    {"AT defaults", kTsAt, nullptr},
    {"AT values its lists lack", kTsAt,
     [](DeviceEntry& e) {
       // The port counts from 0, so 255 is COM256, and 300 has no item to select. The combos then
       // show nothing, and a store must not take that empty selection for a value.
       auto& b = e.block9;
       b.PortNr = 300;
       b.MaxBaud = 4800;
       b.DataBits = 5;
       b.Parity = 'X';
       b.StopBits = 3;
       b.Handshake = 7;
       b.Head.ConnTyp = 3;  // project connections are off
       b.DialType = 'Q';
       b.AutoAnswer = 'A';
       b.WaitForDialTone = '9';
       b.Head.lTimeOut = -1;
       b.Dialing.DialRetries = -7;
       std::memset(b.Init[0], 'I', sizeof b.Init[0] - 1);
       Put(b.Init[3], "AT&F");
       OddTeleserviceNumbers(b.Numbers);
     }},
    {"AT port below the list, other codes offered", kTsAt,
     [](DeviceEntry& e) {
       // Port -1 lies below COM1, which is stored as 0. The other codes here differ from the
       // defaults, so a list falling back to its default would be noticed.
       auto& b = e.block9;
       b.PortNr = -1;
       b.Head.ConnTyp = 99;
       b.Parity = 'E';
       b.DataBits = 7;
       b.StopBits = 2;
       b.Handshake = 0;
       b.DialType = 'P';
       b.AutoAnswer = '0';
       b.WaitForDialTone = '4';
     }},
    {"TAPI defaults", kTsTapi, nullptr},
    {"TAPI modem this machine lacks", kTsTapi,
     [](DeviceEntry& e) {
       // The name is in neither entry of TwoModems, so the combo has no item for it and the block
       // is the one place where it is kept.
       auto& b = e.block10;
       Put(b.ModemName, "Modem elsewhere");
       b.AutoAnswer = 'A';
       b.Head.ConnTyp = 4;  // routing is off
       OddTeleserviceNumbers(b.Numbers);
     }},
    {"TAPI modem spelt in another case", kTsTapi,
     [](DeviceEntry& e) { Put(e.block10.ModemName, "usr MODEM"); }},
    {"AS511 defaults", kAs511, nullptr},
    {"AS511 port 300", kAs511, [](DeviceEntry& e) { e.block14.PortNr = 300; }},
    {"AS511 port -5, time-out 0", kAs511,
     [](DeviceEntry& e) {
       // A negative port has no item, and a time-out of 0 must not be taken for an empty field
       // that needs a default.
       e.block14.PortNr = -5;
       e.block14.lTimeOut = 0;
     }},
    {"RK512 defaults", kRk512, nullptr},
    {"RK512 values its lists lack", kRk512,
     [](DeviceEntry& e) {
       // KMByte 300 is above what the spin control can show; it displays 255. The flags 7 and -1
       // both appear as a checked box. Neither the clamped number nor a plain 1 may be written
       // back.
       auto& b = e.block15;
       b.PortNr = 300;
       b.Baud = 4800;
       b.CPUNr = 5;
       b.KMBit = 8;
       b.KMByte = 300;
       b.HighPrio = 7;
       b.UseBCC = -1;
     }},
    {"RK512 flag byte 255 and below the range", kRk512,
     [](DeviceEntry& e) {
       // A value below the range, where the control has to show something other than what is
       // stored, next to a port at the last item, COM256.
       e.block15.KMByte = -3;
       e.block15.PortNr = 255;
     }},
};

// Selecting the next device stores the one before, so showing the cases in turn puts each through
// a load and a store without any edit.
TEST_F(DevicePanelsTest, LoadAndUntouchedStoreLeaveEveryBlockAsItWas) {
  StartPanels();
  // Each panel shows the cases one after another, so a list never carries
  // a previous device's choice into the next.
  int device = 1;
  // Entry i belongs to device i + 1, since device 0 carries no case.
  std::vector<std::vector<std::uint8_t>> before;
  for (const KeptCase& c : kKeptCases) {
    SCOPED_TRACE(c.what);
    // The twelve cases use devices 1 to 12, so the table has to offer at least thirteen.
    ASSERT_LT(device, Devices().GetDeviceCount());
    ShowDevice(device, c.type, c.handMade);
    before.push_back(Bytes(*Devices().GetDeviceEntry(device)));
    ++device;
  }
  // The last case has no successor whose selection would store it, so the store is asked for here.
  StoreShown();
  SelectDevice(0);
  for (std::size_t i = 0; i < std::size(kKeptCases); ++i) {
    SCOPED_TRACE(kKeptCases[i].what);
    // The complete entry is compared, so a change in the block of another type fails as well.
    EXPECT_EQ(FirstDifference(before[i], Bytes(*Devices().GetDeviceEntry(static_cast<int>(i) + 1))),
              -1);
  }
}

// The first device fills the lists with valid choices, and the second, with values they lack, must
// clear them. Left selected, an old choice would pass for the second device's setting.
TEST_F(DevicePanelsTest, ValuesTheListsLackShowNoItemNotThePreviousDevicesChoice) {
  StartPanels();
  wDlgBase* at = ShowDevice(1, kTsAt);
  // The default selections are checked first, because an empty list later proves something only if
  // an item was selected before.
  EXPECT_EQ(Selected(at, 1146), "COM1");
  EXPECT_EQ(Selected(at, 1164), T("com_baud_115200"));
  EXPECT_EQ(Selected(at, 1168), "8");
  EXPECT_EQ(Selected(at, 1171), T("com_parity_none"));
  EXPECT_EQ(Selected(at, 1174), "1");
  EXPECT_EQ(Selected(at, 1177), T("com_handshake_hardware"));
  EXPECT_EQ(Value(at, 1163), "30000");
  EXPECT_EQ(Selected(at, 1268), T("conn_op"));
  EXPECT_EQ(Selected(at, 1191), T("mdm_dialtype_standard"));
  EXPECT_EQ(Selected(at, 1205), T("mdm_answer_standard"));
  EXPECT_EQ(Selected(at, 1209), T("mdm_wait_dialtone_standard"));
  EXPECT_EQ(Value(at, 1212), "2");
  EXPECT_EQ(Value(at, 1215), "10");
  EXPECT_EQ(Value(at, 1271), "120");

  // The check is meaningful only on the same panel object; a fresh one would have no earlier
  // choice to lose.
  ASSERT_EQ(ShowDevice(2, kTsAt, kKeptCases[1].handMade), at);
  // Every list filled from block9 that kept case 1 gives an unlisted value, from port and rate to
  // the wait for the dial tone.
  for (int id : {1146, 1164, 1168, 1171, 1174, 1177, 1268, 1191, 1205, 1209})
    EXPECT_EQ(Selected(at, id), wxString()) << id;
  // The connection pages follow the codes the program knows: none here.
  EXPECT_EQ(dynamic_cast<config::wDlgTsAT*>(at)->Notebook()->GetPageCount(), 4u);

  wDlgBase* rk = ShowDevice(3, kRk512);
  // The expected text comes from the block, so the check holds for whatever CPU number the
  // defaults carry.
  EXPECT_EQ(Selected(rk, 1031), wxString::Format("%d", Devices().GetDeviceEntry(3)->block15.CPUNr));
  // Row 10 is the RK512 case with values outside the lists, shown in the panel just used for
  // device 3.
  ASSERT_EQ(ShowDevice(4, kRk512, kKeptCases[10].handMade), rk);
  // Port, rate, CPU and flag bit: 300, 4800, 5 and 8 are not among their items.
  for (int id : {1015, 1017, 1031, 1036}) EXPECT_EQ(Selected(rk, id), wxString()) << id;
  // A spin control cannot be empty, so the stored 300 appears as the upper limit.
  EXPECT_EQ(Ctrl<wxSpinCtrl>(rk, 1034)->GetValue(), 255);
  // The stored 7 counts as set, as any value other than 0 would.
  EXPECT_TRUE(Ctrl<wxCheckBox>(rk, 1024)->GetValue());
}

// ---- user edits ----

struct EditCase {
  // Names the edit in a failure's trace.
  const char* what;
  std::int32_t type;
  // Works on the panel through its control ids, with the helpers above.
  std::function<void(wxWindow*)> act;
  // The bytes the edit may change. An empty list means that the entry must stay exactly as it was.
  std::vector<Span> spans;
  // Looks at the stored entry, to see that the allowed bytes hold the right value.
  std::function<void(const DeviceEntry&)> check;
};

// Built by a function, as the spans are worked out from the probe entry. An edit has to differ
// from the default it replaces, since the test also demands a change wherever a span is given.
std::vector<EditCase> EditCases() {
  using E = const DeviceEntry&;
  // The explicit auto& return type matters in these four helpers. Plain auto would return a copy
  // of the field, or a pointer for an array, and SpanOf would then measure the wrong address or
  // size.
  auto at = [](auto f) { return SpanOf([f](DeviceEntry& e) -> auto& { return f(e.block9); }); };
  auto tapi = [](auto f) { return SpanOf([f](DeviceEntry& e) -> auto& { return f(e.block10); }); };
  auto rk = [](auto f) { return SpanOf([f](DeviceEntry& e) -> auto& { return f(e.block15); }); };
  auto s5 = [](auto f) { return SpanOf([f](DeviceEntry& e) -> auto& { return f(e.block14); }); };
  using AT = config::S7_TS_AT_PARAS;
  using TAPI = config::S7_TS_TAPI_PARAS;
  using RK = config::RK_PARAS;
  using S5 = config::S5_AS511_PARAS;
  // Ports are stored from 0: COM256 gives 255, COM2 gives 1. Texts are cut at their limit, so 70
  // letters in an init string leave 63, and a country code of 4 + 40 characters leaves 31. Number
  // fields differ in what they accept: a time-out of "12.5" is stored as 12, while a redial count
  // of "1.5" is refused, which leaves 2 in place and is why that row has no span. An empty
  // time-out becomes 0.
  return {
      {"AT port", kTsAt, [](wxWindow* p) { Pick(p, 1146, "COM256"); },
       {at([](AT& b) -> auto& { return b.PortNr; })},
       [](E e) { EXPECT_EQ(e.block9.PortNr, 255); }},
      {"AT rate", kTsAt, [](wxWindow* p) { Pick(p, 1164, T("com_baud_038400")); },
       {at([](AT& b) -> auto& { return b.MaxBaud; })},
       [](E e) { EXPECT_EQ(e.block9.MaxBaud, 38400); }},
      {"AT data bits", kTsAt, [](wxWindow* p) { Pick(p, 1168, "7"); },
       {at([](AT& b) -> auto& { return b.DataBits; })},
       [](E e) { EXPECT_EQ(e.block9.DataBits, 7); }},
      {"AT parity", kTsAt, [](wxWindow* p) { Pick(p, 1171, T("com_parity_odd")); },
       {at([](AT& b) -> auto& { return b.Parity; })},
       [](E e) { EXPECT_EQ(e.block9.Parity, 'O'); }},
      {"AT stop bits", kTsAt, [](wxWindow* p) { Pick(p, 1174, "2"); },
       {at([](AT& b) -> auto& { return b.StopBits; })},
       [](E e) { EXPECT_EQ(e.block9.StopBits, 2); }},
      {"AT handshake", kTsAt, [](wxWindow* p) { Pick(p, 1177, T("com_handshake_none")); },
       {at([](AT& b) -> auto& { return b.Handshake; })},
       [](E e) { EXPECT_EQ(e.block9.Handshake, 0); }},
      {"AT time-out with a fraction", kTsAt, [](wxWindow* p) { Type(p, 1163, "12.5"); },
       {at([](AT& b) -> auto& { return b.Head.lTimeOut; })},
       [](E e) { EXPECT_EQ(e.block9.Head.lTimeOut, 12); }},
      {"AT connection type", kTsAt, [](wxWindow* p) { Pick(p, 1268, T("conn_sonst")); },
       {at([](AT& b) -> auto& { return b.Head.ConnTyp; })},
       [](E e) { EXPECT_EQ(e.block9.Head.ConnTyp, 2); }},
      {"AT init string cut to 63", kTsAt,
       [](wxWindow* p) { Type(p, 1201, std::string(70, 'Z')); },
       {at([](AT& b) -> auto& { return b.Init[3]; })},
       [](E e) { EXPECT_EQ(std::string(e.block9.Init[3]), std::string(63, 'Z')); }},
      {"AT dial type", kTsAt, [](wxWindow* p) { Pick(p, 1191, T("mdm_dialtype_tone")); },
       {at([](AT& b) -> auto& { return b.DialType; })},
       [](E e) { EXPECT_EQ(e.block9.DialType, 'T'); }},
      {"AT ring count", kTsAt, [](wxWindow* p) { Pick(p, 1205, T("mdm_answer_0")); },
       {at([](AT& b) -> auto& { return b.AutoAnswer; })},
       [](E e) { EXPECT_EQ(e.block9.AutoAnswer, '0'); }},
      {"AT dial tone", kTsAt, [](wxWindow* p) { Pick(p, 1209, T("mdm_wait_dialtone_yes")); },
       {at([](AT& b) -> auto& { return b.WaitForDialTone; })},
       [](E e) { EXPECT_EQ(e.block9.WaitForDialTone, '4'); }},
      {"AT redials", kTsAt, [](wxWindow* p) { Type(p, 1212, "7"); },
       {at([](AT& b) -> auto& { return b.Dialing.DialRetries; })},
       [](E e) { EXPECT_EQ(e.block9.Dialing.DialRetries, 7); }},
      {"AT redial count that is no number stays", kTsAt, [](wxWindow* p) { Type(p, 1212, "1.5"); },
       {}, [](E e) { EXPECT_EQ(e.block9.Dialing.DialRetries, 2); }},
      {"AT redial delay", kTsAt, [](wxWindow* p) { Type(p, 1215, "33"); },
       {at([](AT& b) -> auto& { return b.Dialing.RetryDelay; })},
       [](E e) { EXPECT_EQ(e.block9.Dialing.RetryDelay, 33); }},
      {"AT minimum dial-up time-out", kTsAt, [](wxWindow* p) { Type(p, 1271, "600"); },
       {at([](AT& b) -> auto& { return b.Dialing.MinDialUpTimeOut; })},
       [](E e) { EXPECT_EQ(e.block9.Dialing.MinDialUpTimeOut, 600); }},
      {"AT own country code cut to 31", kTsAt,
       [](wxWindow* p) { Type(p, 1222, "+49 " + std::string(40, '1')); },
       {at([](AT& b) -> auto& { return b.Numbers.OwnNoCountry; })},
       [](E e) { EXPECT_EQ(std::strlen(e.block9.Numbers.OwnNoCountry), 31u); }},
      {"AT own area code", kTsAt, [](wxWindow* p) { Type(p, 1225, "089"); },
       {at([](AT& b) -> auto& { return b.Numbers.OwnNoCity; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.OwnNoCity, "089"); }},
      {"AT own number", kTsAt, [](wxWindow* p) { Type(p, 1228, "12 34"); },
       {at([](AT& b) -> auto& { return b.Numbers.OwnNoLocal; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.OwnNoLocal, "12 34"); }},
      {"AT international line code", kTsAt, [](wxWindow* p) { Type(p, 1254, "00"); },
       {at([](AT& b) -> auto& { return b.Numbers.PreNoCountry; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.PreNoCountry, "00"); }},
      {"AT national line code", kTsAt, [](wxWindow* p) { Type(p, 1255, "0"); },
       {at([](AT& b) -> auto& { return b.Numbers.PreNoCity; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.PreNoCity, "0"); }},
      {"AT local line code", kTsAt, [](wxWindow* p) { Type(p, 1256, "9,"); },
       {at([](AT& b) -> auto& { return b.Numbers.PreNoLocal; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.PreNoLocal, "9,"); }},
      {"AT target country code", kTsAt, [](wxWindow* p) { Type(p, 1099, "+43"); },
       {at([](AT& b) -> auto& { return b.Numbers.CallNoCountry; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.CallNoCountry, "+43"); }},
      {"AT target area code", kTsAt, [](wxWindow* p) { Type(p, 1100, "1"); },
       {at([](AT& b) -> auto& { return b.Numbers.CallNoCity; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.CallNoCity, "1"); }},
      {"AT target number", kTsAt, [](wxWindow* p) { Type(p, 1101, "5551234"); },
       {at([](AT& b) -> auto& { return b.Numbers.CallNoLocal; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.CallNoLocal, "5551234"); }},
      {"AT user", kTsAt, [](wxWindow* p) { Type(p, 1105, "operator"); },
       {at([](AT& b) -> auto& { return b.Numbers.User; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.User, "operator"); }},
      {"AT password", kTsAt, [](wxWindow* p) { Type(p, 1106, "pw12"); },
       {at([](AT& b) -> auto& { return b.Numbers.Password; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.Password, "pw12"); }},
      {"AT call-back number", kTsAt, [](wxWindow* p) { Type(p, 1109, "0815"); },
       {at([](AT& b) -> auto& { return b.Numbers.CallBackNo; })},
       [](E e) { EXPECT_STREQ(e.block9.Numbers.CallBackNo, "0815"); }},
      {"AT call-back used", kTsAt, [](wxWindow* p) { Toggle(p, 1110); },
       {at([](AT& b) -> auto& { return b.Numbers.UseCallBackNo; })},
       [](E e) { EXPECT_EQ(e.block9.Numbers.UseCallBackNo, 1); }},
      {"TAPI modem", kTsTapi, [](wxWindow* p) { Pick(p, 1146, "Line B"); },
       {tapi([](TAPI& b) -> auto& { return b.ModemName; })},
       [](E e) { EXPECT_STREQ(e.block10.ModemName, "Line B"); }},
      {"TAPI time-out", kTsTapi, [](wxWindow* p) { Type(p, 1163, "5000"); },
       {tapi([](TAPI& b) -> auto& { return b.Head.lTimeOut; })},
       [](E e) { EXPECT_EQ(e.block10.Head.lTimeOut, 5000); }},
      {"TAPI empty time-out", kTsTapi, [](wxWindow* p) { Type(p, 1163, ""); },
       {tapi([](TAPI& b) -> auto& { return b.Head.lTimeOut; })},
       [](E e) { EXPECT_EQ(e.block10.Head.lTimeOut, 0); }},
      {"TAPI connection type", kTsTapi, [](wxWindow* p) { Pick(p, 1268, T("conn_pg")); },
       {tapi([](TAPI& b) -> auto& { return b.Head.ConnTyp; })},
       [](E e) { EXPECT_EQ(e.block10.Head.ConnTyp, 0); }},
      {"TAPI ring count", kTsTapi, [](wxWindow* p) { Pick(p, 1205, T("mdm_answer_9")); },
       {tapi([](TAPI& b) -> auto& { return b.AutoAnswer; })},
       [](E e) { EXPECT_EQ(e.block10.AutoAnswer, '9'); }},
      {"TAPI redials", kTsTapi, [](wxWindow* p) { Type(p, 1212, "0"); },
       {tapi([](TAPI& b) -> auto& { return b.Dialing.DialRetries; })},
       [](E e) { EXPECT_EQ(e.block10.Dialing.DialRetries, 0); }},
      {"TAPI redial delay", kTsTapi, [](wxWindow* p) { Type(p, 1215, "99"); },
       {tapi([](TAPI& b) -> auto& { return b.Dialing.RetryDelay; })},
       [](E e) { EXPECT_EQ(e.block10.Dialing.RetryDelay, 99); }},
      {"TAPI minimum dial-up time-out", kTsTapi, [](wxWindow* p) { Type(p, 1271, "1"); },
       {tapi([](TAPI& b) -> auto& { return b.Dialing.MinDialUpTimeOut; })},
       [](E e) { EXPECT_EQ(e.block10.Dialing.MinDialUpTimeOut, 1); }},
      {"TAPI own number", kTsTapi, [](wxWindow* p) { Type(p, 1228, "42"); },
       {tapi([](TAPI& b) -> auto& { return b.Numbers.OwnNoLocal; })},
       [](E e) { EXPECT_STREQ(e.block10.Numbers.OwnNoLocal, "42"); }},
      {"TAPI local line code", kTsTapi, [](wxWindow* p) { Type(p, 1256, "0"); },
       {tapi([](TAPI& b) -> auto& { return b.Numbers.PreNoLocal; })},
       [](E e) { EXPECT_STREQ(e.block10.Numbers.PreNoLocal, "0"); }},
      {"TAPI user", kTsTapi, [](wxWindow* p) { Type(p, 1105, "admin"); },
       {tapi([](TAPI& b) -> auto& { return b.Numbers.User; })},
       [](E e) { EXPECT_STREQ(e.block10.Numbers.User, "admin"); }},
      {"TAPI password", kTsTapi, [](wxWindow* p) { Type(p, 1106, "geheim"); },
       {tapi([](TAPI& b) -> auto& { return b.Numbers.Password; })},
       [](E e) { EXPECT_STREQ(e.block10.Numbers.Password, "geheim"); }},
      {"TAPI call-back used", kTsTapi, [](wxWindow* p) { Toggle(p, 1110); },
       {tapi([](TAPI& b) -> auto& { return b.Numbers.UseCallBackNo; })},
       [](E e) { EXPECT_EQ(e.block10.Numbers.UseCallBackNo, 1); }},
      {"AS511 port", kAs511, [](wxWindow* p) { Pick(p, 1146, "COM2"); },
       {s5([](S5& b) -> auto& { return b.PortNr; })},
       [](E e) { EXPECT_EQ(e.block14.PortNr, 1); }},
      {"AS511 time-out", kAs511, [](wxWindow* p) { Type(p, 1163, "777"); },
       {s5([](S5& b) -> auto& { return b.lTimeOut; })},
       [](E e) { EXPECT_EQ(e.block14.lTimeOut, 777); }},
      {"RK512 port", kRk512, [](wxWindow* p) { Pick(p, 1015, "COM3"); },
       {rk([](RK& b) -> auto& { return b.PortNr; })},
       [](E e) { EXPECT_EQ(e.block15.PortNr, 2); }},
      {"RK512 rate", kRk512, [](wxWindow* p) { Pick(p, 1017, T("com_baud_057600")); },
       {rk([](RK& b) -> auto& { return b.Baud; })},
       [](E e) { EXPECT_EQ(e.block15.Baud, 57600); }},
      {"RK512 time-out", kRk512, [](wxWindow* p) { Type(p, 1023, "250"); },
       {rk([](RK& b) -> auto& { return b.lTimeOut; })},
       [](E e) { EXPECT_EQ(e.block15.lTimeOut, 250); }},
      {"RK512 high priority", kRk512, [](wxWindow* p) { Toggle(p, 1024); },
       {rk([](RK& b) -> auto& { return b.HighPrio; })},
       [](E e) { EXPECT_EQ(e.block15.HighPrio, 0); }},
      {"RK512 checksum", kRk512, [](wxWindow* p) { Toggle(p, 1025); },
       {rk([](RK& b) -> auto& { return b.UseBCC; })},
       [](E e) { EXPECT_EQ(e.block15.UseBCC, 0); }},
      {"RK512 CPU", kRk512, [](wxWindow* p) { Pick(p, 1031, "3"); },
       {rk([](RK& b) -> auto& { return b.CPUNr; })},
       [](E e) { EXPECT_EQ(e.block15.CPUNr, 3); }},
      {"RK512 flag byte", kRk512, [](wxWindow* p) { Turn(p, 1034, 200); },
       {rk([](RK& b) -> auto& { return b.KMByte; })},
       [](E e) { EXPECT_EQ(e.block15.KMByte, 200); }},
      {"RK512 flag bit", kRk512, [](wxWindow* p) { Pick(p, 1036, "7"); },
       {rk([](RK& b) -> auto& { return b.KMBit; })},
       [](E e) { EXPECT_EQ(e.block15.KMBit, 7); }},
  };
}

// Two comparisons frame each edit: outside its spans nothing may differ, and somewhere something
// must. The row's own check then looks at the value.
TEST_F(DevicePanelsTest, EachUserEditChangesOnlyItsOwnField) {
  StartPanels();
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.what);
    // Device 1 at the store's defaults, shown fresh for every case.
    SelectDevice(0);
    // The pointer is used again after the device is shown and stored, so the table must keep the
    // entry in place meanwhile.
    DeviceEntry* entry = Devices().GetDeviceEntry(1);
    // Done after device 0 was selected. With device 1 still on screen, leaving it later would
    // store the previous case's edit over the fresh copy.
    std::memcpy(entry, Devices().GetSavedEntry(1), sizeof *entry);
    wDlgBase* panel = ShowDevice(1, c.type);
    // Taken after ShowDevice, which sets the type, so that this preparation does not count as a
    // change made by the edit.
    const std::vector<std::uint8_t> before = Bytes(*entry);
    c.act(panel);
    // Stores through the panel directly, so no other device is loaded and the result concerns this
    // panel alone.
    ASSERT_TRUE(panel->StoreDevice(1));
    const std::vector<std::uint8_t> after = Bytes(*entry);
    EXPECT_EQ(FirstDifference(before, after, c.spans), -1);
    if (!c.spans.empty()) {
      // Guards against an edit that is silently ignored: the comparison above would pass for an
      // entry that did not change at all.
      EXPECT_NE(FirstDifference(before, after), -1) << "nothing changed";
    }
    c.check(*entry);
  }
}

// ---- teleservice specifics ----

TEST_F(DevicePanelsTest, PasswordMaskedAndTypingLimitedWhileLongerStoredTextsStayWhole) {
  StartPanels();
  // This case holds a user and a password of 14 characters each, more than the 8 that can be
  // typed.
  wDlgBase* at = ShowDevice(1, kTsAt, kKeptCases[1].handMade);
  auto* password = Ctrl<wxTextCtrl>(at, 1106);
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
  // The user field next to it stays readable.
  EXPECT_FALSE(Ctrl<wxTextCtrl>(at, 1105)->HasFlag(wxTE_PASSWORD));
  // Stored longer than the limit: shown whole.
  EXPECT_EQ(Value(at, 1105), "LongUserName12");
  // GetValue gives the text behind the mask, so the stored password is known to be complete.
  EXPECT_EQ(password->GetValue(), "Secret-Pass-99");

  // The next device's shorter texts bring the limit of 8 back.
  ShowDevice(2, kTsAt);
  Type(at, 1105, "abcdefghijk");
  // Eleven characters were typed and the last three are dropped. Had the previous device's longer
  // text raised the limit for good, more than eight would remain.
  EXPECT_EQ(Value(at, 1105), "abcdefgh");
  Type(at, 1106, "0123456789");
  EXPECT_EQ(password->GetValue(), "01234567");
  Type(at, 1109, std::string(40, '7'));
  // The call-back number has its own limit: of 40 digits 31 stay, which leaves room for the
  // closing zero in a field of 32.
  EXPECT_EQ(Value(at, 1109), wxString(std::string(31, '7')));
  ASSERT_TRUE(at->StoreDevice(2));
  EXPECT_STREQ(Devices().GetDeviceEntry(2)->block9.Numbers.Password, "01234567");
  // A changed password leaves nothing of the old one behind its end.
  ShowDevice(3, kTsAt, kKeptCases[1].handMade);
  // Shorter than the stored password, so the old characters would remain visible in the bytes if
  // the field were not cleared.
  Type(at, 1106, "ab");
  ASSERT_TRUE(at->StoreDevice(3));
  // A reference to the array. A plain auto would be a pointer, and sizeof in the loop would give
  // the pointer's size.
  const auto& stored = Devices().GetDeviceEntry(3)->block9.Numbers.Password;
  EXPECT_STREQ(stored, "ab");
  // Starts at the closing zero of "ab" and runs to the field's last byte, covering the place where
  // "cret-Pass-99" stood.
  for (std::size_t i = 2; i < sizeof stored; ++i) EXPECT_EQ(stored[i], '\0') << i;
}

TEST_F(DevicePanelsTest, ModemMatchedWithoutCaseAndKeptWhenThisMachineLacksIt) {
  StartPanels();
  // The stored "usr MODEM" differs from the machine's "USR Modem" in case alone and must still
  // select it.
  wDlgBase* tapi = ShowDevice(1, kTsTapi, kKeptCases[5].handMade);
  auto* modem = Ctrl<wxComboBox>(tapi, 1146);
  ASSERT_NE(modem, nullptr);
  EXPECT_TRUE(modem->IsEnabled());
  // Just the machine's own two lines are offered; a stored name is not added to the list.
  ASSERT_EQ(modem->GetCount(), 2u);
  EXPECT_EQ(Selected(tapi, 1146), "USR Modem");

  ShowDevice(2, kTsTapi, kKeptCases[4].handMade);
  // The unknown name selects nothing, and the choice made for device 1 is gone as well.
  EXPECT_EQ(Selected(tapi, 1146), wxString());
  // Picking a line replaces the name that this machine lacks.
  Pick(tapi, 1146, "USR Modem");
  ASSERT_TRUE(tapi->StoreDevice(2));
  // An actual choice is stored in the spelling of the list.
  EXPECT_STREQ(Devices().GetDeviceEntry(2)->block10.ModemName, "USR Modem");
  // Device 1 was shown with "USR Modem" selected but not edited, so its own spelling stays in the
  // block.
  EXPECT_STREQ(Devices().GetDeviceEntry(1)->block10.ModemName, "usr MODEM");
}

TEST_F(DevicePanelsTest, WithoutModemsTheComboIsEmptyAndDisabledAndTheNameStays) {
  // The other tests take the default of two lines; this one replaces the list by an empty one.
  StartPanels("", &NoModems);
  wDlgBase* tapi = ShowDevice(1, kTsTapi, [](DeviceEntry& e) { Put(e.block10.ModemName, "USR Modem"); });
  auto* modem = Ctrl<wxComboBox>(tapi, 1146);
  ASSERT_NE(modem, nullptr);
  EXPECT_EQ(modem->GetCount(), 0u);
  EXPECT_FALSE(modem->IsEnabled());
  // The stored name is not shown as free text in the combo either.
  EXPECT_EQ(modem->GetValue(), wxString());
  // The store succeeds with nothing selected, and the empty combo must not wipe the name, or the
  // entry would be lost by opening it on a machine without a modem.
  ASSERT_TRUE(tapi->StoreDevice(1));
  EXPECT_STREQ(Devices().GetDeviceEntry(1)->block10.ModemName, "USR Modem");
}

TEST_F(DevicePanelsTest, ConnectionTypeBringsItsListPageAndTheLoadFollowsTheStoredType) {
  // Both settings are on, as the project-connections and routing pages do not appear without them.
  StartPanels("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  // Both panels share the base class that manages these pages, so the same steps must work on
  // either.
  for (std::int32_t type : {kTsAt, kTsTapi}) {
    SCOPED_TRACE(type);
    // The cast also proves that the panel derives from the shared base, whose page accessors are
    // used below.
    auto* panel = dynamic_cast<config::wDlgTeleservice*>(ShowDevice(1, type));
    ASSERT_NE(panel, nullptr);
    wxNotebook* notebook = panel->Notebook();
    // The default type is an OP connection, which needs no further page; four are fixed.
    EXPECT_EQ(notebook->GetPageCount(), 4u);
    EXPECT_EQ(notebook->GetPage(3), panel->TargetPage());
    EXPECT_EQ(notebook->GetPageText(3), T("ts4_rufnummer"));
    Pick(panel, 1268, T("conn_proj"));
    // Stops here if the page is missing, because GetPage(4) needs five pages.
    ASSERT_EQ(notebook->GetPageCount(), 5u);
    EXPECT_EQ(notebook->GetPage(4), panel->ProjConnPage());
    Pick(panel, 1268, T("conn_route"));
    // Still five and not six: the routing page takes the place of the project-connections page.
    ASSERT_EQ(notebook->GetPageCount(), 5u);
    EXPECT_EQ(notebook->GetPage(4), panel->RoutingPage());
    Pick(panel, 1268, T("conn_op"));
    // Back to a type without a page of its own, so the fifth page goes away again.
    EXPECT_EQ(notebook->GetPageCount(), 4u);
    // The block changes only with the store; a device of type 3 brings the
    // project-connections page with its load.
    EXPECT_EQ(type == kTsAt ? Devices().GetDeviceEntry(1)->block9.Head.ConnTyp
                            : Devices().GetDeviceEntry(1)->block10.Head.ConnTyp,
              1);
    // Type 3 is set before the load, so the page must appear without a choice by the user.
    ShowDevice(2, type, [type](DeviceEntry& e) {
      (type == kTsAt ? e.block9.Head.ConnTyp : e.block10.Head.ConnTyp) = 3;
    });
    EXPECT_EQ(notebook->GetPageCount(), 5u);
    EXPECT_EQ(Selected(panel, 1268), T("conn_proj"));
    // Leaves the device before the next round gives devices 1 and 2 another type.
    SelectDevice(0);
  }
}

// ---- panel host ----

struct NamedCtrl {
  // The id identifies a control within its panel. Names do not: m_ebCountryCode stands for the own
  // number under 1222 and for the target number under 1099.
  int id;
  const char* name;
};

// Ids and names are checked together because code may look up controls by either one, as the last
// test of this file does with m_ebTimeout.
TEST_F(DevicePanelsTest, EachTypeShowsItsPanelWithItsNamedControls) {
  StartPanels();
  // For each type its controls and the text keys of its notebook pages in order.
  struct Expect {
    std::int32_t type;
    std::vector<NamedCtrl> ctrls;
    std::vector<const char*> pages;
  };
  // What the AT and TAPI panels have in common; the rest is added to a copy for each of them.
  const std::vector<NamedCtrl> sharedTs = {
      {1163, "m_ebTimeout"},          {1268, "m_cbConn"},         {1205, "m_cbRing"},
      {1212, "m_ebRetries"},          {1215, "m_ebRetryDelay"},   {1271, "m_ebMinTimeoutDialup"},
      {1222, "m_ebCountryCode"},      {1225, "m_ebAreaCode"},     {1228, "m_ebLocalNumber"},
      {1254, "m_ebLinecodeInternational"}, {1255, "m_ebLinecodeNational"},
      {1256, "m_ebLinecodeLocal"},    {1099, "m_ebCountryCode"},  {1100, "m_ebAreaCode"},
      {1101, "m_ebLocalNumber"},      {1105, "m_ebUsername"},     {1106, "m_ebPassword"},
      {1109, "m_ebCallbackNumber"},   {1110, "m_ckUseCallbackNumber"}, {1007, "panel"},
      {1001, "notebook"}};
  std::vector<NamedCtrl> at = sharedTs;
  // The serial settings, init strings and dialling lists exist for the AT modem only.
  for (NamedCtrl c : {NamedCtrl{1146, "m_cbPort"}, {1164, "m_cbMaxBaud"}, {1168, "m_cbDatabits"},
                      {1171, "m_cbParity"}, {1174, "m_cbStoppbits"}, {1177, "m_cbHandshake"},
                      {1193, "m_ebModemInit1"}, {1196, "m_ebModemInit2"}, {1199, "m_ebModemInit3"},
                      {1201, "m_ebModemInit4"}, {1191, "m_cbDial"}, {1209, "m_cbWaitDialtone"}})
    at.push_back(c);
  std::vector<NamedCtrl> tapi = sharedTs;
  // Id 1146 has a different meaning here: the modem list in the TAPI panel, the port in the AT and
  // AS511 panels.
  tapi.push_back({1146, "m_cbModem"});
  const Expect expects[] = {
      {kTsAt, at, {"ts1_schnittstelle", "ts2_modem", "ts3_standort", "ts4_rufnummer"}},
      {kTsTapi, tapi, {"ts1_schnittstelle", "ts2_modem", "ts3_standort", "ts4_rufnummer"}},
      {kAs511, {{1001, "notebook"}, {1002, "panel"}, {1146, "m_cbPort"}, {1163, "m_ebTimeout"}},
       {"s5-as511"}},
      {kRk512,
       {{1001, "notebook"}, {1002, "panel"}, {1015, "m_cbPort"}, {1017, "m_cbBaud"},
        {1023, "m_ebTimeout"}, {1024, "m_ckHighPriority"}, {1025, "m_ckChecksum"},
        {1031, "m_cbCpu"}, {1036, "m_cbKMBit"}},
       {"rk512"}},
  };
  int device = 1;
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.type);
    // A new device for each type, so no type change on a visible device is involved.
    wDlgBase* panel = ShowDevice(device++, e.type);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_EQ(panel->GetPosition(), wxPoint(0, 0));
    for (const NamedCtrl& c : e.ctrls) {
      wxWindow* w = panel->FindWindow(c.id);
      // Stops at a missing control, since its name could not be read.
      ASSERT_NE(w, nullptr) << c.id;
      EXPECT_EQ(w->GetName(), c.name) << c.id;
    }
    auto* notebook = Ctrl<wxNotebook>(panel, 1001);
    // The loop below indexes pages by position, so a wrong number ends the test here.
    ASSERT_EQ(notebook->GetPageCount(), e.pages.size());
    for (std::size_t i = 0; i < e.pages.size(); ++i)
      EXPECT_EQ(notebook->GetPageText(i), T(e.pages[i]));
    // The notebook fills the panel; own pages reach 2 pixels above its end.
    panel->SetSize(400, 300);
    // An odd size set from outside must reach the notebook through the panel's own layout.
    EXPECT_EQ(notebook->GetSize(), wxSize(400, 300));
    // The height taken by the tabs depends on the theme, so it is measured. With a top of 30, a
    // page in a panel 300 high must be 268 high.
    const int top = notebook->GetPage(0)->GetPosition().y;
    for (std::size_t i = 0; i < e.pages.size(); ++i)
      EXPECT_EQ(notebook->GetPage(i)->GetSize().y, 300 - top - 2) << i;
  }
  // The casts check that each type code was registered with its own class and not with another's
  // panel.
  EXPECT_NE(dynamic_cast<config::wDlgTsAT*>(Frame()->ExistingPanelForType(kTsAt)), nullptr);
  EXPECT_NE(dynamic_cast<config::wDlgTsTAPI*>(Frame()->ExistingPanelForType(kTsTapi)), nullptr);
  EXPECT_NE(dynamic_cast<config::wDlgS5As511*>(Frame()->ExistingPanelForType(kAs511)), nullptr);
  EXPECT_NE(dynamic_cast<config::wDlgRK512*>(Frame()->ExistingPanelForType(kRk512)), nullptr);
}

// The panel belongs to the type, not to the device. Reuse is right only if the edit of the first
// device is stored before the second one's values replace it in the controls.
TEST_F(DevicePanelsTest, SecondDeviceReusesThePanelAndShowsItsOwnValues) {
  StartPanels();
  wDlgBase* rk = ShowDevice(1, kRk512, [](DeviceEntry& e) {
    e.block15.lTimeOut = 1111;
    e.block15.KMByte = 255;
  });
  EXPECT_EQ(Value(rk, 1023), "1111");
  EXPECT_EQ(Ctrl<wxSpinCtrl>(rk, 1034)->GetValue(), 255);
  // Not stored explicitly: the selection of device 2 in the next line has to do that.
  Type(rk, 1023, "2222");
  ASSERT_EQ(ShowDevice(2, kRk512, [](DeviceEntry& e) { e.block15.lTimeOut = 3333; }), rk);
  // The second device's own time-out, not the 2222 just typed for the first.
  EXPECT_EQ(Value(rk, 1023), "3333");
  // The edit reached device 1, the one that was on screen while typing.
  EXPECT_EQ(Devices().GetDeviceEntry(1)->block15.lTimeOut, 2222);
  EXPECT_EQ(Devices().GetDeviceEntry(1)->block15.KMByte, 255);

  wDlgBase* at = ShowDevice(3, kTsAt, [](DeviceEntry& e) { Put(e.block9.Numbers.User, "one"); });
  // The same reuse for a teleservice panel, whose text fields must follow the device too.
  ASSERT_EQ(ShowDevice(4, kTsAt, [](DeviceEntry& e) { Put(e.block9.Numbers.User, "two"); }), at);
  EXPECT_EQ(Value(at, 1105), "two");
  // Four devices were shown here. A panel for each of them would take the count to at least four.
  EXPECT_EQ(Frame()->CreatedPanelCount(), 3);
}

// An entry holds a block for each type side by side, so a change of type selects another block and
// leaves the one before with its values.
TEST_F(DevicePanelsTest, TypeChangeAndBackKeepsEachBlock) {
  StartPanels();
  wDlgBase* at = ShowDevice(0, kTsAt);
  Type(at, 1163, "4711");
  Type(at, 1105, "user");
  // The typed texts are still in the controls alone at this point; changing the type must store
  // them first.
  ChooseType(0, kRk512);
  wDlgBase* rk = Frame()->ExistingPanelForType(kRk512);
  ASSERT_NE(rk, nullptr);
  EXPECT_TRUE(rk->IsShown());
  // The AT panel is hidden, not destroyed, as the pointer is used again further down.
  EXPECT_FALSE(at->IsShown());
  // Read from the entry while another type is active, so the value was stored by the switch
  // itself.
  EXPECT_EQ(Devices().GetDeviceEntry(0)->block9.Head.lTimeOut, 4711);
  Type(rk, 1023, "17");
  // Two other types pass through without edits before the first one returns.
  ChooseType(0, kAs511);
  ChooseType(0, kTsTapi);
  ChooseType(0, kTsAt);
  EXPECT_TRUE(at->IsShown());
  // Shows that the block was loaded again after the way through three other types.
  EXPECT_EQ(Value(at, 1163), "4711");
  EXPECT_EQ(Value(at, 1105), "user");
  ChooseType(0, kRk512);
  // RK512 was left with an edit as well, and AT was shown in between.
  EXPECT_EQ(Value(rk, 1023), "17");
  const DeviceEntry& e = *Devices().GetDeviceEntry(0);
  // Finally both blocks are read from the same entry, where they exist together.
  EXPECT_STREQ(e.block9.Numbers.User, "user");
  EXPECT_EQ(e.block15.lTimeOut, 17);
}

TEST_F(DevicePanelsTest, PanelsAreCreatedWhenFirstNeededOrAllAtStart) {
  StartPanels();
  // The start alone creates none of the four.
  for (std::int32_t t : kPanelTypes) EXPECT_EQ(Frame()->ExistingPanelForType(t), nullptr) << t;
  ShowDevice(1, kAs511);
  EXPECT_NE(Frame()->ExistingPanelForType(kAs511), nullptr);
  // Showing one type must not build the others along with it.
  EXPECT_EQ(Frame()->ExistingPanelForType(kRk512), nullptr);
}

// With this setting the start builds the panels in advance, but none of them may be visible, as no
// device of these types has been selected yet.
TEST_F(DevicePanelsTest, CreateAllPagesBuildsThemHiddenAtStart) {
  StartPanels("<CreateAllPages>1</CreateAllPages>");
  for (std::int32_t t : kPanelTypes) {
    wDlgBase* panel = Frame()->ExistingPanelForType(t);
    // Stops before a missing panel is asked whether it is shown.
    ASSERT_NE(panel, nullptr) << t;
    EXPECT_FALSE(panel->IsShown()) << t;
  }
}

// An index outside the table must be refused by both load and store, without touching what is on
// screen.
TEST_F(DevicePanelsTest, BadDeviceIndexLeavesControlsAndReportsFalse) {
  StartPanels();
  for (std::int32_t t : kPanelTypes) {
    SCOPED_TRACE(t);
    wDlgBase* panel = ShowDevice(1, t);
    // Found by name because the id differs: 1023 in the RK512 panel, 1163 in the others.
    auto* timeout = dynamic_cast<wxTextCtrl*>(panel->FindWindow("m_ebTimeout"));
    ASSERT_NE(timeout, nullptr);
    // Remembered from the valid device, as the default time-out is not the same for every type to
    // rely on.
    const wxString shown = timeout->GetValue();
    // -1 and the device count are the nearest indexes outside the table, whose last device is
    // count - 1.
    EXPECT_FALSE(panel->LoadDevice(-1));
    EXPECT_FALSE(panel->LoadDevice(Devices().GetDeviceCount()));
    EXPECT_FALSE(panel->StoreDevice(-1));
    // A failed load must not clear or refill the fields, since the device on screen is still the
    // valid one.
    EXPECT_EQ(timeout->GetValue(), shown);
  }
}

}  // namespace
