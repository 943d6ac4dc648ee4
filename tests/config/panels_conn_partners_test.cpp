// The Industrial Ethernet, S5 TCP/IP, redundant and RFC 1006 panels in the
// real main window under Xvfb: the cells of hand-made blocks, the untouched
// round trip and the settings' derivations in the panel table, the RFC 1006
// bits over all rows and its passive columns, edit through the real entry
// dialogs and delete to the type's defaults.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/frame/conn_entry_dialog.h"
#include "config/dialogs/wpage_red_conn.h"
#include "config/dialogs/wpage_rfc1006.h"
#include "config/dialogs/wpage_s5_tcpip.h"
#include "config/dialogs/wpage_s7_proj.h"
#include "config/frame/wx_texts.h"
#include "config/panels/wdlg_red_conn.h"
#include "config/panels/wdlg_rfc1006.h"
#include "config/panels/wdlg_s5_tcpip.h"
#include "config/panels/wdlg_s7_conn_ie.h"
#include "params/ethernet_blocks.h"
#include "params/plc_connection_blocks.h"
#include "tests/config/panel_table_fixture.h"
#include "tests/support/wx_layout_check.h"

using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgRedConn;
using config::wDlgRfc1006;
using config::wDlgS5Tcpip;
using config::wDlgS7ConnIe;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;

namespace {

constexpr std::int32_t kIe = wDlgS7ConnIe::kDeviceType;
constexpr std::int32_t kS5 = wDlgS5Tcpip::kDeviceType;
constexpr std::int32_t kRed = wDlgRedConn::kDeviceType;
constexpr std::int32_t kRfc = wDlgRfc1006::kDeviceType;

// Bits of an RFC 1006 entry's Flags as the tests expect them: 0x01, 0x40 and 0x80 are one mode
// shared by the 16 rows, while 0x04 and 0x08 are worked out row by row in RfcDerived.
constexpr std::uint32_t kPassive = 0x01;
constexpr std::uint32_t kUsePort = 0x04;
constexpr std::uint32_t kOwnAddress = 0x08;
constexpr std::uint32_t kSingle = 0x40;
constexpr std::uint32_t kKeep = 0x80;
constexpr std::uint32_t kOtherBit = 0x100;  // a bit no panel control owns
constexpr std::uint32_t kIp192_168_0_1 = 0x0100A8C0;

constexpr const char* kTypes = "S7CONN_IE,S5_TCPIP,S7_RED_CONN,RFC_1006,S7_TCPIP";
// Settings text handed to StartConn. With 0 the remote maintenance box of the RFC 1006 panel is
// disabled, so tests that tick it must start with the 1.
constexpr const char* kTsInetOn = "<UseTSInet>1</UseTSInet>";
constexpr const char* kTsInetOff = "<UseTSInet>0</UseTSInet>";

// Clears the whole field first, so no old bytes remain behind the new text when entries are
// compared, then copies at most N - 1 characters. Longer text is cut and the field still ends in a
// zero.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// The stored length is the value's unless one is given (beyond 16, negative).
constexpr std::int32_t kValueLength = INT32_MIN;
// Fills a TSAP and its length separately, so that the two can disagree: 16 characters with a
// stored length of 20, or "QQ" with -3. INT32_MIN marks "no length given", which leaves -3 usable
// as a real argument. Values longer than N are cut in the bytes, but the derived length still
// counts them whole.
template <std::size_t N>
void PutTsap(std::uint8_t (&bytes)[N], std::int32_t& length, std::vector<std::uint8_t> value,
             std::int32_t storedLength = kValueLength) {
  std::memset(bytes, 0, N);
  std::copy_n(value.begin(), std::min(value.size(), N), bytes);
  length = storedLength != kValueLength ? storedLength : static_cast<std::int32_t>(value.size());
}

// The terminating zero is left out: "M1" gives the two bytes 4D 31 and so a TSAP length of 2.
std::vector<std::uint8_t> Chars(const char* text) { return {text, text + std::strlen(text)}; }

// Copies the raw memory of a record, so a snapshot taken before an edit stays as it was when the
// entry changes. Meant for plain records; padding bytes are compared too.
template <typename T>
std::vector<std::uint8_t> Bytes(const T& record) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
  return {p, p + sizeof record};
}

// ---- blocks ----

void IeDefaults(DeviceEntry& e) { params::DefaultParas_S7CONN_IE(e.block0); }
// These wrappers bring the block initialisers to the one signature that the case tables store as a
// function pointer. Each touches only its own type's block.
void S5Defaults(DeviceEntry& e) { params::DefaultParas_S5_TCPIP(e.block13); }
void RedDefaults(DeviceEntry& e) { params::DefaultParas_S7_RED_CONN(e.block19); }
void RfcDefaults(DeviceEntry& e) { params::DefaultParas_RFC_1006(e.block20); }

