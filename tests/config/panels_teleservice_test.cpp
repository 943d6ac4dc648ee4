// The RK512, AS511 and both teleservice panels (AT modem, TAPI line) with the
// teleservice target page, in the real main window under Xvfb: the panel
// table's rows, the password and modem rules, the connection pages, the
// named controls and the panel host's creation, reuse and type switching.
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
#include <memory>
#include <string>
#include <vector>

#include "config/frame/choice_lists.h"
#include "config/frame/field_refusal.h"
#include "config/model/text_tables.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wpage_routing.h"
#include "config/frame/wx_texts.h"
#include "config/panels/wdlg_rk512.h"
#include "config/panels/wdlg_s5_as511.h"
#include "config/panels/wdlg_ts_at.h"
#include "config/panels/wdlg_ts_tapi.h"
#include "config/panels/wpage_ts4.h"
#include "params/serial_blocks.h"
#include "params/teleservice_blocks.h"
#include "tests/config/narrow_setting.h"
#include "tests/config/panel_table_fixture.h"

using config::DeviceEntry;
using config::wDlgBase;
using config::wDlgRK512;
using config::wDlgS5As511;
using config::wDlgTeleservice;
using config::wDlgTsAT;
using config::wDlgTsTAPI;
using config::wPageTS4;
using configtest::PanelEdit;
using configtest::PanelRow;
using configtest::PanelTableTest;