// Entries 1 to 5 of a hand-made Industrial Ethernet block.
void IeHandMade(DeviceEntry& e) {
  IeDefaults(e);
  auto& c = e.block0.Conn;
  Put(c[1].Address, "10.0.0.5");
  // The resource is shown in hexadecimal, rack and slot in decimal: 0x10, 0 and 2 give "10 / 0/2",
  // and row 3 gives "FF / 255/255".
  c[1].bLocResource = 0x10;
  c[1].bLocSlotNr = 2;
  Put(c[2].Address, "10.0.0.6");  // local bytes all 0, remote set
  // Shown as "2 / 1/3": the resource gets no leading zero.
  c[2].bRemResource = 0x02;
  c[2].bRemRackNr = 1;
  c[2].bRemSlotNr = 3;
  c[3].bLocResource = 0xFF;
  c[3].bLocRackNr = 255;
  c[3].bLocSlotNr = 255;
  c[4].lTimeOut = 31000;  // used by its time-out alone
  e.block0.Count = 3;     // a store writes 16
}

// Rows 1 and 2 run without RFC 1006 and show ports, rows 3 to 5 use TSAPs and show those. The two
// groups together cover each way the S5 list builds its cells.
void S5HandMade(DeviceEntry& e) {
  S5Defaults(e);
  auto& c = e.block13.Conn;
  Put(c[1].Address, "10.0.0.7");
  c[1].boNoRFC1006 = 1;
  // The receive port is left alone here, so the cell shows "2000" only; row 2 sets both and shows
  // "2000 / 3000".
  c[1].Send.PortNr = 2000;
  PutTsap(c[1].Send.Local, c[1].Send.LenLoc, Chars("XY"));  // not shown without RFC 1006
  c[2].boNoRFC1006 = 1;
  c[2].Send.PortNr = 2000;
  c[2].Recv.PortNr = 3000;
  PutTsap(c[3].Send.Local, c[3].Send.LenLoc, Chars("M1"));
  Put(c[3].Address, "plc3");
  // Bytes that are not printable appear as hexadecimal "02 01", while the partner's "PLC" stays
  // text, giving "02 01 / PLC" in one cell.
  PutTsap(c[4].Send.Local, c[4].Send.LenLoc, {0x02, 0x01});
  PutTsap(c[4].Send.Rem, c[4].Send.LenRem, Chars("PLC"));
  // 0x41 alone would be the letter A, but the 0x80 beside it turns the whole value to hexadecimal:
  // "41 80".
  PutTsap(c[4].Recv.Local, c[4].Recv.LenLoc, {0x41, 0x80});
  c[4].lTimeOut = 5000;
  // A length beyond the 16 bytes and a negative one.
  PutTsap(c[5].Send.Local, c[5].Send.LenLoc, Chars("ABCDEFGHIJKLMNOP"), 20);
  // A negative length counts as empty, so the cell shows just the 16 local characters without a
  // separator.
  PutTsap(c[5].Send.Rem, c[5].Send.LenRem, Chars("QQ"), -3);
  Put(c[5].Address, "h5");
}

void RedHandMade(DeviceEntry& e) {
  RedDefaults(e);
  auto& c = e.block19.Conn;
  // The two halves get different numbers, so a cell filled from the wrong half or in the wrong
  // column fails the comparison.
  c[1].Primary.DevNr = 2;
  c[1].Primary.PlcNr = 5;
  c[1].Primary.SlotNr = 3;  // rack 0
  c[1].Secondary.DevNr = 3;
  c[1].Secondary.PlcNr = 6;
  c[1].Secondary.RackNr = -1;  // negative with slot 0: nothing
  c[2].Primary.KeepAliveTime = 20;  // numbers all 0, used by its time
  c[3].Flags = 4;
  // Rack 1 with slot 0 is shown as "1/0", whereas rack 0 with slot 0 leaves the cell empty.
  c[3].Secondary.RackNr = 1;
}

void RfcHandMade(DeviceEntry& e) {
  RfcDefaults(e);
  auto& c = e.block20.Conn;
  Put(c[1].Address, "192.168.0.10");
  PutTsap(c[1].Local, c[1].LenLoc, Chars("M1"));
  PutTsap(c[1].Rem, c[1].LenRem, {0x02, 0x01});
  // Partner port and own port differ on purpose: the same column shows 2000 in the active setup
  // and 3000 in the passive one, so the test can tell which field it came from.
  c[1].PortNr = 2000;
  c[1].OwnPortNr = 3000;
  c[1].OwnAddress = kIp192_168_0_1;
  Put(c[2].Address, "plc2");
  // All ones counts as no own address, just as 0 does: the cell stays blank and bit 3 is not set
  // for this row.
  c[2].OwnAddress = 0xFFFFFFFFu;
  PutTsap(c[2].Local, c[2].LenLoc, Chars("ABCDEFGHIJKLMNOP"), 20);
  c[3].lPlcNr = 9;  // used by its PLC number alone
  // Port 102 is the standard port of RFC 1006 and is shown as a blank cell in the passive setup.
  c[3].OwnPortNr = 102;
}

// Common ground of the tests here. A test calls StartConn once, then Show for each case, which
// gives the panel built on a freshly prepared entry. The lookup helpers report a missing control
// and return null, so callers assert on the result before they use it.
class ConnPartnerPanelsTest : public PanelTableTest {
 protected:
  void StartConn(const std::string& settings = "") { Start(settings, kTypes); }

  static wxListCtrl* List(wxWindow& panel, int id) {
    auto* list = dynamic_cast<wxListCtrl*>(panel.FindWindow(id));
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(list, nullptr) << "no list " << id;
    return list;
  }
  static std::vector<std::string> Row(wxListCtrl* list, long row) {
    std::vector<std::string> cells;
    // A missing list or a row past the end gives an empty vector, so the comparison in the test
    // fails instead of the access.
    if (list == nullptr || row >= list->GetItemCount()) return cells;
    // Hidden columns are read as well: the width does not matter, and indexes match the column
    // numbers of the list.
    for (int c = 0; c < list->GetColumnCount(); ++c)
      cells.push_back(list->GetItemText(row, c).utf8_string());
    return cells;
  }
  static void SelectRow(wxListCtrl* list, long row) {
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
  // Gives -1 when nothing is selected, which differs from every row index the tests expect.
  static long SelectedRow(wxListCtrl* list) {
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  }
  // The RFC 1006 panel's controls repeat ids between its pages.
  template <typename T>
  static T* Named(wxWindow& panel, const char* name) {
    // Looking up by window name avoids the repeated ids, with which a search from the panel could
    // end on the wrong page.
    auto* c = dynamic_cast<T*>(panel.FindWindow(name));
    EXPECT_NE(c, nullptr) << "no control " << name;
    return c;
  }
};

// ---- the cells ----

struct CellCase {
  const char* what;
  std::int32_t type;
  // Run on the entry before the panel is shown, so the list is filled from the prepared block.
  void (*prepare)(DeviceEntry&);
  int listId;
  long row;
  // The whole row including the leading number, so a value in a neighbouring column is noticed
  // too.
  std::vector<std::string> cells;
};

TEST_F(ConnPartnerPanelsTest, CellsOfHandMadeBlocks) {
  StartConn();
  // The rows marked "used by" hold one unusual value each and otherwise look unused; they pin down
  // which fields make an entry count as used. The rows of defaults show the contrast: just the
  // number and blanks.
  const CellCase cases[] = {
      {"ie defaults", kIe, &IeDefaults, wDlgS7ConnIe::ID_LIST, 15, {"15", "", "", ""}},
      {"ie local 10 rack 0 slot 2", kIe, &IeHandMade, wDlgS7ConnIe::ID_LIST, 1,
       {"1", "10.0.0.5", "10 / 0/2", ""}},
      {"ie local bytes 0", kIe, &IeHandMade, wDlgS7ConnIe::ID_LIST, 2,
       {"2", "10.0.0.6", "", "2 / 1/3"}},
      {"ie hex resource", kIe, &IeHandMade, wDlgS7ConnIe::ID_LIST, 3,
       {"3", "127.0.0.1", "FF / 255/255", ""}},
      {"ie used by time-out", kIe, &IeHandMade, wDlgS7ConnIe::ID_LIST, 4,
       {"4", "127.0.0.1", "", ""}},
      {"s5 defaults", kS5, &S5Defaults, wDlgS5Tcpip::ID_LIST, 7, {"7", "", "", "", "", ""}},
      {"s5 send port only", kS5, &S5HandMade, wDlgS5Tcpip::ID_LIST, 1,
       {"1", "10.0.0.7", "", "", "2000", "30000"}},
      {"s5 both ports", kS5, &S5HandMade, wDlgS5Tcpip::ID_LIST, 2,
       {"2", "", "", "", "2000 / 3000", "30000"}},
      {"s5 M1", kS5, &S5HandMade, wDlgS5Tcpip::ID_LIST, 3, {"3", "plc3", "M1", "", "", "30000"}},
      {"s5 hex and text", kS5, &S5HandMade, wDlgS5Tcpip::ID_LIST, 4,
       {"4", "", "02 01 / PLC", "41 80", "", "5000"}},
      {"s5 length 20 and -3", kS5, &S5HandMade, wDlgS5Tcpip::ID_LIST, 5,
       {"5", "h5", "ABCDEFGHIJKLMNOP", "", "", "30000"}},
      {"red defaults", kRed, &RedDefaults, wDlgRedConn::ID_LIST, 15,
       {"15", "", "", "", "", "", ""}},
      {"red 0/3 and negative rack", kRed, &RedHandMade, wDlgRedConn::ID_LIST, 1,
       {"1", "2", "5", "0/3", "3", "6", ""}},
      {"red used by keep-alive", kRed, &RedHandMade, wDlgRedConn::ID_LIST, 2,
       {"2", "0", "0", "", "0", "0", ""}},
      {"red used by flags", kRed, &RedHandMade, wDlgRedConn::ID_LIST, 3,
       {"3", "0", "0", "", "0", "0", "1/0"}},
      {"rfc defaults", kRfc, &RfcDefaults, wDlgRfc1006::ID_LIST, 15, {"15", "", "", "", "", ""}},
      {"rfc active", kRfc, &RfcHandMade, wDlgRfc1006::ID_LIST, 1,
       {"1", "192.168.0.10", "M1", "02 01", "2000", "192.168.0.1"}},
      {"rfc length 20, all ones", kRfc, &RfcHandMade, wDlgRfc1006::ID_LIST, 2,
       {"2", "plc2", "ABCDEFGHIJKLMNOP", "", "", ""}},
      {"rfc used by PLC number", kRfc, &RfcHandMade, wDlgRfc1006::ID_LIST, 3,
       {"3", "", "", "", "", ""}},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The last two members, the derivation and the edits, stay empty, because only the display is
    // tested here.
    wDlgBase* panel = Show({c.what, c.type, c.prepare, {}, {}});
    ASSERT_NE(panel, nullptr);
    wxListCtrl* list = List(*panel, c.listId);
    ASSERT_NE(list, nullptr);
    // The S5 block has 8 connections, the other three types have 16.
    EXPECT_EQ(list->GetItemCount(), c.type == kS5 ? 8 : 16);
    EXPECT_EQ(Row(list, c.row), c.cells);
    // Row indexes, never addresses, identify the entries.
    EXPECT_EQ(list->GetItemData(c.row), static_cast<wxUIntPtr>(c.row));
  }
}

TEST_F(ConnPartnerPanelsTest, PassiveSetupShowsTheOwnPortAndHidesThePartnerColumns) {
  StartConn(kTsInetOn);
  wDlgBase* panel = Show({"rfc", kRfc, &RfcHandMade, {}, {}});
  ASSERT_NE(panel, nullptr);
  wxListCtrl* list = List(*panel, wDlgRfc1006::ID_LIST);
  ASSERT_NE(list, nullptr);
  // A column of the layout's width 0 is hidden; a shown one has at least
  // the layout's width, more where its title needs it in this font.
  auto columns = [&](const std::vector<int>& layout) {
    // ASSERT leaves only this lambda, not the test; it keeps the loop below from indexing the
    // layout beyond its end.
    ASSERT_EQ(list->GetColumnCount(), static_cast<int>(layout.size()));
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      const int width = list->GetColumnWidth(c);
      if (layout[static_cast<std::size_t>(c)] == 0) EXPECT_EQ(width, 0) << "column " << c;
      else EXPECT_GE(width, layout[static_cast<std::size_t>(c)]) << "column " << c;
    }
    // Every shown column's title fits (the layout check's word on the list).
    for (const std::string& fault : wxtest::CheckLayout(list->GetParent()))
      EXPECT_EQ(fault.find(": column "), std::string::npos) << fault;
  };
  // Remote maintenance off: the port columns are hidden.
  columns({45, 100, 80, 80, 0, 0});
  // The port columns depend on the box alone here: ticking it opens columns 4 and 5 without the
  // setup being changed.
  Tick(*panel, wDlgRfc1006::ID_TS_INET, true);
  columns({45, 100, 80, 80, 40, 100});
  // Index 1 is the passive setup. Address and both TSAP columns belong to the partner and collapse
  // to 0; the port column now reads the own port.
  wxtest::Choose(Named<wxComboBox>(*panel, "m_cbConn"), 1);
  columns({45, 0, 0, 0, 40, 100});
  EXPECT_EQ(Row(list, 1)[4], "3000");
  EXPECT_EQ(Row(list, 3)[4], "");  // own port 102
  // The two boxes depend on each other in steps: passive enables the management choice, and only
  // its second choice enables the rejection choice.
  EXPECT_TRUE(Named<wxComboBox>(*panel, "m_cbMgmt")->IsEnabled());
  EXPECT_FALSE(Named<wxComboBox>(*panel, "m_cbReject")->IsEnabled());
  wxtest::Choose(Named<wxComboBox>(*panel, "m_cbMgmt"), 1);
  EXPECT_TRUE(Named<wxComboBox>(*panel, "m_cbReject")->IsEnabled());
  // Back to active must disable both boxes, although the management box was left on its second
  // choice.
  wxtest::Choose(Named<wxComboBox>(*panel, "m_cbConn"), 0);
  columns({45, 100, 80, 80, 40, 100});
  EXPECT_EQ(Row(list, 1)[4], "2000");
  EXPECT_FALSE(Named<wxComboBox>(*panel, "m_cbMgmt")->IsEnabled());
  EXPECT_FALSE(Named<wxComboBox>(*panel, "m_cbReject")->IsEnabled());
}