namespace {

// The type numbers come from the panel classes themselves, so the rows, the fixture and the
// classes cannot disagree about which number belongs to which panel.
constexpr std::int32_t kTsAt = wDlgTsAT::kDeviceType;
constexpr std::int32_t kTsTapi = wDlgTsTAPI::kDeviceType;
constexpr std::int32_t kAs511 = wDlgS5As511::kDeviceType;
constexpr std::int32_t kRk512 = wDlgRK512::kDeviceType;
// The fixture's destructor and the tests for creation at start and for bad indexes loop over this
// list. A further teleservice or serial panel has to be entered here to be unregistered and
// covered by them.
constexpr std::int32_t kPanelTypes[] = {kTsAt, kTsTapi, kAs511, kRk512};

// The TAPI lines this machine offers in the tests.
std::int32_t TwoModems(char* buffer, std::int32_t size) {
  // The names stand one after the other, each closed by a zero byte. The compiler adds the last
  // zero, so sizeof gives 9 + 1 + 6 + 1 = 17 and the copy carries both ends. A name beginning with
  // a digit from 0 to 7 could not follow \0 directly, because the digit would become part of the
  // escape.
  static const char kNames[] = "USR Modem\0Line B";
  // A buffer too small for the whole list gets nothing written and the answer 0, the same answer
  // NoModems gives, instead of a list cut off in the middle of a name.
  if (size < static_cast<std::int32_t>(sizeof kNames)) return 0;
  std::memcpy(buffer, kNames, sizeof kNames);
  return sizeof kNames;
}
// Zero bytes returned means a machine without lines. The buffer stays untouched, so a caller has
// to go by the count and not by the contents.
std::int32_t NoModems(char*, std::int32_t) { return 0; }
// Two lines whose names differ only outside ASCII, in the ANSI code page.
std::int32_t UmlautModems(char* buffer, std::int32_t size) {
  // The byte C4 is Ä and D6 is Ö in code page 1252. Everything before them is equal, so a
  // comparison that ignored or replaced non-ASCII bytes would take the second name for the first.
  static const char kNames[] = "Modem \xC4\0Modem \xD6";
  if (size < static_cast<std::int32_t>(sizeof kNames)) return 0;
  std::memcpy(buffer, kNames, sizeof kNames);
  return sizeof kNames;
}

// The size is deduced from the field, so a caller cannot pass a wrong one. At most N - 1
// characters are copied over a cleared field, which leaves a terminating zero and no remains of an
// earlier, longer text. Expected blocks depend on that: "ab" put over "Secret-Pass-99" leaves
// zeros from the third byte on.
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// Expected item texts are looked up by key just as the panels' texts are, so the tests do not
// depend on the wording in the catalogue.
wxString T(const char* key) { return config::Tr(key); }

// ---- the table's rows ----

void AtDefaults(DeviceEntry& e) { params::DefaultParas_S7_TS_AT(e.block9); }
// Each of these helpers fills one block of the entry and leaves the others alone: 9 for AT, 10 for
// TAPI, 14 for AS511 and 15 for RK512. A device can therefore hold settings for several types at
// once, which the type change test relies on.
void TapiDefaults(DeviceEntry& e) { params::DefaultParas_S7_TS_TAPI(e.block10); }
void As511Defaults(DeviceEntry& e) { params::DefaultParas_S5_AS511(e.block14); }
void RkDefaults(DeviceEntry& e) { params::DefaultParas_RK(e.block15); }

// A user and password longer than the typing limit, a field without its
// end, bytes behind a text's end and a flag other than 1.
void OddNumbers(params::TeleserviceNumbers& n) {
  // Both texts have 14 characters, while typing stops at 8. The masking test uses them to show
  // that a stored text is not cut to the typing limit.
  Put(n.User, "LongUserName12");
  Put(n.Password, "Secret-Pass-99");
  // Filling the field to its last byte leaves no terminating zero, so whoever reads it must stop
  // at the field's size. The AT panel is expected to show exactly 32 characters for it.
  std::memset(n.OwnNoCountry, '4', sizeof n.OwnNoCountry);
  Put(n.OwnNoCity, "89");
  // The text "89" ends with the zero at index 2, so the byte at index 10 can never be seen in a
  // control. It is there to reveal code that rewrites a field nobody edited.
  n.OwnNoCity[10] = 'x';
  Put(n.CallNoLocal, "+49 (0) 1234-5678 ext. 99 abcde");
  // A flag of 5 counts as set but is not the 1 that a click writes, so a needless rewrite of the
  // flag would change the block.
  n.UseCallBackNo = 5;
}

// Port numbers are stored one below the name shown, as COM256 is stored as 255, so 300 would be
// COM301. That port and the rate, parity, dialling and other codes set here have no item in their
// lists. The block starts from the defaults so that fields not named here still hold proper
// values.
void AtHandMade(DeviceEntry& e) {
  AtDefaults(e);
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
  // The first init string is filled up to its last but one byte, with no early end. Each string
  // has 64 bytes, so 63 are written and the last keeps what the defaults put there.
  std::memset(b.Init[0], 'I', sizeof b.Init[0] - 1);
  Put(b.Init[3], "AT&F");
  OddNumbers(b.Numbers);
}

// Port -1 and connection type 99 lie outside their lists, this time below and far above, while the
// remaining codes are ones the lists offer but the defaults do not use. One load thus has to mix
// empty and filled combos.
void AtOffered(DeviceEntry& e) {
  AtDefaults(e);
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
}

// The name is not among those from TwoModems, so the combo has nothing to select. Connection type
// 4 likewise has no item unless the settings switch routing on.
void TapiElsewhere(DeviceEntry& e) {
  TapiDefaults(e);
  auto& b = e.block10;
  Put(b.ModemName, "Modem elsewhere");
  b.AutoAnswer = 'A';
  b.Head.ConnTyp = 4;  // routing is off
  OddNumbers(b.Numbers);
}

// The name differs from "USR Modem" in upper and lower case alone. The item is found, yet the
// block holds the user's spelling until another line is picked.
void TapiOtherCase(DeviceEntry& e) {
  TapiDefaults(e);
  Put(e.block10.ModemName, "usr MODEM");
}

// The values sit just or far outside what the controls can show: bit 8 where 7 is the highest
// picked in the edits, byte 300 where the spin ends at 255, and a CPU number without an item. The
// two flags are set but are neither 0 nor 1.
void RkHandMade(DeviceEntry& e) {
  RkDefaults(e);
  auto& b = e.block15;
  b.PortNr = 300;
  b.Baud = 4800;
  b.CPUNr = 5;
  b.KMBit = 8;
  b.KMByte = 300;
  b.HighPrio = 7;
  b.UseBCC = -1;
}

// Each edit has a name, an action on the panel as a user would do it, and a second function that
// makes the change expected from it directly in the device entry. The second function must name
// every byte the action may alter, because anything else in the block is meant to stay as it was.
std::vector<PanelEdit> AtEdits() {
  using P = PanelTableTest;
  using A = wDlgTsAT;
  using W = wPageTS4;
  // Combos store the code behind the item and not its position: COM256 gives port 255, odd parity
  // gives the letter O, and the ring and dial tone items give digit characters such as '4', not
  // the number 4. In the time-out, blanks around 12 are dropped and an empty field counts as 0.
  // The country code reaches its limit with 4 + 27 = 31 characters.
  return {
      {"port COM256", [](wDlgBase& p) { P::ChooseText(p, A::ID_PORT, "COM256"); },
       [](DeviceEntry& e) { e.block9.PortNr = 255; }},
      {"rate", [](wDlgBase& p) { P::ChooseText(p, A::ID_MAX_BAUD, T("com_baud_038400")); },
       [](DeviceEntry& e) { e.block9.MaxBaud = 38400; }},
      {"data bits", [](wDlgBase& p) { P::ChooseText(p, A::ID_DATA_BITS, "7"); },
       [](DeviceEntry& e) { e.block9.DataBits = 7; }},
      {"parity", [](wDlgBase& p) { P::ChooseText(p, A::ID_PARITY, T("com_parity_odd")); },
       [](DeviceEntry& e) { e.block9.Parity = 'O'; }},
      {"stop bits", [](wDlgBase& p) { P::ChooseText(p, A::ID_STOP_BITS, "2"); },
       [](DeviceEntry& e) { e.block9.StopBits = 2; }},
      {"handshake", [](wDlgBase& p) { P::ChooseText(p, A::ID_HANDSHAKE, T("com_handshake_none")); },
       [](DeviceEntry& e) { e.block9.Handshake = 0; }},
      {"time-out with blanks around it", [](wDlgBase& p) { P::TypeText(p, A::ID_TIMEOUT, " 12 "); },
       [](DeviceEntry& e) { e.block9.Head.lTimeOut = 12; }},
      {"empty time-out", [](wDlgBase& p) { P::TypeText(p, A::ID_TIMEOUT, ""); },
       [](DeviceEntry& e) { e.block9.Head.lTimeOut = 0; }},
      {"connection type", [](wDlgBase& p) { P::ChooseText(p, A::ID_CONN, T("conn_sonst")); },
       [](DeviceEntry& e) { e.block9.Head.ConnTyp = 2; }},
      // The fields' typing limits: all the block holds.
      {"init string of 63 characters",
       [](wDlgBase& p) { P::TypeText(p, A::ID_INIT4, wxString('Z', 63)); },
       [](DeviceEntry& e) {
         // Typed text of 63 characters fills the 64-byte string up to the place of its terminating
         // zero, the longest that still fits.
         std::memset(e.block9.Init[3], 'Z', 63);
         e.block9.Init[3][63] = '\0';
       }},
      {"dial type", [](wDlgBase& p) { P::ChooseText(p, A::ID_DIAL_TYPE, T("mdm_dialtype_tone")); },
       [](DeviceEntry& e) { e.block9.DialType = 'T'; }},
      {"ring count", [](wDlgBase& p) { P::ChooseText(p, A::ID_RING, T("mdm_answer_0")); },
       [](DeviceEntry& e) { e.block9.AutoAnswer = '0'; }},
      {"dial tone",
       [](wDlgBase& p) { P::ChooseText(p, A::ID_DIAL_TONE, T("mdm_wait_dialtone_yes")); },
       [](DeviceEntry& e) { e.block9.WaitForDialTone = '4'; }},
      {"redials", [](wDlgBase& p) { P::TypeText(p, A::ID_RETRIES, "7"); },
       [](DeviceEntry& e) { e.block9.Dialing.DialRetries = 7; }},
      // A redial count that is no whole number is refused (see the refusal test).
      {"redial delay", [](wDlgBase& p) { P::TypeText(p, A::ID_RETRY_DELAY, "33"); },
       [](DeviceEntry& e) { e.block9.Dialing.RetryDelay = 33; }},
      {"minimum dial-up time-out", [](wDlgBase& p) { P::TypeText(p, A::ID_MIN_TIMEOUT, "600"); },
       [](DeviceEntry& e) { e.block9.Dialing.MinDialUpTimeOut = 600; }},
      {"own country code of 31 characters",
       [](wDlgBase& p) { P::TypeText(p, A::ID_OWN_COUNTRY, "+49 " + wxString('1', 27)); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.OwnNoCountry, ("+49 " + std::string(27, '1')).c_str()); }},
      {"own area code", [](wDlgBase& p) { P::TypeText(p, A::ID_OWN_CITY, "089"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.OwnNoCity, "089"); }},
      {"own number", [](wDlgBase& p) { P::TypeText(p, A::ID_OWN_LOCAL, "12 34"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.OwnNoLocal, "12 34"); }},
      {"international line code", [](wDlgBase& p) { P::TypeText(p, A::ID_LINE_INTERNATIONAL, "00"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.PreNoCountry, "00"); }},
      {"national line code", [](wDlgBase& p) { P::TypeText(p, A::ID_LINE_NATIONAL, "0"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.PreNoCity, "0"); }},
      {"local line code", [](wDlgBase& p) { P::TypeText(p, A::ID_LINE_LOCAL, "9,"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.PreNoLocal, "9,"); }},
      {"target country code", [](wDlgBase& p) { P::TypeText(p, W::ID_COUNTRY_CODE, "+43"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.CallNoCountry, "+43"); }},
      {"target area code", [](wDlgBase& p) { P::TypeText(p, W::ID_AREA_CODE, "1"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.CallNoCity, "1"); }},
      {"target number", [](wDlgBase& p) { P::TypeText(p, W::ID_LOCAL_NUMBER, "5551234"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.CallNoLocal, "5551234"); }},
      {"user", [](wDlgBase& p) { P::TypeText(p, W::ID_USER, "operator"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.User, "operator"); }},
      {"password", [](wDlgBase& p) { P::TypeText(p, W::ID_PASSWORD, "pw12"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.Password, "pw12"); }},
      {"call-back number", [](wDlgBase& p) { P::TypeText(p, W::ID_CALLBACK_NUMBER, "0815"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.CallBackNo, "0815"); }},
      {"call-back used", [](wDlgBase& p) { P::Tick(p, W::ID_USE_CALLBACK, true); },
       [](DeviceEntry& e) { e.block9.Numbers.UseCallBackNo = 1; }},
  };
}

// These start from AtHandMade, where port and rate show no item. They prove that a real choice
// still replaces the odd value, and that the longer password and the flag of 5 are fully
// overwritten once their controls are used.
std::vector<PanelEdit> AtHandMadeEdits() {
  using P = PanelTableTest;
  using A = wDlgTsAT;
  using W = wPageTS4;
  return {
      {"picking a rate replaces the one the list lacks",
       [](wDlgBase& p) { P::ChooseText(p, A::ID_MAX_BAUD, T("com_baud_009600")); },
       [](DeviceEntry& e) { e.block9.MaxBaud = 9600; }},
      {"picking a port replaces port 300",
       [](wDlgBase& p) { P::ChooseText(p, A::ID_PORT, "COM4"); },
       [](DeviceEntry& e) { e.block9.PortNr = 3; }},
      {"a new password leaves nothing of the old one",
       [](wDlgBase& p) { P::TypeText(p, W::ID_PASSWORD, "ab"); },
       [](DeviceEntry& e) { Put(e.block9.Numbers.Password, "ab"); }},
      {"the call-back box clicked off writes 0",
       [](wDlgBase& p) { P::Tick(p, W::ID_USE_CALLBACK, false); },
       [](DeviceEntry& e) { e.block9.Numbers.UseCallBackNo = 0; }},
  };
}