TEST_F(ConnPartnerPanelsTest, RfcControlsByNameAndRemoteMaintenanceWithoutTheOption) {
  StartConn(kTsInetOff);
  wDlgBase* panel = Show({"rfc", kRfc, &RfcHandMade, {}, {}});
  ASSERT_NE(panel, nullptr);
  auto* box = Named<wxCheckBox>(*panel, "m_ckTsInet");
  ASSERT_NE(box, nullptr);
  // With the option off, the box and the group around it are both disabled, and the port columns
  // checked further down stay at width 0 even though row 1 has port 2000.
  EXPECT_FALSE(box->IsEnabled());
  EXPECT_FALSE(panel->FindWindow(wDlgRfc1006::ID_TS_INET_GROUP)->IsEnabled());
  EXPECT_EQ(box->GetLabel(), config::Tr("internet_fernwartung"));
  auto* setup = Named<wxComboBox>(*panel, "m_cbConn");
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(setup->GetCount(), 2u);
  EXPECT_EQ(setup->GetString(1), config::Tr("rfc1006_conn_flag_passive"));
  EXPECT_EQ(Named<wxComboBox>(*panel, "m_cbReject")->GetString(1),
            config::Tr("rfc1006_conn_flag_single_keep_existing"));
  EXPECT_NE(Named<wxTextCtrl>(*panel, "m_ebTimeout"), nullptr);
  auto* notebook = Named<wxNotebook>(*panel, "notebook");
  ASSERT_NE(notebook, nullptr);
  ASSERT_EQ(notebook->GetPageCount(), 2u);
  EXPECT_EQ(notebook->GetPageText(0), config::Tr("rfc_1006"));
  EXPECT_EQ(notebook->GetPageText(1), config::Tr("verbindungen"));
  wxListCtrl* list = List(*panel, wDlgRfc1006::ID_LIST);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetColumnWidth(4), 0);
  EXPECT_EQ(list->GetColumnWidth(5), 0);
  // A hidden port column cannot be dragged open.
  wxListEvent drag(wxEVT_LIST_COL_BEGIN_DRAG, wDlgRfc1006::ID_LIST);
  // The event is made by hand, as no mouse is involved. The panel's handler answers by vetoing it,
  // which IsAllowed then reports.
  drag.SetEventObject(list);
  drag.m_col = 4;
  list->GetEventHandler()->ProcessEvent(drag);
  EXPECT_FALSE(drag.IsAllowed());
}

// Every key of these panels is in the catalogue: no heading, page title or
// label shows a key (they all hold an underscore; the texts none).
TEST_F(ConnPartnerPanelsTest, HeadingsTitlesAndLabelsAreTranslated) {
  StartConn(kTsInetOn);
  for (std::int32_t type : {kIe, kS5, kRed, kRfc}) {
    SCOPED_TRACE(type);
    wDlgBase* panel = Show({"texts", type, nullptr, {}, {}});
    ASSERT_NE(panel, nullptr);
    std::vector<wxString> texts;
    auto* notebook = Named<wxNotebook>(*panel, "notebook");
    ASSERT_NE(notebook, nullptr);
    for (std::size_t i = 0; i < notebook->GetPageCount(); ++i) {
      texts.push_back(notebook->GetPageText(i));
      // A copy of the page's direct children; controls nested deeper are not visited.
      std::vector<wxWindow*> windows(notebook->GetPage(i)->GetChildren().begin(),
                                     notebook->GetPage(i)->GetChildren().end());
      for (wxWindow* w : windows) {
        if (auto* list = dynamic_cast<wxListCtrl*>(w)) {
          for (int c = 0; c < list->GetColumnCount(); ++c) {
            wxListItem column;
            column.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(c, column);
            texts.push_back(column.GetText());
          }
        } else if (auto* combo = dynamic_cast<wxComboBox*>(w)) {
          // Every choice is taken, not only the selected one, so an untranslated text further down
          // a box is found.
          for (unsigned k = 0; k < combo->GetCount(); ++k) texts.push_back(combo->GetString(k));
        } else if (!dynamic_cast<wxTextCtrl*>(w)) {
          // Text fields are passed over above because their content is data, not a label.
          texts.push_back(w->GetLabel());
        }
      }
    }
    // Guards against an empty pass: without this, a panel whose controls were not found would
    // satisfy the loop below.
    EXPECT_GT(texts.size(), 4u);
    for (const wxString& text : texts) EXPECT_FALSE(text.Contains("_")) << text;
  }
}

TEST_F(ConnPartnerPanelsTest, NotebookFillsTheResizedPanel) {
  StartConn();
  const wxSize size(620, 510);
  for (std::int32_t type : {kIe, kS5, kRed, kRfc}) {
    SCOPED_TRACE(type);
    wDlgBase* panel = Show({"resize", type, nullptr, {}, {}});
    ASSERT_NE(panel, nullptr);
    panel->SetSize(size);
    // Sent by hand as well, so the panel's size handler has run before the sizes are read, without
    // waiting for the event loop.
    wxSizeEvent event(size, panel->GetId());
    event.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(event);
    auto* notebook = Named<wxNotebook>(*panel, "notebook");
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->GetSize(), size);
    if (type == kIe) {
      // The settings page follows both dimensions, 2 short of the edge.
      wxWindow* page = notebook->GetPage(0);
      const wxRect r = page->GetRect();
      // The page's position inside the notebook counts: with x at 4, for example, the width must
      // be 620 - 4 - 2 = 614.
      EXPECT_EQ(r.width, size.x - r.x - 2);
      EXPECT_EQ(r.height, size.y - r.y - 2);
    }
  }
}

// ---- the panel table: untouched round trip and the settings ----