// The teleservice numbers, dialling values and head have the same member names as in the AT block
// but live in block 10 here. The modem is stored by its name, not by its position in the list, so
// the choice survives a change in the order of the lines.
std::vector<PanelEdit> TapiEdits() {
  using P = PanelTableTest;
  using M = wDlgTsTAPI;
  using W = wPageTS4;
  return {
      {"modem", [](wDlgBase& p) { P::ChooseText(p, M::ID_MODEM, "Line B"); },
       [](DeviceEntry& e) { Put(e.block10.ModemName, "Line B"); }},
      {"time-out", [](wDlgBase& p) { P::TypeText(p, M::ID_TIMEOUT, "5000"); },
       [](DeviceEntry& e) { e.block10.Head.lTimeOut = 5000; }},
      {"connection type", [](wDlgBase& p) { P::ChooseText(p, M::ID_CONN, T("conn_pg")); },
       [](DeviceEntry& e) { e.block10.Head.ConnTyp = 0; }},
      {"ring count", [](wDlgBase& p) { P::ChooseText(p, M::ID_RING, T("mdm_answer_9")); },
       [](DeviceEntry& e) { e.block10.AutoAnswer = '9'; }},
      {"redials", [](wDlgBase& p) { P::TypeText(p, M::ID_RETRIES, "0"); },
       [](DeviceEntry& e) { e.block10.Dialing.DialRetries = 0; }},
      {"redial delay", [](wDlgBase& p) { P::TypeText(p, M::ID_RETRY_DELAY, "99"); },
       [](DeviceEntry& e) { e.block10.Dialing.RetryDelay = 99; }},
      {"minimum dial-up time-out", [](wDlgBase& p) { P::TypeText(p, M::ID_MIN_TIMEOUT, "1"); },
       [](DeviceEntry& e) { e.block10.Dialing.MinDialUpTimeOut = 1; }},
      {"own number", [](wDlgBase& p) { P::TypeText(p, M::ID_OWN_LOCAL, "42"); },
       [](DeviceEntry& e) { Put(e.block10.Numbers.OwnNoLocal, "42"); }},
      {"local line code", [](wDlgBase& p) { P::TypeText(p, M::ID_LINE_LOCAL, "0"); },
       [](DeviceEntry& e) { Put(e.block10.Numbers.PreNoLocal, "0"); }},
      {"target number", [](wDlgBase& p) { P::TypeText(p, W::ID_LOCAL_NUMBER, "+1 555"); },
       [](DeviceEntry& e) { Put(e.block10.Numbers.CallNoLocal, "+1 555"); }},
      {"user", [](wDlgBase& p) { P::TypeText(p, W::ID_USER, "admin"); },
       [](DeviceEntry& e) { Put(e.block10.Numbers.User, "admin"); }},
      {"password", [](wDlgBase& p) { P::TypeText(p, W::ID_PASSWORD, "geheim"); },
       [](DeviceEntry& e) { Put(e.block10.Numbers.Password, "geheim"); }},
      {"call-back used", [](wDlgBase& p) { P::Tick(p, W::ID_USE_CALLBACK, true); },
       [](DeviceEntry& e) { e.block10.Numbers.UseCallBackNo = 1; }},
  };
}

// The block holds "usr MODEM", which already shows as the first item. Choosing the other line is
// therefore a real change, and the expected result is the list's spelling.
std::vector<PanelEdit> TapiOtherCaseEdits() {
  using P = PanelTableTest;
  return {
      {"picking another line writes its name",
       [](wDlgBase& p) { P::ChooseText(p, wDlgTsTAPI::ID_MODEM, "Line B"); },
       [](DeviceEntry& e) { Put(e.block10.ModemName, "Line B"); }},
  };
}

// COM2 is stored as 1. The blank behind 777 must not make the number invalid, as with the blanks
// around the AT time-out.
std::vector<PanelEdit> As511Edits() {
  using P = PanelTableTest;
  using S = wDlgS5As511;
  return {
      {"port COM2", [](wDlgBase& p) { P::ChooseText(p, S::ID_PORT, "COM2"); },
       [](DeviceEntry& e) { e.block14.PortNr = 1; }},
      {"time-out", [](wDlgBase& p) { P::TypeText(p, S::ID_TIMEOUT, "777 "); },
       [](DeviceEntry& e) { e.block14.lTimeOut = 777; }},
  };
}

// The CPU, flag byte and flag bit are stored as the number shown, while the port is one less than
// its name: COM3 gives 2. The two boxes are switched off here, and RkHandMadeEdits covers
// switching one on again.
std::vector<PanelEdit> RkEdits() {
  using P = PanelTableTest;
  using R = wDlgRK512;
  return {
      {"port COM3", [](wDlgBase& p) { P::ChooseText(p, R::ID_PORT, "COM3"); },
       [](DeviceEntry& e) { e.block15.PortNr = 2; }},
      {"rate", [](wDlgBase& p) { P::ChooseText(p, R::ID_BAUD, T("com_baud_057600")); },
       [](DeviceEntry& e) { e.block15.Baud = 57600; }},
      {"time-out", [](wDlgBase& p) { P::TypeText(p, R::ID_TIMEOUT, "250"); },
       [](DeviceEntry& e) { e.block15.lTimeOut = 250; }},
      {"high priority off", [](wDlgBase& p) { P::Tick(p, R::ID_HIGH_PRIO, false); },
       [](DeviceEntry& e) { e.block15.HighPrio = 0; }},
      {"checksum off", [](wDlgBase& p) { P::Tick(p, R::ID_CHECKSUM, false); },
       [](DeviceEntry& e) { e.block15.UseBCC = 0; }},
      {"CPU", [](wDlgBase& p) { P::ChooseText(p, R::ID_CPU, "3"); },
       [](DeviceEntry& e) { e.block15.CPUNr = 3; }},
      {"flag byte", [](wDlgBase& p) { P::SetSpin(p, R::ID_FLAG_BYTE, 200); },
       [](DeviceEntry& e) { e.block15.KMByte = 200; }},
      {"flag bit", [](wDlgBase& p) { P::ChooseText(p, R::ID_FLAG_BIT, "7"); },
       [](DeviceEntry& e) { e.block15.KMBit = 7; }},
  };
}

// These start from RkHandMade, so the spin shows 255 for a stored 300. Merely showing it must
// leave the 300, but a deliberate turn stores the new value, even when the number shown does not
// change.
std::vector<PanelEdit> RkHandMadeEdits() {
  using P = PanelTableTest;
  using R = wDlgRK512;
  return {
      {"the flag byte turned writes the spin's value",
       [](wDlgBase& p) { P::SetSpin(p, R::ID_FLAG_BYTE, 17); },
       [](DeviceEntry& e) { e.block15.KMByte = 17; }},
      // The stored 300 shows as 255; turning to 255 on purpose stores it.
      {"the flag byte turned to the value shown stores it",
       [](wDlgBase& p) { P::SetSpin(p, R::ID_FLAG_BYTE, 255); },
       [](DeviceEntry& e) { e.block15.KMByte = 255; }},
      {"high priority clicked off and on again stores 1",
       [](wDlgBase& p) {
         // The stored 7 shows as a tick. Clicking off first makes the second click a real change,
         // after which the panel writes a plain 1 and does not bring the 7 back.
         P::Tick(p, R::ID_HIGH_PRIO, false);
         P::Tick(p, R::ID_HIGH_PRIO, true);
       },
       [](DeviceEntry& e) { e.block15.HighPrio = 1; }},
  };
}

// The plain AT defaults come a second time after the AT rows with odd values, so something left
// behind in a panel used again has a chance to show. Rows with an empty list at the end have no
// edits and check the block as it is.
std::vector<PanelRow> TeleserviceRows() {
  return {
      {"AT defaults", kTsAt, &AtDefaults, {}, AtEdits()},
      {"AT values its lists lack", kTsAt, &AtHandMade, {}, AtHandMadeEdits()},
      {"AT port below the list, other codes offered", kTsAt, &AtOffered, {}, {}},
      {"AT defaults again", kTsAt, &AtDefaults, {}, {}},
      {"TAPI defaults", kTsTapi, &TapiDefaults, {}, TapiEdits()},
      {"TAPI modem this machine lacks", kTsTapi, &TapiElsewhere, {}, {}},
      {"TAPI modem spelt in another case", kTsTapi, &TapiOtherCase, {}, TapiOtherCaseEdits()},
      {"AS511 defaults", kAs511, &As511Defaults, {}, As511Edits()},
      {"AS511 port 300", kAs511, [](DeviceEntry& e) { As511Defaults(e); e.block14.PortNr = 300; },
       {}, {}},
      {"AS511 port -5, time-out 0", kAs511,
       [](DeviceEntry& e) {
         // The defaults have to come first, since they would overwrite the odd values if they were
         // filled in afterwards. The other rows and helpers that start from defaults keep the same
         // order.
         As511Defaults(e);
         e.block14.PortNr = -5;
         e.block14.lTimeOut = 0;
       },
       {}, {}},
      {"RK512 defaults", kRk512, &RkDefaults, {}, RkEdits()},
      {"RK512 values its lists lack", kRk512, &RkHandMade, {}, RkHandMadeEdits()},
      {"RK512 flag byte below the range, port 256", kRk512,
       [](DeviceEntry& e) {
         // Flag byte -3 lies below the spin's range, the counterpart to the 300 in RkHandMade.
         // Port 255 is COM256, a high port that still has a name, unlike 300.
         RkDefaults(e);
         e.block15.KMByte = -3;
         e.block15.PortNr = 255;
       },
       {}, {}},
  };
}

// A test calls StartWith once to get the running program, then brings devices up with ShowDevice
// or through the frame, and reads controls with Selected and Value. Edits in a panel reach the
// device's block when the panel is stored, which showing the next device does.
class TeleservicePanelsTest : public PanelTableTest {
 protected:
  // Panel constructors are registered by type through a free function and not held by the fixture,
  // so they would outlast it. Taking them out here keeps one test's registrations from reaching
  // the next.
  ~TeleservicePanelsTest() override {
    for (std::int32_t t : kPanelTypes) config::SetPanelConstructor(t, nullptr);
  }

  // The program with this machine's TAPI lines given by the test.
  void StartWith(const std::string& settings = "",
                 config::TapiModemNamesFn modems = &TwoModems) {
    // The program must be running before its tables can take the modem names. With empty settings
    // no teleservice panel exists at this point, so the names are in place before the TAPI panel
    // is first shown.
    StartFor(settings);
    app().Tables()->LoadModems(modems);
  }

  static config::DeviceTable& Devices() { return *app().Devices(); }

  // The device gets the type and `prepare`d block and is shown in its
  // panel; the device shown before is stored first, as a selection does.
  template <typename Prepare>
  static wDlgBase* ShowDevice(int device, std::int32_t type, Prepare prepare) {
    // The device shown so far is stored under its own type before anything else changes. If it is
    // the same device that is prepared next, a later store would write the old control values over
    // the prepared block.
    const std::int32_t selected = app().GetSelectedDevice();
    Frame()->StoreDevicePanel(selected, Devices().GetDeviceType(selected), true);
    // The type and block must be complete before the panel is shown, because showing loads the
    // controls from them. The function passed in works on the entry as it stands, so one that sets
    // a single field leaves the rest of the block alone.
    Devices().SetDeviceType(device, type);
    prepare(*Devices().GetDeviceEntry(device));
    Frame()->RefreshDeviceRows();
    // The selection is moved before the panel is shown, so the next call finds the right device to
    // store.
    app().SetSelectedDevice(device);
    Frame()->ShowDevicePanel(device, type, true);
    wDlgBase* panel = Frame()->ExistingPanelForType(type);
    // This check does not end the test, so the pointer returned may be null. Panels are kept one
    // for each type: a second device of the same type gets the same pointer back, which several
    // tests compare.
    EXPECT_TRUE(panel != nullptr && panel->IsShown());
    return panel;
  }

  // The type is changed through the combo in the device's row, the way a user does it, and not by
  // writing to the table as ShowDevice does. The asserts end this helper alone, and the calling
  // test goes on after a failure.
  static void ChooseType(int device, std::int32_t type) {
    wxComboBox* combo = Frame()->DeviceCombo(device);
    ASSERT_NE(combo, nullptr);
    const int item = combo->FindString(config::DeviceTypeText(type), true);
    // The search is case sensitive, and a type without an item in the combo is reported with its
    // number instead of choosing a wrong line.
    ASSERT_NE(item, wxNOT_FOUND) << type;
    wxtest::Choose(combo, item);
  }

  // An empty string stands for a combo with no item selected, which is how the tests recognise a
  // stored value that the list lacks.
  static wxString Selected(wxWindow* panel, int id) {
    auto* combo = Ctrl<wxComboBox>(*panel, id);
    return combo != nullptr ? combo->GetStringSelection() : wxString();
  }
  static wxString Value(wxWindow* panel, int id) {
    auto* field = Ctrl<wxTextCtrl>(*panel, id);
    return field != nullptr ? field->GetValue() : wxString();
  }
  // Keys typed one by one, through the field's filter and typing limit.
  static void Type(wxWindow* panel, int id, const std::string& text) {
    auto* field = Ctrl<wxTextCtrl>(*panel, id);
    if (field == nullptr) return;
    // The field is emptied first, so the limit applies to the typed keys alone and not to text
    // already there.
    field->Clear();
    for (char c : text) wxtest::TypeChar(field, c);
  }
};

TEST_F(TeleservicePanelsTest, RowsOfTheTable) {
  // The rows need the two lines from TwoModems: the TAPI edits pick "Line B", and one row counts
  // on "Line B" and "USR Modem" being the sole names.
  StartWith();
  RunRows(TeleserviceRows());
}

// ---- what the panels show ----