// Bits 0, 6, 7 of row 0 in every row, bit 3 from the own address, rows
// 1 to 15 with row 0's time-out and bit 2 only for remote maintenance.
void RfcDerived(DeviceEntry& e, bool remote) {
  auto& c = e.block20.Conn;
  // Read before the loop, as row 0 itself is rewritten in it. For example, flags 0x10D in a row
  // without own address end as 0x100 when row 0's mode bits are clear and remote is false: the
  // mode goes, then bit 2, then bit 3, and the bit no control owns survives.
  const std::uint32_t mode = c[0].Flags & (kPassive | kSingle | kKeep);
  for (int row = 0; row < 16; ++row) {
    c[row].Flags = (c[row].Flags & ~(kPassive | kSingle | kKeep)) | mode;
    // Row 0 is left out because its time-out and bit 2 are the source of the setting, not derived
    // from it.
    if (row > 0) {
      c[row].lTimeOut = c[0].lTimeOut;
      c[row].Flags = remote && c[row].PortNr != 102 ? c[row].Flags | kUsePort
                                                    : c[row].Flags & ~kUsePort;
    }
    // The stored bit is ignored: it is set or cleared from the address alone, so a stale bit 3
    // does not survive a store.
    const bool own = c[row].OwnAddress != 0 && c[row].OwnAddress != 0xFFFFFFFFu;
    c[row].Flags = own ? c[row].Flags | kOwnAddress : c[row].Flags & ~kOwnAddress;
  }
}

// Rows with odd bits: bit 3 without an address, an address without bit 3,
// another row's time-out and mode, a bit no control owns.
void RfcOddBits(DeviceEntry& e) {
  // Supplies row 1, whose own address comes without bit 3.
  RfcHandMade(e);
  auto& c = e.block20.Conn;
  c[0].lTimeOut = 45000;
  c[4].Flags = kOwnAddress | kPassive | kOtherBit | kUsePort;
  // Differs from row 0's 45000 and must be overwritten by it. Port 2500 in the same row makes it
  // one that gains bit 2 when remote maintenance is on.
  c[5].lTimeOut = 1234;
  c[5].PortNr = 2500;
  c[6].Flags = kUsePort;  // port 102: no bit in rows 1 to 15
}

// The rows for one state of the option. Each gives the preparation, the change expected from an
// untouched store, and edits with the change each one must make.
std::vector<PanelRow> RfcRows(bool tsInet) {
  // For preparations with row 0's bit 2 clear: the box loads unticked, so the result is the same
  // with the option on or off.
  auto derived = [](DeviceEntry& e) { RfcDerived(e, false); };
  auto derivedOn = [tsInet](DeviceEntry& e) { RfcDerived(e, tsInet); };
  auto bit7Derived = [](DeviceEntry& e) {
    // Bit 7 must go from row 0 first, since RfcDerived takes the mode from there and would
    // otherwise spread it to all rows.
    e.block20.Conn[0].Flags &= ~kKeep;
    RfcDerived(e, false);
  };
  auto bit7Alone = [](DeviceEntry& e) {
    RfcOddBits(e);
    e.block20.Conn[0].Flags |= kPassive | kKeep;
  };
  auto rowZeroRemote = [](DeviceEntry& e) {
    RfcOddBits(e);
    // With the option on the box loads ticked and rows with a port other than 102 get the bit;
    // with it off they lose it, while row 0 keeps its own.
    e.block20.Conn[0].Flags |= kUsePort;
  };
  std::vector<PanelRow> rows = {
      {"rfc defaults", kRfc, &RfcDefaults, derived,
       {{"time-out", [](wDlgBase& p) { PanelTableTest::TypeText(p, wDlgRfc1006::ID_TIMEOUT, "7000"); },
         [](DeviceEntry& e) {
           // One field on the settings page reaches all 16 entries, not row 0 alone.
           for (auto& c : e.block20.Conn) c.lTimeOut = 7000;
         }},
        {"passive, single, keep",
         [](wDlgBase& p) {
           // The order matters: the management box is enabled only by the passive setup, and the
           // rejection box only by the management choice made before it.
           wxtest::Choose(dynamic_cast<wxComboBox*>(p.FindWindow("m_cbConn")), 1);
           wxtest::Choose(dynamic_cast<wxComboBox*>(p.FindWindow("m_cbMgmt")), 1);
           wxtest::Choose(dynamic_cast<wxComboBox*>(p.FindWindow("m_cbReject")), 1);
         },
         [](DeviceEntry& e) {
           for (auto& c : e.block20.Conn) c.Flags |= kPassive | kSingle | kKeep;
         }}}},
      // Bit 7 without bit 6 loads as "keep new" and is cleared in every row.
      {"rfc bit 7 alone", kRfc, bit7Alone, bit7Derived, {}},
      {"rfc odd bits", kRfc, &RfcOddBits, derived,
       {{"passive",
         [](wDlgBase& p) {
           wxtest::Choose(dynamic_cast<wxComboBox*>(p.FindWindow("m_cbConn")), 1);
         },
         [](DeviceEntry& e) {
           for (auto& c : e.block20.Conn) c.Flags |= kPassive;
         }}}},
      // Row 0's bit follows the box with the option on, else it stays.
      {"rfc row 0 remote", kRfc, rowZeroRemote, derivedOn, {}},
  };
  // The box moves row 0's bit and every other row's with it.
  auto boxEdit = [](bool on) {
    return PanelEdit{on ? "tick" : "untick",
                     [on](wDlgBase& p) { PanelTableTest::Tick(p, wDlgRfc1006::ID_TS_INET, on); },
                     [on](DeviceEntry& e) {
                       auto& flags = e.block20.Conn[0].Flags;
                       // Row 0 first, then the rest, because the other rows follow from the state
                       // of the box.
                       flags = on ? flags | kUsePort : flags & ~kUsePort;
                       RfcDerived(e, on);
                     }};
  };
  // Without the option the box is disabled, so there is no tick to try. The first row starts from
  // a clear bit and the second from a set one, so that both edits really change something.
  if (tsInet) {
    rows.push_back({"rfc box ticked", kRfc, &RfcOddBits, derived, {boxEdit(true)}});
    rows.push_back({"rfc box cleared", kRfc, rowZeroRemote, derivedOn, {boxEdit(false)}});
  }
  return rows;
}