TEST_F(TeleservicePanelsTest, DefaultsShowTheirItemsAndValuesTheListsLackShowNone) {
  StartWith();
  // The pointer is kept so that the next device can be compared with it: both have to use the same
  // panel, or the check for left-over selections would prove nothing.
  wDlgBase* at = ShowDevice(1, kTsAt, &AtDefaults);
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_PORT), "COM1");
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_MAX_BAUD), T("com_baud_115200"));
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_DATA_BITS), "8");
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_PARITY), T("com_parity_none"));
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_STOP_BITS), "1");
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_HANDSHAKE), T("com_handshake_hardware"));
  EXPECT_EQ(Value(at, wDlgTsAT::ID_TIMEOUT), "30000");
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_CONN), T("conn_op"));
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_DIAL_TYPE), T("mdm_dialtype_standard"));
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_RING), T("mdm_answer_standard"));
  EXPECT_EQ(Selected(at, wDlgTsAT::ID_DIAL_TONE), T("mdm_wait_dialtone_standard"));
  EXPECT_EQ(Value(at, wDlgTsAT::ID_RETRIES), "2");
  EXPECT_EQ(Value(at, wDlgTsAT::ID_RETRY_DELAY), "10");
  EXPECT_EQ(Value(at, wDlgTsAT::ID_MIN_TIMEOUT), "120");

  // The same panel for a block whose values its lists lack: no item, not the
  // previous device's; the connection pages follow the codes the program knows.
  ASSERT_EQ(ShowDevice(2, kTsAt, &AtHandMade), at);
  // Device 1 left an item selected in each of these combos. An empty selection now shows that the
  // load clears a combo when the stored code has no item, and does not leave the old choice
  // standing.
  for (int id : std::initializer_list<int>{wDlgTsAT::ID_PORT, wDlgTsAT::ID_MAX_BAUD, wDlgTsAT::ID_DATA_BITS,
                 wDlgTsAT::ID_PARITY, wDlgTsAT::ID_STOP_BITS, wDlgTsAT::ID_HANDSHAKE,
                 wDlgTsAT::ID_CONN, wDlgTsAT::ID_DIAL_TYPE, wDlgTsAT::ID_RING,
                 wDlgTsAT::ID_DIAL_TONE})
    EXPECT_EQ(Selected(at, id), wxString()) << id;
  // The block holds connection type 3, but the settings do not switch project connections on. The
  // notebook therefore stays at its four own pages, where the same code brings a fifth one when
  // the setting is on.
  EXPECT_EQ(dynamic_cast<wDlgTsAT*>(at)->Notebook()->GetPageCount(), 4u);
  // A field without its end shows its 32 characters.
  EXPECT_EQ(Value(at, wDlgTsAT::ID_OWN_COUNTRY), wxString('4', 32));

  wDlgBase* rk = ShowDevice(3, kRk512, &RkDefaults);
  EXPECT_EQ(Selected(rk, wDlgRK512::ID_CPU), "15");
  ASSERT_EQ(ShowDevice(4, kRk512, &RkHandMade), rk);
  for (int id : std::initializer_list<int>{wDlgRK512::ID_PORT, wDlgRK512::ID_BAUD, wDlgRK512::ID_CPU, wDlgRK512::ID_FLAG_BIT})
    EXPECT_EQ(Selected(rk, id), wxString()) << id;
  auto* flagByte = Ctrl<wxSpinCtrl>(*rk, wDlgRK512::ID_FLAG_BYTE);
  // The stored 300 is shown at the top of the range, and the range itself is not widened for it.
  EXPECT_EQ(flagByte->GetValue(), 255);
  EXPECT_EQ(flagByte->GetMax(), 255);
  // The stored flag is 7, so a value other than 0 is enough for the tick.
  EXPECT_TRUE(Ctrl<wxCheckBox>(*rk, wDlgRK512::ID_HIGH_PRIO)->GetValue());
}

TEST_F(TeleservicePanelsTest, PasswordMaskedAndTypingLimitedWhileLongerStoredTextsStayWhole) {
  StartWith();
  wDlgBase* at = ShowDevice(1, kTsAt, &AtHandMade);
  auto* password = Ctrl<wxTextCtrl>(*at, wPageTS4::ID_PASSWORD);
  ASSERT_NE(password, nullptr);
  // The style flag is checked because the field's value can still be read in plain text by the
  // program. The user name beside it has to stay readable.
  EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(Ctrl<wxTextCtrl>(*at, wPageTS4::ID_USER)->HasFlag(wxTE_PASSWORD));
  // Stored longer than the limit: shown whole.
  EXPECT_EQ(Value(at, wPageTS4::ID_USER), "LongUserName12");
  // Loading must not cut the 14 characters to the typing limit of 8, or the next store could
  // shorten a password nobody touched.
  EXPECT_EQ(password->GetValue(), "Secret-Pass-99");

  // The next device's shorter texts bring the limit of 8 back.
  ShowDevice(2, kTsAt, &AtDefaults);
  // Eleven letters are typed and eight remain, so the further keys are dropped and do not replace
  // earlier ones. The password drops the last two of its ten digits in the same way.
  Type(at, wPageTS4::ID_USER, "abcdefghijk");
  EXPECT_EQ(Value(at, wPageTS4::ID_USER), "abcdefgh");
  Type(at, wPageTS4::ID_PASSWORD, "0123456789");
  EXPECT_EQ(password->GetValue(), "01234567");
  // Forty digits are cut to 31, the longest number that the tests type into a field of this kind.
  Type(at, wPageTS4::ID_CALLBACK_NUMBER, std::string(40, '7'));
  EXPECT_EQ(Value(at, wPageTS4::ID_CALLBACK_NUMBER), wxString('7', 31));
  // Storing is called directly here, without selecting another device, and the block must hold
  // what the masked field really contains.
  ASSERT_TRUE(at->StoreDevice(2));
  EXPECT_STREQ(Devices().GetDeviceEntry(2)->block9.Numbers.Password, "01234567");
}

TEST_F(TeleservicePanelsTest, ModemMatchedWithoutCaseAndAModemThisMachineLacksShowsNone) {
  StartWith();
  wDlgBase* tapi = ShowDevice(1, kTsTapi, &TapiOtherCase);
  // The pointer stays good for the whole test, because the later TAPI devices reuse this panel and
  // its controls.
  auto* modem = Ctrl<wxComboBox>(*tapi, wDlgTsTAPI::ID_MODEM);
  ASSERT_NE(modem, nullptr);
  EXPECT_TRUE(modem->IsEnabled());
  ASSERT_EQ(modem->GetCount(), 2u);
  EXPECT_EQ(Selected(tapi, wDlgTsTAPI::ID_MODEM), "USR Modem");
  ShowDevice(2, kTsTapi, &TapiElsewhere);
  // Device 1 had the first line selected. No selection now means the combo was cleared, so the
  // user is not shown a modem that this device does not use.
  EXPECT_EQ(modem->GetSelection(), wxNOT_FOUND);
  ShowDevice(3, kTsTapi, &TapiDefaults);
  EXPECT_EQ(modem->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(Value(tapi, wDlgTsTAPI::ID_TIMEOUT), "30000");
  EXPECT_EQ(Selected(tapi, wDlgTsTAPI::ID_CONN), T("conn_op"));
  EXPECT_EQ(Selected(tapi, wDlgTsTAPI::ID_RING), T("mdm_answer_standard"));
}

TEST_F(TeleservicePanelsTest, ModemNamesInTheCodePageShowAndMatchAsThemselves) {
  // The guard must be created before the program starts and live until the test ends, since names
  // are converted both when the list is loaded and when the choice is stored.
  configtest::NarrowAsWindows1252 narrow;
  StartWith("", &UmlautModems);
  wDlgBase* tapi =
      ShowDevice(1, kTsTapi, [](DeviceEntry& e) { Put(e.block10.ModemName, "mODEM \xD6"); });
  auto* modem = Ctrl<wxComboBox>(*tapi, wDlgTsTAPI::ID_MODEM);
  ASSERT_NE(modem, nullptr);
  ASSERT_EQ(modem->GetCount(), 2u);
  // The single byte C4 from the list arrives as the character Ä, written here in UTF-8 as C3 84,
  // and D6 as Ö, C3 96.
  EXPECT_EQ(modem->GetString(0), wxString::FromUTF8("Modem \xC3\x84"));
  EXPECT_EQ(modem->GetString(1), wxString::FromUTF8("Modem \xC3\x96"));
  // The stored name is "mODEM" with the byte D6. Its letters match either item without regard to
  // case, so the last character alone decides for the second.
  EXPECT_EQ(modem->GetSelection(), 1);  // without regard to case, not the first
  // Choosing the first item tests the way back: the character Ä must return to the one byte C4 in
  // the block, not to its two UTF-8 bytes.
  wxtest::Choose(modem, 0);
  ASSERT_TRUE(tapi->StoreDevice(1));
  EXPECT_STREQ(Devices().GetDeviceEntry(1)->block10.ModemName, "Modem \xC4");
}

TEST_F(TeleservicePanelsTest, WithoutModemsTheComboIsEmptyAndDisabledAndTheNameStays) {
  StartWith("", &NoModems);
  wDlgBase* tapi =
      ShowDevice(1, kTsTapi, [](DeviceEntry& e) { Put(e.block10.ModemName, "USR Modem"); });
  auto* modem = Ctrl<wxComboBox>(*tapi, wDlgTsTAPI::ID_MODEM);
  ASSERT_NE(modem, nullptr);
  EXPECT_EQ(modem->GetCount(), 0u);
  EXPECT_FALSE(modem->IsEnabled());
  EXPECT_EQ(modem->GetValue(), wxString());
  // An empty, disabled combo gives no choice to store. The name must survive, so that settings
  // made for another machine are not lost by opening them here.
  ASSERT_TRUE(tapi->StoreDevice(1));
  EXPECT_STREQ(Devices().GetDeviceEntry(1)->block10.ModemName, "USR Modem");
}

TEST_F(TeleservicePanelsTest, ConnectionTypeBringsItsListPageAndTheLoadFollowsTheStoredType) {
  // Both settings are needed, as otherwise the two connection types have no items to choose.
  StartWith("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  for (std::int32_t type : {kTsAt, kTsTapi}) {
    SCOPED_TRACE(type);
    auto* panel = dynamic_cast<wDlgTeleservice*>(
        ShowDevice(1, type, type == kTsAt ? &AtDefaults : &TapiDefaults));
    ASSERT_NE(panel, nullptr);
    // The fourth page, index 3, is the page with the target number. A connection page is added
    // behind it, so the positions of the four own pages never move.
    wxNotebook* notebook = panel->Notebook();
    ASSERT_EQ(notebook->GetPageCount(), 4u);
    EXPECT_EQ(notebook->GetPage(3), panel->TargetPage());
    ChooseText(*panel, wDlgTeleservice::ID_CONN, T("conn_proj"));
    ASSERT_EQ(notebook->GetPageCount(), 5u);
    EXPECT_EQ(notebook->GetPage(4), panel->ProjConnPage());
    ChooseText(*panel, wDlgTeleservice::ID_CONN, T("conn_route"));
    // Going from project connections to routing keeps the count at five: the old page is taken out
    // and the new one put in. Going back to the operator panel type leaves no fifth page.
    ASSERT_EQ(notebook->GetPageCount(), 5u);
    EXPECT_EQ(notebook->GetPage(4), panel->RoutingPage());
    ChooseText(*panel, wDlgTeleservice::ID_CONN, T("conn_op"));
    EXPECT_EQ(notebook->GetPageCount(), 4u);
    // A device of type 3 brings the project-connections page with its load.
    ShowDevice(2, type, [type](DeviceEntry& e) {
      (type == kTsAt ? e.block9.Head.ConnTyp : e.block10.Head.ConnTyp) = 3;
    });
    // The notebook had four pages just before this device was shown and nobody touched the combo,
    // so the fifth page can only come from the load.
    EXPECT_EQ(notebook->GetPageCount(), 5u);
    EXPECT_EQ(Selected(panel, wDlgTeleservice::ID_CONN), T("conn_proj"));
  }
}

// ---- the panels in the main window ----

struct Named {
  // A null name or key means that this part is not checked, for instance for labels without a name
  // of their own or edit fields without a fixed text.
  int id;
  const char* name;
  const char* key;
};

TEST_F(TeleservicePanelsTest, EachTypeShowsItsPanelWithItsNamedControlsInsideItsPages) {
  StartWith();
  // These ids are the same in both teleservice panels. Ids 1145 and 1146 are left out because they
  // differ in meaning: label and combo for the port in the AT panel, for the modem name in the
  // TAPI panel.
  const std::vector<Named> shared = {
      {1001, "notebook", nullptr},
      {1163, "m_ebTimeout", nullptr},
      {1159, nullptr, "timeout"},
      {1123, "groupBox", "stationsbezogen"},
      {1266, "groupBox", "verbindungsbezogen"},
      {1267, nullptr, "verbindungsart"},
      {1268, "m_cbConn", nullptr},
      {1189, "groupBox", "modemparameter"},
      {1204, nullptr, "klingelzeichen"},
      {1205, "m_cbRing", nullptr},
      {1206, "groupBox", "rufeinstellungen"},
      {1211, nullptr, "anzahl_wahlwiederholungen"},
      {1212, "m_ebRetries", nullptr},
      {1214, nullptr, "wahlwiederholung"},
      {1215, "m_ebRetryDelay", nullptr},
      {1270, nullptr, "min_timeout_anwahl"},
      {1271, "m_ebMinTimeoutDialup", nullptr},
      {1220, "groupBox", "eigene_rufnummer"},
      {1221, nullptr, "laendercode"},
      {1222, "m_ebCountryCode", nullptr},
      {1224, nullptr, "ortsvorwahl"},
      {1225, "m_ebAreaCode", nullptr},
      {1227, nullptr, "rufnummer"},
      {1228, "m_ebLocalNumber", nullptr},
      {1250, "groupBox", "amtholung"},
      {1251, nullptr, "amtholung_international"},
      {1252, nullptr, "amtholung_national"},
      {1253, nullptr, "amtholung_ort"},
      {1254, "m_ebLinecodeInternational", nullptr},
      {1255, "m_ebLinecodeNational", nullptr},
      {1256, "m_ebLinecodeLocal", nullptr},
      {1007, "panel", nullptr},
      {1095, "groupBox", "ziel_rufnummer"},
      {1096, nullptr, "laendercode"},
      {1099, "m_ebCountryCode", nullptr},
      {1097, nullptr, "ortsvorwahl"},
      {1100, "m_ebAreaCode", nullptr},
      {1098, nullptr, "rufnummer"},
      {1101, "m_ebLocalNumber", nullptr},
      {1104, "groupBox", "zugriffsschutz"},
      {1102, nullptr, "benutzername"},
      {1105, "m_ebUsername", nullptr},
      {1103, nullptr, "kennwort"},
      {1106, "m_ebPassword", nullptr},
      {1109, "m_ebCallbackNumber", nullptr},
      {1108, nullptr, "rueckrufnummer"},
      {1110, "m_ckUseCallbackNumber", "rueckrufnummer_verwenden"},
      {1144, "groupBox", "lokaler_anschluss"},
  };
  // The AT panel adds the serial port, the init strings, the dialling method and the dial tone to
  // the shared controls, while the TAPI panel adds just the modem choice.
  std::vector<Named> at = shared;
  at.insert(at.end(), {{1145, nullptr, "port"},
                       {1146, "m_cbPort", nullptr},
                       {1147, nullptr, "max_uebertragungsgeschw"},
                       {1164, "m_cbMaxBaud", nullptr},
                       {1167, nullptr, "datenbits"},
                       {1168, "m_cbDatabits", nullptr},
                       {1170, nullptr, "paritaet"},
                       {1171, "m_cbParity", nullptr},
                       {1173, nullptr, "stoppbits"},
                       {1174, "m_cbStoppbits", nullptr},
                       {1176, nullptr, "handshake"},
                       {1177, "m_cbHandshake", nullptr},
                       {1192, nullptr, "modem_initstring1"},
                       {1193, "m_ebModemInit1", nullptr},
                       {1195, nullptr, "modem_initstring2"},
                       {1196, "m_ebModemInit2", nullptr},
                       {1198, nullptr, "modem_initstring3"},
                       {1199, "m_ebModemInit3", nullptr},
                       {1202, nullptr, "modem_initstring4"},
                       {1201, "m_ebModemInit4", nullptr},
                       {1190, nullptr, "wahlverfahren"},
                       {1191, "m_cbDial", nullptr},
                       {1208, nullptr, "warten_freizeichen"},
                       {1209, "m_cbWaitDialtone", nullptr}});
  std::vector<Named> tapi = shared;
  tapi.insert(tapi.end(), {{1145, nullptr, "modem_name"}, {1146, "m_cbModem", nullptr}});
  // One entry describes a whole panel: how its block is filled, which controls it has and the keys
  // of its page titles in order. The number of titles is also the expected number of pages.
  struct Expect {
    std::int32_t type;
    void (*fill)(DeviceEntry&);
    std::vector<Named> ctrls;
    std::vector<const char*> pages;
  };
  const Expect expects[] = {
      {kTsAt, &AtDefaults, at, {"ts1_schnittstelle", "ts2_modem", "ts3_standort", "ts4_rufnummer"}},
      {kTsTapi, &TapiDefaults, tapi,
       {"ts1_schnittstelle", "ts2_modem", "ts3_standort", "ts4_rufnummer"}},
      {kAs511, &As511Defaults,
       {{1001, "notebook", nullptr}, {1002, "panel", nullptr},
        {1144, "groupBox", "lokaler_anschluss"}, {1145, nullptr, "port"},
        {1146, "m_cbPort", nullptr}, {1123, "groupBox", "stationsbezogen"},
        {1159, nullptr, "timeout"}, {1163, "m_ebTimeout", nullptr}},
       {"s5-as511"}},
      {kRk512, &RkDefaults,
       {{1001, "notebook", nullptr}, {1002, "panel", nullptr},
        {1013, "groupBox", "lokaler_anschluss"}, {1014, nullptr, "port"},
        {1015, "m_cbPort", nullptr}, {1016, nullptr, "uebertragungsgeschw"},
        {1017, "m_cbBaud", nullptr}, {1038, "groupBox", "stationsbezogen"},
        {1022, nullptr, "timeout"}, {1023, "m_ebTimeout", nullptr},
        {1021, "groupBox", "protokoll"}, {1024, "m_ckHighPriority", "hohe_prioritaet"},
        {1025, "m_ckChecksum", "pruefsumme_verwenden"}, {1029, "groupBox", "verbindungsbezogen"},
        {1030, nullptr, "cpu_nummer"}, {1031, "m_cbCpu", nullptr},
        {1033, nullptr, "koppelmerkerbyte"}, {1034, "wxSpinCtrl", nullptr},
        {1035, nullptr, "koppelmerkerbit"}, {1036, "m_cbKMBit", nullptr}},
       {"rk512"}},
  };
  // Each panel type gets a device of its own, numbers 1 to 4, so no device changes its type during
  // the loop.
  int device = 1;
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.type);
    wDlgBase* panel = ShowDevice(device++, e.type, e.fill);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_EQ(panel->GetPosition(), wxPoint(0, 0));
    for (const Named& n : e.ctrls) {
      SCOPED_TRACE(n.id);
      wxWindow* w = panel->FindWindow(n.id);
      ASSERT_NE(w, nullptr);
      if (n.name != nullptr) {
        EXPECT_EQ(w->GetName(), n.name);
      }
      if (n.key != nullptr) {
        EXPECT_EQ(w->GetLabel(), T(n.key));
        // The comparison above would also succeed if a missing text came back as its bare key on
        // both sides. This one catches that case.
        EXPECT_NE(w->GetLabel(), n.key);  // the catalogue has a text of its own
      }
    }
    auto* notebook = Ctrl<wxNotebook>(*panel, 1001);
    ASSERT_EQ(notebook->GetPageCount(), e.pages.size());
    for (std::size_t i = 0; i < e.pages.size(); ++i)
      EXPECT_EQ(notebook->GetPageText(i), T(e.pages[i]));
    // At the host's size every control of an own page lies inside the page.
    wxtest::ProcessEvents();
    for (std::size_t i = 0; i < e.pages.size(); ++i) {
      wxWindow* page = notebook->GetPage(i);
      const wxSize room = page->GetClientSize();
      // The children are copied into a vector, which grows during the loop: when the inner panel
      // of the target page is met, its own children are added at the end and checked later. The
      // loop counts by index because the insertion may move the elements and would make iterators
      // invalid.
      std::vector<wxWindow*> ctrls(page->GetChildren().begin(), page->GetChildren().end());
      for (std::size_t k = 0; k < ctrls.size(); ++k) {
        if (ctrls[k]->GetId() == wPageTS4::ID_INNER)
          ctrls.insert(ctrls.end(), ctrls[k]->GetChildren().begin(), ctrls[k]->GetChildren().end());
        const wxRect r = ctrls[k]->GetRect();
        EXPECT_LE(r.GetBottom(), room.y) << e.pages[i] << " " << ctrls[k]->GetId();
        EXPECT_LE(r.GetRight(), room.x) << e.pages[i] << " " << ctrls[k]->GetId();
      }
    }
    // The notebook fills the panel; each own page reaches 2 pixels above its end.
    panel->SetSize(400, 300);
    EXPECT_EQ(notebook->GetSize(), wxSize(400, 300));
    for (std::size_t i = 0; i < e.pages.size(); ++i) {
      wxWindow* page = notebook->GetPage(i);
      // With 300 pixels of height, a page that begins at 30 must be 300 - 30 - 2 = 268 high and so
      // end at 298. Taking the page's real position keeps the check independent of the height of
      // the tabs.
      EXPECT_EQ(page->GetSize().y, 300 - page->GetPosition().y - 2) << i;
    }
  }
}