std::vector<PanelRow> ListRows() {
  // Storing an Industrial Ethernet panel writes the count even if nothing was edited, so 3 in the
  // hand-made block becomes 16. The S5 and redundant rows have no derivation: their blocks come
  // back unchanged, odd TSAP lengths included.
  auto count16 = [](DeviceEntry& e) { e.block0.Count = 16; };
  return {
      {"ie defaults", kIe, &IeDefaults, count16,
       {{"time-out", [](wDlgBase& p) { PanelTableTest::TypeText(p, wDlgS7ConnIe::ID_TIMEOUT, "12 "); },
         [](DeviceEntry& e) { e.block0.Conn[0].lTimeOut = 12; }}}},
      {"ie hand-made", kIe, &IeHandMade, count16, {}},
      {"s5 defaults", kS5, &S5Defaults, {}, {}},
      {"s5 hand-made", kS5, &S5HandMade, {}, {}},
      {"red defaults", kRed, &RedDefaults, {}, {}},
      {"red hand-made", kRed, &RedHandMade, {}, {}},
  };
}

TEST_F(ConnPartnerPanelsTest, RoundTripWithRemoteMaintenanceOffered) {
  StartConn(kTsInetOn);
  // Run under this setting only, because what these rows expect does not depend on remote
  // maintenance.
  RunRows(ListRows());
  RunRows(RfcRows(true));
}

TEST_F(ConnPartnerPanelsTest, RoundTripWithoutRemoteMaintenance) {
  StartConn(kTsInetOff);
  RunRows(RfcRows(false));
}

// ---- edit and delete ----

struct EditCase {
  const char* what;
  std::int32_t type;
  void (*prepare)(DeviceEntry&);
  wxWindow& (*page)(wxWindow& panel);  // where the list and its buttons are
  int listId, editId, deleteId;
  int fieldId;
  // Compared with the list cell as it is, so it must be written the way the list shows the value.
  const char* typed;
  long column;  // the list cell that shows the field
  // Gives a byte copy of one connection, so a single test body can compare four different record
  // types.
  std::function<std::vector<std::uint8_t>(DeviceEntry&, int row)> entry;
  std::function<void(DeviceEntry&, int row)> defaults;
};

wxWindow& Itself(wxWindow& panel) { return panel; }
// List and buttons are looked up from their own page because the ids repeat between the pages of
// this panel.
wxWindow& RfcPage(wxWindow& panel) { return *panel.FindWindow(wDlgRfc1006::ID_LIST_PAGE); }

std::vector<EditCase> EditCases() {
  using config::wPageRedConn;
  using config::wPageRfc1006;
  using config::wPageS5Tcpip;
  using config::wPageS7Proj;
  // The field ids belong to the pages inside the entry dialogs, the other ids to the panels. The
  // RFC 1006 defaults also need the row number, unlike the other three.
  return {
      {"ie", kIe, &IeHandMade, &Itself, wDlgS7ConnIe::ID_LIST, wDlgS7ConnIe::ID_EDIT,
       wDlgS7ConnIe::ID_DELETE, wPageS7Proj::ID_ADDRESS, "10.9.8.7", 1,
       [](DeviceEntry& e, int r) { return Bytes(e.block0.Conn[r]); },
       [](DeviceEntry& e, int r) { params::ConnDefaults_S7CONN_IE(e.block0.Conn[r]); }},
      {"s5", kS5, &S5HandMade, &Itself, wDlgS5Tcpip::ID_LIST, wDlgS5Tcpip::ID_EDIT,
       wDlgS5Tcpip::ID_DELETE, wPageS5Tcpip::ID_IP, "10.9.8.7", 1,
       [](DeviceEntry& e, int r) { return Bytes(e.block13.Conn[r]); },
       [](DeviceEntry& e, int r) { params::ConnDefaults_S5_TCPIP(e.block13.Conn[r]); }},
      {"red", kRed, &RedHandMade, &Itself, wDlgRedConn::ID_LIST, wDlgRedConn::ID_EDIT,
       wDlgRedConn::ID_DELETE, wPageRedConn::ID_DEV1, "77", 1,
       [](DeviceEntry& e, int r) { return Bytes(e.block19.Conn[r]); },
       [](DeviceEntry& e, int r) { params::ConnDefaults_S7_RED_CONN(e.block19.Conn[r]); }},
      {"rfc", kRfc, &RfcHandMade, &RfcPage, wDlgRfc1006::ID_LIST, wDlgRfc1006::ID_EDIT,
       wDlgRfc1006::ID_DELETE, wPageRfc1006::ID_REMOTE_IP, "10.9.8.7", 1,
       [](DeviceEntry& e, int r) { return Bytes(e.block20.Conn[r]); },
       [](DeviceEntry& e, int r) { params::ConnDefaults_RFC_1006(e.block20.Conn[r], r); }},
  };
}