TEST_F(TeleservicePanelsTest, SecondDeviceReusesThePanelAndShowsItsOwnValues) {
  StartWith();
  wDlgBase* rk = ShowDevice(1, kRk512, [](DeviceEntry& e) {
    RkDefaults(e);
    e.block15.lTimeOut = 1111;
  });
  EXPECT_EQ(Value(rk, wDlgRK512::ID_TIMEOUT), "1111");
  // The new text is not stored by hand. Showing device 2 has to do it, and the block of device 1
  // must hold 2222 afterwards, not the 3333 loaded into the same field.
  TypeText(*rk, wDlgRK512::ID_TIMEOUT, "2222");
  ASSERT_EQ(ShowDevice(2, kRk512, [](DeviceEntry& e) { e.block15.lTimeOut = 3333; }), rk);
  EXPECT_EQ(Value(rk, wDlgRK512::ID_TIMEOUT), "3333");
  EXPECT_EQ(Devices().GetDeviceEntry(1)->block15.lTimeOut, 2222);

  wDlgBase* at = ShowDevice(3, kTsAt, [](DeviceEntry& e) { Put(e.block9.Numbers.User, "one"); });
  ASSERT_EQ(ShowDevice(4, kTsAt, [](DeviceEntry& e) { Put(e.block9.Numbers.User, "two"); }), at);
  EXPECT_EQ(Value(at, wPageTS4::ID_USER), "two");
  // Port 6 selects an item first, so the missing selection for port 300 on the next device shows
  // that the old one was cleared.
  wDlgBase* s5 = ShowDevice(5, kAs511, [](DeviceEntry& e) { e.block14.PortNr = 6; });
  ASSERT_EQ(ShowDevice(6, kAs511, [](DeviceEntry& e) { e.block14.PortNr = 300; }), s5);
  EXPECT_EQ(Ctrl<wxComboBox>(*s5, wDlgS5As511::ID_PORT)->GetSelection(), wxNOT_FOUND);
  // Six devices were shown with three types, each type creating its panel once. The expected count
  // includes one further panel besides these three; without reuse it would be higher.
  EXPECT_EQ(Frame()->CreatedPanelCount(), 4);
}