TEST_F(ConnPartnerPanelsTest, EditThroughTheEntryDialogs) {
  StartConn();
  // Row 3 is filled in each hand-made block, and its first column after the number differs from
  // the typed text, so a written value shows up as a change.
  constexpr long kRow = 3;
  struct Ending {
    const char* how;
    std::function<void(wxDialog&)> end;
    bool written;
  };
  const Ending endings[] = {
      {"ok", [](wxDialog& d) { wxtest::Click(&d, config::kEntryResultOk); }, true},
      {"cancel", [](wxDialog& d) { wxtest::Click(&d, config::kEntryResultCancel); }, false},
      {"close box", [](wxDialog& d) { d.Close(); }, false},
  };
  for (const EditCase& c : EditCases()) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(c.what) + " " + ending.how);
      // Shown anew for each ending, so that the value written by "ok" is not still there when
      // "cancel" is tried.
      wDlgBase* panel = Show({c.what, c.type, c.prepare, {}, {}});
      ASSERT_NE(panel, nullptr);
      wxWindow& page = c.page(*panel);
      wxListCtrl* list = List(page, c.listId);
      ASSERT_NE(list, nullptr);
      SelectRow(list, kRow);
      const auto before = c.entry(Entry(), kRow);
      const auto cellsBefore = Row(list, kRow);
      int shown = 0;
      wxtest::ModalScript script;
      // Set before the click, because the modal dialog opens and ends within it; the driver is
      // what types the text and ends the dialog.
      script.driver = [&](wxDialog& d) {
        ++shown;
        auto* field = dynamic_cast<wxTextCtrl*>(d.FindWindow(c.fieldId));
        ASSERT_NE(field, nullptr);
        field->SetValue(c.typed);
        ending.end(d);
      };
      wxtest::Click(&page, c.editId);
      // Exactly one dialog must have opened; with none, the checks of the unwritten endings would
      // pass without testing anything.
      EXPECT_EQ(shown, 1);
      if (ending.written) {
        EXPECT_NE(c.entry(Entry(), kRow), before);
        EXPECT_EQ(Row(list, kRow)[c.column], c.typed);
      } else {
        EXPECT_EQ(c.entry(Entry(), kRow), before);
        EXPECT_EQ(Row(list, kRow), cellsBefore);
      }
      // The selection must survive the update of the list, whether or not the entry was written.
      EXPECT_EQ(SelectedRow(list), kRow);
    }
  }
}

TEST_F(ConnPartnerPanelsTest, DeleteGivesTheTypesDefaultEntry) {
  StartConn();
  constexpr long kRow = 4;
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.what);
    wDlgBase* panel = Show({c.what, c.type, c.prepare, {}, {}});
    ASSERT_NE(panel, nullptr);
    wxWindow& page = c.page(*panel);
    wxListCtrl* list = List(page, c.listId);
    ASSERT_NE(list, nullptr);
    SelectRow(list, kRow);
    DeviceEntry& entry = Entry();
    // A copy of the whole entry taken before the click. Only the deleted row is reset in it, so
    // the comparison below also fails if a neighbouring row or another block is touched.
    auto want = std::make_unique<DeviceEntry>(entry);
    c.defaults(*want, kRow);
    // Must exist before the click: a message box or dialog would be recorded here, and both
    // records are checked to be empty.
    wxtest::ModalScript script;  // no question is asked
    wxtest::Click(&page, c.deleteId);
    // The S5 entry's PLC number goes to 0, unlike the block's numbering.
    if (c.type == kS5) {
      EXPECT_EQ(entry.block13.Conn[kRow].lPlcNr, 0);
    }
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(script.dialogsShown, 0);
    ExpectEntry(*want, c.what);
    // A deleted row looks like an unused one: the number 4 in the first column and blanks in all
    // others, hidden columns included.
    std::vector<std::string> empty(static_cast<std::size_t>(list->GetColumnCount()));
    empty[0] = std::to_string(kRow);
    EXPECT_EQ(Row(list, kRow), empty);
    EXPECT_EQ(SelectedRow(list), kRow);
  }
}

}  // namespace