// Retries and retry delay kept their value on a text that is no number or
// does not fit, the time-outs stored 2147483647 or 0: each is refused,
// naming its field and range, and the block keeps its value.
TEST_F(TeleservicePanelsTest, NumbersThatDoNotFitAreRefusedNamingTheField) {
  StartWith();
  ShowDevice(1, kTsAt, &AtDefaults);
  ShowDevice(2, kRk512, &RkDefaults);
  // The texts cover letters, digits followed by a letter, and numbers too large for 32 bits.
  // 4294967296 is 2 to the power of 32 and would turn into 0 if its upper bits were simply
  // dropped, so it must be refused and not stored as a valid-looking value.
  const struct {
    std::int32_t type;
    int field;
    const char* text;
  } cases[] = {
      {kTsAt, wDlgTsAT::ID_RETRIES, "abc"},
      {kTsAt, wDlgTsAT::ID_RETRIES, "4294967296"},
      {kTsAt, wDlgTsAT::ID_RETRY_DELAY, "12x"},
      {kTsAt, wDlgTsAT::ID_TIMEOUT, "4294967296"},
      {kTsAt, wDlgTsAT::ID_MIN_TIMEOUT, "letters"},
      {kRk512, wDlgRK512::ID_TIMEOUT, "99999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int device = c.type == kTsAt ? 1 : 2;
    wDlgBase* panel = Select(device);
    ASSERT_NE(panel, nullptr);
    // The copy is taken after the device is selected and before the bad text is entered. Comparing
    // the entry byte by byte later also catches a partial store, where other fields were written
    // before the bad one was refused.
    const auto before = std::make_unique<DeviceEntry>(EntryOf(device));
    auto* field = Ctrl<wxTextCtrl>(*panel, c.field);
    ASSERT_NE(field, nullptr);
    const wxString shown = field->GetValue();
    // The text is set in one go, not key by key as in Type, so it reaches the field even where
    // single keys would be filtered.
    field->SetValue(c.text);
    // The script that records message boxes has to exist before the selection changes, because
    // that change makes the panel store its device and brings up the refusal.
    wxtest::ModalScript boxes;
    Select(3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The expected message takes the field's name from the control just before it, so in these
    // panels each label must be created directly ahead of its field.
    EXPECT_EQ(boxes.boxes[0].message,
              config::OutOfRangeText(config::FieldLabelText(field->GetPrevSibling()),
                                     "0", "2147483647"));
    EXPECT_EQ(std::memcmp(before.get(), &EntryOf(device), sizeof(DeviceEntry)), 0);
    // A refused store also stops the change of device: the user stays on the field that has to be
    // corrected.
    EXPECT_EQ(app().GetSelectedDevice(), device);
    // With the old text back, the same selection succeeds and no second box appears. That also
    // leaves device 3 selected, so the next case begins with a real change of device.
    field->SetValue(shown);
    Select(3);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(app().GetSelectedDevice(), 3);
  }
}

TEST_F(TeleservicePanelsTest, TypeChangeAndBackKeepsEachBlock) {
  StartWith();
  // Device 0 is set up directly instead of through ShowDevice, and from then on its type is
  // changed through the combo in its row, so the storing under test is the one the frame does
  // itself.
  app().Devices()->SetDeviceType(0, kTsAt);
  Frame()->RefreshDeviceRows();
  Frame()->ShowDevicePanel(0, kTsAt, true);
  wDlgBase* at = Frame()->ExistingPanelForType(kTsAt);
  ASSERT_NE(at, nullptr);
  TypeText(*at, wDlgTsAT::ID_TIMEOUT, "4711");
  TypeText(*at, wPageTS4::ID_USER, "user");
  ChooseType(0, kRk512);
  wDlgBase* rk = Frame()->ExistingPanelForType(kRk512);
  ASSERT_NE(rk, nullptr);
  EXPECT_TRUE(rk->IsShown());
  EXPECT_FALSE(at->IsShown());
  // The time-out was typed but not stored. It must be in the AT block as soon as the type has
  // changed, written under the old type before the new panel appears.
  EXPECT_EQ(Entry().block9.Head.lTimeOut, 4711);
  TypeText(*rk, wDlgRK512::ID_TIMEOUT, "17");
  // The detour through two more types makes sure that neither of them disturbs the AT or RK512
  // block, and that the hidden AT panel is used again and loaded afresh.
  ChooseType(0, kAs511);
  ChooseType(0, kTsTapi);
  ChooseType(0, kTsAt);
  EXPECT_TRUE(at->IsShown());
  EXPECT_EQ(Value(at, wDlgTsAT::ID_TIMEOUT), "4711");
  EXPECT_EQ(Value(at, wPageTS4::ID_USER), "user");
  ChooseType(0, kRk512);
  EXPECT_EQ(Value(rk, wDlgRK512::ID_TIMEOUT), "17");
  EXPECT_STREQ(Entry().block9.Numbers.User, "user");
  EXPECT_EQ(Entry().block15.lTimeOut, 17);
}

TEST_F(TeleservicePanelsTest, CreateAllPagesOffAndOn) {
  StartWith();
  // Without the setting, starting the program creates none of these panels. Showing one creates
  // that one and leaves the RK512 panel uncreated.
  for (std::int32_t t : kPanelTypes) EXPECT_EQ(Frame()->ExistingPanelForType(t), nullptr) << t;
  Frame()->ShowDevicePanel(0, kAs511, true);
  EXPECT_NE(Frame()->ExistingPanelForType(kAs511), nullptr);
  EXPECT_EQ(Frame()->ExistingPanelForType(kRk512), nullptr);
  // A top-level window is not deleted at once by Destroy but when events are next processed. The
  // events have to run before the program's data is released, and both before the second start.
  Frame()->Destroy();
  wxtest::ProcessEvents();
  app().ReleaseAll();

  StartWith("<CreateAllPages>1</CreateAllPages>");
  for (std::int32_t t : kPanelTypes) {
    wDlgBase* panel = Frame()->ExistingPanelForType(t);
    ASSERT_NE(panel, nullptr) << t;
    // Panels made in advance must stay hidden and sit in the corner of the host until a device of
    // their type is shown.
    EXPECT_FALSE(panel->IsShown()) << t;
    EXPECT_EQ(panel->GetPosition(), wxPoint(0, 0)) << t;
  }
}

TEST_F(TeleservicePanelsTest, BadDeviceIndexLeavesControlsAndBlocksAndReportsFalse) {
  StartWith();
  for (std::int32_t t : kPanelTypes) {
    SCOPED_TRACE(t);
    wDlgBase* panel = ShowDevice(1, t, [](DeviceEntry&) {});
    // The field is looked up by name because its id differs between the panels, 1023 in RK512 and
    // 1163 in the others, while the name is the same in all four.
    auto* timeout = dynamic_cast<wxTextCtrl*>(panel->FindWindow("m_ebTimeout"));
    ASSERT_NE(timeout, nullptr);
    const wxString shown = timeout->GetValue();
    EXPECT_FALSE(panel->LoadDevice(-1));
    // Device numbers run from 0 to the count less one, so the count itself is the first number
    // past the end. Together with -1 this tests both edges of the range.
    EXPECT_FALSE(panel->LoadDevice(Devices().GetDeviceCount()));
    EXPECT_FALSE(panel->StoreDevice(-1));
    // The value taken before the bad calls must still be there, so the index has to be checked
    // before a control is filled.
    EXPECT_EQ(timeout->GetValue(), shown);
  }
}

}  // namespace
