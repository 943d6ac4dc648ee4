// One table over the text fields of every window the program builds: the
// device panels (with their notebook pages: the OPC server page, the
// remote-maintenance group, the teleservice target page), the connection
// entry dialogs in each of their modes, the OPC dialogs, the bus parameter
// dialog, the parameter directory dialog, the adapter dialogs that open
// without an adapter and the main window's pages. (The adapter parameter
// and search dialogs read an adapter first: their fields' refusals are
// tested against simulated adapters in their own tests.) The tests show each window in the real program and walk its
// windows: every text field the user can type into must have a row here, so
// a field added later without its check fails. A row of a number, an
// address or a path field says what the field holds; the test types a value
// beyond it, letters and an empty text, stores (OK), and expects the refusal
// that names the field (and the range), or, where the field takes the text,
// no refusal.
#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/adapters/wdlg_new_password.h"
#include "config/adapters/wdlg_zv_adr.h"
#include "config/adapters/wdlg_zv_pro_password.h"
#include "config/dialogs/entry_openers.h"
#include "config/dialogs/wdlg_opc_base.h"
#include "config/dialogs/wdlg_opc_conn.h"
#include "config/dialogs/wdlg_opc_scan.h"
#include "config/dialogs/wdlg_para_path.h"
#include "config/frame/field_refusal.h"
#include "config/frame/panel_table.h"
#include "config/frame/wdlg_base.h"
#include "config/frame/wdlg_buspara.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wx_texts.h"
#include "config/model/format_check.h"
#include "config/model/opc_data.h"
#include "config/model/opc_records.h"
#include "config/model/text_parsers.h"
#include "config/panels/install_panels.h"
#include "params/para_types.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using config::NumberRange;
using config::NumberReading;

enum class Holds {
  Text,           // free text (names, numbers to dial, passwords): not read as a number
  Number,         // a decimal number of the range
  HexNumber,      // a hexadecimal number of the range
  Address,        // empty or a dotted IPv4 address
  AddressOrHost,  // empty, a dotted IPv4 address or a host name
  Length,         // a text (an address or a path kept as text) of at most maxChars
  HexTsap,        // a TSAP in hex digits and blanks, at most 16 bytes
  Subnet,         // a subnet ID "XXXX-XXXX"
  RouteTarget,    // a station number, an IPv4 or a MAC address
  AdapterAddress, // a dotted IPv4 address an adapter can take (not empty)
};

// The range of a device number: the devices the program has.
constexpr std::int64_t kLastDevice = -2;

struct FieldRow {
  Holds holds;
  NumberRange range{0, 0};
  // A text that is read as 0 or as "none" (the leading reading, an entry
  // dialog's reset value, or a field whose empty text means "none").
  bool emptyFits = false;
  std::size_t maxChars = 0;
};

constexpr NumberRange kNonNegative = config::kNonNegativeInt32Range;
constexpr NumberRange kWord = config::kWordRange;
constexpr NumberRange kByte = config::kByteRange;
constexpr NumberRange kInt32 = config::kInt32Range;
// What an entry dialog's address and name texts hold.
constexpr std::size_t kEntryAddressChars = 63;
constexpr std::size_t kS5AddressChars = 63;
constexpr std::size_t kTsapChars = config::kTsapMaxBytes;

FieldRow Number(NumberRange range, bool emptyFits) { return {Holds::Number, range, emptyFits}; }
// An entry dialog's number: an empty field stores the entry's reset value.
FieldRow EntryNumber(NumberRange range) { return {Holds::Number, range, true}; }
FieldRow Length(std::size_t chars) { return {Holds::Length, {}, true, chars}; }
const FieldRow kText{Holds::Text};

// Keyed by "<window>/<field's window name>". A window "<family>-<mode>"
// (an entry dialog in one of its modes) falls back to "<family>/<name>".
const std::map<std::string, FieldRow>& FieldTable() {
  static const std::map<std::string, FieldRow> table = {
      // ---- the device panels ("panel"), the OPC server page of every
      // panel in OPC mode ("opc-server") ----
      // Time-outs, read trimmed: an empty text is 0.
      {"panel/m_ebTimeout", Number(kNonNegative, true)},
      {"panel/m_ebMinTimeoutDialup", Number(kNonNegative, true)},
      {"opc-server/m_ebTimeout", Number(kNonNegative, false)},
      {"panel/m_ebRetries", Number(kNonNegative, false)},
      {"panel/m_ebRetryDelay", Number(kNonNegative, false)},
      // Empty is port 0: remote maintenance on the default port.
      {"panel/m_ebTsInetPort", Number(kWord, true)},
      {"panel/m_ebIPAddressLocal", {Holds::Address}},
      {"panel/m_ebIPAddress", {Holds::AddressOrHost}},
      {"panel/m_ebZVName", kText},
      {"panel/m_ebAreaCode", kText},
      {"panel/m_ebCallbackNumber", kText},
      {"panel/m_ebCountryCode", kText},
      {"panel/m_ebLocalNumber", kText},
      {"panel/m_ebLinecodeInternational", kText},
      {"panel/m_ebLinecodeLocal", kText},
      {"panel/m_ebLinecodeNational", kText},
      {"panel/m_ebModemInit1", kText},
      {"panel/m_ebModemInit2", kText},
      {"panel/m_ebModemInit3", kText},
      {"panel/m_ebModemInit4", kText},
      {"panel/m_ebPassword", kText},
      {"panel/m_ebUsername", kText},

      // ---- the connection entry dialogs ----
      // Projected connection: the PLC number, read trimmed; in
      // its IP and MAC modes the address as text, the port and own address.
      {"s7proj/m_ebAddress", {Holds::Number, kInt32, true}},
      {"s7proj-ip/m_ebAddress", Length(kEntryAddressChars)},
      {"s7proj/m_ebPortNr", EntryNumber(kWord)},
      {"s7proj/m_ebIPAddressLocal", {Holds::Address}},
      {"s7proj/m_ebLocRes", {Holds::HexNumber, kByte, true}},
      {"s7proj/m_ebRemRes", {Holds::HexNumber, kByte, true}},
      {"s7proj/m_ebLocRack", EntryNumber(kByte)},
      {"s7proj/m_ebLocSlot", EntryNumber(kByte)},
      {"s7proj/m_ebRemRack", EntryNumber(kByte)},
      {"s7proj/m_ebRemSlot", EntryNumber(kByte)},
      // The industrial-Ethernet list's entry: its address is text.
      {"s7connie/m_ebAddress", Length(kEntryAddressChars)},
      {"s7connie/m_ebLocRes", {Holds::HexNumber, kByte, true}},
      {"s7connie/m_ebRemRes", {Holds::HexNumber, kByte, true}},
      {"s7connie/m_ebLocRack", EntryNumber(kByte)},
      {"s7connie/m_ebLocSlot", EntryNumber(kByte)},
      {"s7connie/m_ebRemRack", EntryNumber(kByte)},
      {"s7connie/m_ebRemSlot", EntryNumber(kByte)},
      // Routing entry.
      {"route/m_ebBusAddress", {Holds::Number, kInt32, true}},
      {"route-ip/m_ebBusAddress", Length(kEntryAddressChars)},
      {"route/m_ebPortNr", EntryNumber(kWord)},
      {"route/m_ebIPAddressLocal", {Holds::Address}},
      {"route/m_ebSubnet", {Holds::Subnet}},
      {"route/m_ebDestAddress", {Holds::RouteTarget}},
      {"route/m_ebRack", EntryNumber(kByte)},
      {"route/m_ebSlot", EntryNumber(kByte)},
      // S7 TCP/IP connection; the PC-CP lists' PLCs (number read
      // trimmed, no port nor own address).
      {"s7tcpip/m_ebAGNr", EntryNumber(kWord)},
      {"s7tcpip/m_ebIPAddressRemote", Length(kEntryAddressChars)},
      {"s7tcpip/m_ebRackNr", EntryNumber(kByte)},
      {"s7tcpip/m_ebSlotNr", EntryNumber(kByte)},
      {"s7tcpip/m_ebPortNr", EntryNumber(kWord)},
      {"s7tcpip/m_ebIPAddressLocal", {Holds::Address}},
      {"s7tcpip-pccp/m_ebAGNr", {Holds::Number, kInt32, true}},
      {"s7tcpip-iso/m_ebAGNr", {Holds::Number, kInt32, true}},
      // S7 TCP/IP TIA connection.
      {"tia/m_ebAGNr", EntryNumber(kWord)},
      {"tia/m_ebIPAddressRemote", Length(kEntryAddressChars)},
      {"tia/m_ebPortNr", EntryNumber(kWord)},
      {"tia/m_ebIPAddressLocal", {Holds::Address}},
      // Redundant connection: numbers of either path, times never negative.
      {"redconn/m_ebDevNr1", EntryNumber(kInt32)},
      {"redconn/m_ebPlcNr1", EntryNumber(kInt32)},
      {"redconn/m_ebRackNr1", EntryNumber(kInt32)},
      {"redconn/m_ebSlotNr1", EntryNumber(kInt32)},
      {"redconn/m_ebKeepAlive1", EntryNumber(kNonNegative)},
      {"redconn/m_ebRetryConnect1", EntryNumber(kNonNegative)},
      {"redconn/m_ebDevNr2", EntryNumber(kInt32)},
      {"redconn/m_ebPlcNr2", EntryNumber(kInt32)},
      {"redconn/m_ebRackNr2", EntryNumber(kInt32)},
      {"redconn/m_ebSlotNr2", EntryNumber(kInt32)},
      {"redconn/m_ebKeepAlive2", EntryNumber(kNonNegative)},
      {"redconn/m_ebRetryConnect2", EntryNumber(kNonNegative)},
      // RFC 1006 connection.
      {"rfc1006/m_ebIPAddressRemote", Length(kEntryAddressChars)},
      {"rfc1006/m_ebPort", EntryNumber(kWord)},
      {"rfc1006/m_ebIPAddressLocal", {Holds::Address}},
      {"rfc1006/m_ebLocSendAsc", Length(kTsapChars)},
      {"rfc1006/m_ebLocSendHex", {Holds::HexTsap}},
      {"rfc1006/m_ebRemSendAsc", Length(kTsapChars)},
      {"rfc1006/m_ebRemSendHex", {Holds::HexTsap}},
      // S5 TCP/IP connection: its time-out, read trimmed.
      {"s5tcpip/m_ebIPAddress", Length(kS5AddressChars)},
      {"s5tcpip/m_ebTimeout", {Holds::Number, kNonNegative, true}},
      {"s5tcpip/m_ebLocSendAsc", Length(kTsapChars)},
      {"s5tcpip/m_ebLocSendHex", {Holds::HexTsap}},
      {"s5tcpip/m_ebRemSendAsc", Length(kTsapChars)},
      {"s5tcpip/m_ebRemSendHex", {Holds::HexTsap}},
      {"s5tcpip/m_ebLocRecvAsc", Length(kTsapChars)},
      {"s5tcpip/m_ebLocRecvHex", {Holds::HexTsap}},
      {"s5tcpip/m_ebRemRecvAsc", Length(kTsapChars)},
      {"s5tcpip/m_ebRemRecvHex", {Holds::HexTsap}},
      {"s5tcpip/m_ebPortSend", EntryNumber(kWord)},
      {"s5tcpip/m_ebPortRecv", EntryNumber(kWord)},

      // ---- the OPC dialogs ----
      // Connection: device and PLC must be given; rack and slot may stay
      // empty (not set); a cache age of -1 is "none".
      {"opcconn/m_ebDev", Number({0, kLastDevice}, false)},
      {"opcconn/m_ebPlc", Number({0, config::kOpcPlcsPerDevice - 1}, false)},
      {"opcconn/m_ebRack", Number(kNonNegative, true)},
      {"opcconn/m_ebSlot", Number(kNonNegative, true)},
      {"opcconn/m_ebSyncTime", Number(kNonNegative, false)},
      {"opcconn/m_ebMaxAge", Number({-1, 2147483647LL}, false)},
      {"opcconn/m_ebMaxGap", Number(kNonNegative, false)},
      {"opcconn/m_ebName", kText},
      // The scan's device: empty scans nothing.
      {"opcscan/m_ebDevNr", Number({0, kLastDevice}, true)},
      {"opcopt/m_ebNamespaceDelimiter", kText},
      {"opcopt/m_ebDotReplacement", kText},
      {"opcweb/m_ebOperatorPasswort", kText},
      {"opcweb/m_ebAdminPasswort", kText},
      {"opcweb/m_ebHttpPort", Number(config::kPortRange, false)},
      {"opctunnel/m_ebTunnelUser", kText},
      {"opctunnel/m_ebTunnelPasswort", kText},
      {"opctunnel/m_ebTunnelIpPort", Number(config::kPortRange, false)},

      // ---- the adapter dialogs that need no adapter to open: the classic
      // adapter's new address, the PRO adapter's password prompts ----
      {"classicaddress/m_ebNewIpAddress", {Holds::AdapterAddress}},
      {"propassword/m_ebPassword", kText},
      {"newpassword/m_ebPwdOld", kText},
      {"newpassword/m_ebPwdNew", kText},
      {"newpassword/m_ebPwdNew2", kText},

      // ---- the bus parameter dialog: each member's width ----
      {"buspara/m_ebTslot", Number(kWord, false)},
      {"buspara/m_ebMaxTsdr", Number(kWord, false)},
      {"buspara/m_ebMinTsdr", Number(kWord, false)},
      {"buspara/m_ebTset", Number(kByte, false)},
      {"buspara/m_ebTqui", Number(kByte, false)},
      {"buspara/m_ebGapFaktor", Number(kByte, false)},
      {"buspara/m_ebRetryLimit", Number(kByte, false)},
      {"buspara/m_ebTtr", Number(config::kUInt32Range, false)},

      // ---- the main window's pages ----
      {"opc-options/m_ebTraceFileName1", Length(config::kOpcMaxTextChars)},
      {"opc-options/m_ebMaxSize", Number(config::kUInt32Range, false)},
      {"opc-options/m_ebMaxFiles", Number({0, 50}, false)},
      // The station a device test is limited to; empty tests every one.
      {"test/m_ebPlcNr", Number({0, 126}, true)},
  };
  return table;
}

// The entry of the window's field in a table: its own, then its family's.
template <typename Table>
const typename Table::value_type* EntryOf(const Table& table, const std::string& window,
                                          const std::string& name) {
  auto row = table.find(window + "/" + name);
  if (row == table.end()) {
    const std::string family = window.substr(0, window.find('-'));
    if (family != window) row = table.find(family + "/" + name);
  }
  return row == table.end() ? nullptr : &*row;
}

const std::pair<const std::string, FieldRow>* RowOf(const std::string& window,
                                                    const std::string& name) {
  return EntryOf(FieldTable(), window, name);
}

struct Typed {
  std::string text;
  bool refused;
  // What the field shows when the window is shown again after the store.
  std::optional<std::string> shown = std::nullopt;
  // The refusal of this kind instead of the row's own.
  std::optional<Holds> refusedAs = std::nullopt;
};

std::string Dec(std::int64_t v) { return std::to_string(v); }
std::string Hex(std::int64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
  return text;
}

std::vector<Typed> CasesOf(const FieldRow& row) {
  switch (row.holds) {
    case Holds::Number: {
      std::vector<Typed> cases = {
          {Dec(row.range.max + 1), true}, {"abc", true}, {"", !row.emptyFits}};
      if (row.range.min > config::kInt32Range.min) cases.push_back({Dec(row.range.min - 1), true});
      return cases;
    }
    case Holds::HexNumber:
      return {{Hex(row.range.max + 1), true}, {"xyz", true}, {"", !row.emptyFits}};
    case Holds::Address:
      return {{"10.0.0.300", true}, {"abc", true}, {"", false}};
    case Holds::AddressOrHost:
      return {{"10.0.0.300", true}, {"a b", true}, {"", false}};
    case Holds::Length:
      return {{std::string(row.maxChars + 1, 'a'), true}, {"abc", false}, {"", false}};
    case Holds::HexTsap:
      return {{std::string(2 * (config::kTsapMaxBytes + 1), '4'), true}, {"zz", true}, {"", false}};
    case Holds::Subnet:
      // Letters that are no hex digits: "abc" is the project ID ABC.
      return {{"12345-0003", true}, {"xyz", true}, {"", false}};
    case Holds::RouteTarget:
      return {{"127", true}, {"xyz", true}, {"", false}};
    case Holds::AdapterAddress:
      return {{"10.0.0.300", true}, {"abc", true}, {"", true}};
    case Holds::Text:
      break;
  }
  return {};
}

// The refusals a row's field may show, for the label given; an address
// field's says what is wrong with the text typed.
wxString Refusal(const FieldRow& row, const wxString& label, const std::string& typed = "") {
  switch (row.holds) {
    case Holds::Number:
      return config::OutOfRangeText(label, Dec(row.range.min), Dec(row.range.max));
    case Holds::HexNumber:
      return config::OutOfRangeText(label, Hex(row.range.min), Hex(row.range.max));
    case Holds::Address:
      return config::TrFormat("ip_adresse_ungueltig", label);
    case Holds::AddressOrHost: {
      std::string stored;
      const base::AddressFault fault = base::CheckHostAddress(typed, stored);
      return config::HostAddressText(label, fault == base::AddressFault::kNone ? base::AddressFault::kNotAnAddress
                                                                               : fault);
    }
    case Holds::Length:
      return config::TooLongText(label, row.maxChars);
    case Holds::HexTsap:
      return label;  // checked below: the TSAP's messages
    case Holds::Subnet:
      return config::Tr("subnetz_id_zu_lang");
    case Holds::RouteTarget:
      return config::TrFormat("ziel_adresse_ungueltig", label);
    case Holds::AdapterAddress:
      return config::HostAddressText(label, base::AddressFault::kNotAnIpAddress);
    case Holds::Text:
      break;
  }
  return wxString();
}

// ---- how number and address texts are read ----
// A number field takes a whole number only: a text that is more than one (a
// pasted address, a fraction, a unit) is refused, never stored as the number
// at its start. The fields read trimmed take blanks around the number and
// read blanks only as 0 (as they read an empty text).
const std::set<std::string>& TrimmedNumberFields() {
  static const std::set<std::string> keys = {
      "panel/m_ebTimeout",     "panel/m_ebMinTimeoutDialup", "s7proj/m_ebAddress",
      "route/m_ebBusAddress",  "s7tcpip-pccp/m_ebAGNr",      "s7tcpip-iso/m_ebAGNr",
      "s5tcpip/m_ebTimeout",
  };
  return keys;
}

// Every field of a text or an address (a Length or AddressOrHost row) says
// whether the communication library resolves its text: it is then stored
// without blanks around it and a dotted address without leading zeros (the
// library reads "010" as octal 8), and digits and dots that are no address
// are refused.
enum class Resolved { Host, AsTyped };
const std::map<std::string, Resolved>& AddressFields() {
  static const std::map<std::string, Resolved> table = {
      {"panel/m_ebIPAddress", Resolved::Host},
      {"s7proj-ip/m_ebAddress", Resolved::Host},
      {"s7connie/m_ebAddress", Resolved::Host},
      {"route-ip/m_ebBusAddress", Resolved::Host},
      {"s7tcpip/m_ebIPAddressRemote", Resolved::Host},
      {"tia/m_ebIPAddressRemote", Resolved::Host},
      {"rfc1006/m_ebIPAddressRemote", Resolved::Host},
      {"s5tcpip/m_ebIPAddress", Resolved::Host},
      // The PG/PC interface's ISO list names a MAC address.
      {"s7tcpip-iso/m_ebIPAddressRemote", Resolved::AsTyped},
      // TSAPs as characters, a trace file.
      {"rfc1006/m_ebLocSendAsc", Resolved::AsTyped},
      {"rfc1006/m_ebRemSendAsc", Resolved::AsTyped},
      {"s5tcpip/m_ebLocSendAsc", Resolved::AsTyped},
      {"s5tcpip/m_ebRemSendAsc", Resolved::AsTyped},
      {"s5tcpip/m_ebLocRecvAsc", Resolved::AsTyped},
      {"s5tcpip/m_ebRemRecvAsc", Resolved::AsTyped},
      {"opc-options/m_ebTraceFileName1", Resolved::AsTyped},
  };
  return table;
}

// The cases of how the window's field reads its text, beside its row's.
std::vector<Typed> ReadingCasesOf(const std::string& window, const std::string& name,
                                  const FieldRow& row) {
  std::vector<Typed> cases;
  if (row.holds == Holds::Number) {
    // A pasted address: a number up to its first dot.
    cases = {{"192.168.001.010", true}};
    const auto* key = EntryOf(FieldTable(), window, name);
    if (key != nullptr && TrimmedNumberFields().count(key->first) == 1) {
      cases.push_back({" 7 ", false, "7"});
      cases.push_back({"   ", false});
      for (const char* more : {" 10.0.0.1", "1234-ABCD", "0A1"})
        cases.push_back({more, true});
      if (row.range.min == config::kInt32Range.min)
        cases.push_back({Dec(row.range.min), false, Dec(row.range.min)});
    }
    return cases;
  }
  if (row.holds != Holds::Length && row.holds != Holds::AddressOrHost) return cases;
  const auto* address = EntryOf(AddressFields(), window, name);
  if (address == nullptr) {
    ADD_FAILURE() << "a text field that does not say whether the library resolves it";
    return cases;
  }
  if (address->second == Resolved::AsTyped) return cases;
  // One rule in every field the library resolves: four decimal numbers or
  // a name it looks up; a text it would read as another address, or cannot
  // use, is refused.
  cases = {{" 192.168.001.010 ", false, "192.168.1.10"},
           {"   ", false, ""},
           {"plc-1.example.com", false, "plc-1.example.com"},
           {"plc_1", false, "plc_1"},
           {"plc.example.", false, "plc.example."}};
  for (const char* refused : {"10.0.0.300", "10.1", "167772161", "0x0A000001", "::1",
                              "2001:db8::1", "plc 1"})
    cases.push_back({refused, true, std::nullopt, Holds::AddressOrHost});
  return cases;
}

// The reading tables name rows of the field table of their kind.
TEST(FieldReadingTablesTest, NameNumberAndTextRows) {
  for (const std::string& key : TrimmedNumberFields()) {
    const auto row = FieldTable().find(key);
    ASSERT_NE(row, FieldTable().end()) << key;
    EXPECT_EQ(row->second.holds, Holds::Number) << key;
  }
  for (const auto& [key, resolved] : AddressFields()) {
    const std::size_t slash = key.find('/');
    const auto* row = RowOf(key.substr(0, slash), key.substr(slash + 1));
    ASSERT_NE(row, nullptr) << key;
    EXPECT_TRUE(row->second.holds == Holds::Length || row->second.holds == Holds::AddressOrHost)
        << key;
  }
}

std::vector<Typed> AllCasesOf(const std::string& window, const std::string& name,
                              const FieldRow& row) {
  std::vector<Typed> cases = CasesOf(row);
  for (Typed& t : ReadingCasesOf(window, name, row)) cases.push_back(std::move(t));
  return cases;
}

// The labels of a window: its static texts and group boxes.
void CollectLabels(wxWindow* w, std::vector<wxString>& out) {
  for (wxWindow* child : w->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxStaticBox*>(child) != nullptr)
      out.push_back(config::FieldLabelText(child));
    CollectLabels(child, out);
  }
}

// Whether the message is the row's refusal naming one of the window's labels.
bool NamesALabel(const FieldRow& row, const wxString& message, const std::vector<wxString>& labels,
                 const std::string& typed) {
  for (const wxString& label : labels) {
    if (label.empty()) continue;
    if (row.holds == Holds::HexTsap) {
      const std::string l = config::ToUtf8(label);
      const int bytes = static_cast<int>(config::kTsapMaxBytes);
      if (message == config::FromUtf8(config::FormatTranslated(
                         config::ToUtf8(config::Tr("tsap_zu_lang")), "tsap_zu_lang", "sd",
                         l.c_str(), bytes)) ||
          message == config::TrFormat("tsap_hex_ungueltig", label))
        return true;
      continue;
    }
    if (message == Refusal(row, label, typed)) return true;
  }
  return false;
}

bool OnOpcServerPage(const wxWindow* w) {
  for (; w != nullptr; w = w->GetParent())
    if (dynamic_cast<const config::wPageOpcServer*>(w) != nullptr) return true;
  return false;
}

void CollectTextFields(wxWindow* w, std::vector<wxTextCtrl*>& out) {
  for (wxWindow* child : w->GetChildren()) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) out.push_back(text);
    CollectTextFields(child, out);
  }
}

// The fields a user can type into: shown, enabled, editable.
std::vector<wxTextCtrl*> TypableFields(wxWindow* root) {
  std::vector<wxTextCtrl*> all, typable;
  CollectTextFields(root, all);
  for (wxTextCtrl* field : all)
    if (field->IsShown() && field->IsEnabled() && field->IsEditable()) typable.push_back(field);
  return typable;
}

class FieldTableTest : public configtest::MainWindowTest {
 protected:
  FieldTableTest() { config::InstallPanels(); }

  void CopyLibraries() {
    for (const auto& [dir, file] : {std::pair{testpaths::kGantreUtilDir, ZUV_GANTREUTIL_FILE},
                                    std::pair{testpaths::kTarlin40Dir, ZUV_TARLIN40_FILE}}) {
      const fs::path library = program_ / file;
      if (!fs::exists(library)) fs::copy_file(fs::path(dir) / file, library);
    }
  }

  void StartAll(const std::string& settings) {
    CopyLibraries();
    std::string types;
    for (std::size_t i = 0; i < config::kPanelClassCount; ++i) {
      const config::PanelClass& c = config::PanelClassAt(i);
      if (c.create == nullptr) continue;
      if (!types.empty()) types += ",";
      types += Tarlin_Xml_DevTypeName(c.deviceType);
    }
    Start(settings, types);
  }

  static config::wDlgBase* Show(std::int32_t type) {
    app().Devices()->SetDeviceType(0, type);
    Frame()->ShowDevicePanel(0, type, true);
    return Frame()->ExistingPanelForType(type);
  }

  // Every row of the windows given was walked.
  static void ExpectEveryRowSeen(const std::set<std::string>& seen,
                                 const std::function<bool(const std::string&)>& mine) {
    for (const auto& [key, row] : FieldTable())
      if (mine(key)) {
        EXPECT_EQ(seen.count(key), 1u) << key << ": a row no field of its window has";
      }
  }
};

// The panel classes built into the program, by their row in the panel table.
std::vector<std::size_t> BuiltPanelClasses() {
  config::InstallPanels();
  std::vector<std::size_t> built;
  for (std::size_t i = 0; i < config::kPanelClassCount; ++i)
    if (config::PanelClassAt(i).create != nullptr) built.push_back(i);
  return built;
}

// A text field of a panel, with the window it is keyed by in the field
// table: the OPC server page's own or the panel's.
struct PanelField {
  wxTextCtrl* field;
  std::string window, name;
};
std::vector<PanelField> PanelFieldsOf(wxWindow* panel) {
  std::vector<wxTextCtrl*> fields;
  CollectTextFields(panel, fields);
  std::vector<PanelField> out;
  for (wxTextCtrl* field : fields) {
    out.push_back({field, OnOpcServerPage(field) ? "opc-server" : "panel",
                   config::ToUtf8(field->GetName())});
  }
  return out;
}

constexpr const char* kPanelWalkSettings = "<OpcConfig>1</OpcConfig><UseTSInet>1</UseTSInet>";

// Every text field of every panel has its row in the field table, and every
// row of the panels a field. The walk below types into them, a case per
// panel class.
TEST_F(FieldTableTest, EveryFieldOfEveryPanelHasItsRow) {
  StartAll(kPanelWalkSettings);
  std::set<std::string> seen;
  std::size_t cases = 0;
  for (std::size_t i : BuiltPanelClasses()) {
    const config::PanelClass& c = config::PanelClassAt(i);
    SCOPED_TRACE(c.name);
    config::wDlgBase* panel = Show(c.deviceType);
    ASSERT_NE(panel, nullptr);
    for (const PanelField& f : PanelFieldsOf(panel)) {
      SCOPED_TRACE(f.window + "/" + f.name);
      const auto* row = RowOf(f.window, f.name);
      if (row == nullptr) {
        ADD_FAILURE() << "a text field without a row in the field table";
        continue;
      }
      seen.insert(row->first);
      cases += AllCasesOf(f.window, f.name, row->second).size();
    }
  }
  ExpectEveryRowSeen(seen, [](const std::string& key) {
    return key.rfind("panel/", 0) == 0 || key.rfind("opc-server/", 0) == 0;
  });
  EXPECT_GT(cases, 0u) << "nothing to type";
}

class PanelFieldWalkTest : public FieldTableTest,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PanelFieldWalkTest, EveryFieldRefusesWhatItCannotHold) {
  StartAll(kPanelWalkSettings);
  const config::PanelClass& c = config::PanelClassAt(GetParam());
  config::wDlgBase* panel = Show(c.deviceType);
  ASSERT_NE(panel, nullptr);
  for (const auto& [field, window, name] : PanelFieldsOf(panel)) {
    SCOPED_TRACE(window + "/" + name);
    const auto* row = RowOf(window, name);
    // A field without a row fails in the case above.
    if (row == nullptr) continue;
    const wxString label = config::LabelBefore(field);
    for (const Typed& t : AllCasesOf(window, name, row->second)) {
      SCOPED_TRACE("typed \"" + t.text + "\"");
      Show(c.deviceType);
      field->SetValue(config::FromUtf8(t.text));
      wxtest::ModalScript boxes;
      Frame()->StoreDevicePanel(0, c.deviceType, false);
      EXPECT_EQ(panel->StoreRefused(), t.refused);
      if (t.refused) {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].message,
                  Refusal(t.refusedAs ? FieldRow{*t.refusedAs} : row->second, label, t.text));
      } else {
        EXPECT_TRUE(boxes.boxes.empty());
      }
      if (t.shown) {
        Show(c.deviceType);
        EXPECT_EQ(config::ToUtf8(field->GetValue()), *t.shown);
      }
    }
    // Back to the device's own values.
    Show(c.deviceType);
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelFieldWalkTest, ::testing::ValuesIn(BuiltPanelClasses()),
                         [](const auto& c) {
                           std::string name = config::PanelClassAt(c.param).name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// ---- the dialogs and pages ----

using Inside = std::function<void(wxWindow&)>;

// One window of the walk: show(script, inside) shows it and runs inside with
// the window ready (a dialog inside its modal loop, closed after it; the
// script records the message boxes); ok is the user's OK, true when the
// window took the values.
struct Window {
  std::string name;
  std::function<void(wxtest::ModalScript& script, const Inside& inside)> show;
  std::function<bool(wxWindow&, const wxtest::ModalScript& script)> ok;
  // Values the other fields need for an OK (a connection's device).
  std::function<void(wxWindow&)> prepare = [](wxWindow&) {};
};

// A modal dialog that an opener runs: inside runs in its loop, the dialog is
// then cancelled unless it ended.
std::function<void(wxtest::ModalScript&, const Inside&)> Modal(std::function<void()> opener,
                                                                int cancelId) {
  return [opener, cancelId](wxtest::ModalScript& script, const Inside& inside) {
    script.driver = [&](wxDialog& d) {
      inside(d);
      if (wxtest::StillOpen(d)) d.EndModal(cancelId);
    };
    opener();
    script.driver = nullptr;
  };
}

std::function<bool(wxWindow&, const wxtest::ModalScript&)> ClickOk(int okId) {
  return [okId](wxWindow& w, const wxtest::ModalScript&) {
    wxtest::Click(&w, okId);
    return !wxtest::StillOpen(dynamic_cast<wxDialog&>(w));
  };
}

// Records the entry dialogs below edit outside the device table, kept
// between showings (the next showing shows what OK handed back).
config::EntryTarget& ProjectedTarget() {
  static config::EntryTarget target;
  return target;
}
config::EntryTarget& RouteTarget() {
  static config::EntryTarget target;
  return target;
}
params::S7ConnIeEntry& ConnIeEntry() {
  static params::S7ConnIeEntry e{};
  return e;
}
params::PccpPlcEntry& PccpTcpipPlc() {
  static params::PccpPlcEntry e{};
  return e;
}

class DialogFieldTableTest : public FieldTableTest {
 protected:
  config::DeviceEntry& Device() { return *app().Devices()->GetDeviceEntry(0); }

  std::vector<Window> Windows() {
    using namespace config;
    ProgramData& data = app();
    wFrmMain* frame = Frame();
    const int cancel = kEntryResultCancel;
    std::vector<Window> w;
    auto entry = [&](const char* name, std::function<void()> opener) {
      w.push_back({name, Modal(std::move(opener), cancel), ClickOk(kEntryResultOk)});
    };
    entry("s7proj", [&data, frame, this] {
      EditProjectedConn(data, frame, &Device().block1.Projected[0], 0, {true, false, false, false},
                        nullptr);
    });
    entry("s7proj-ip", [&data, frame, this] {
      EditProjectedConn(data, frame, &Device().block1.Projected[1], 1, {true, true, true, false},
                        &ProjectedTarget());
    });
    entry("s7connie", [&data, frame] { EditS7ConnIeEntry(data, frame, &ConnIeEntry(), 0); });
    entry("route", [&data, frame, this] {
      EditRouteEntry(data, frame, &Device().block1.Routing[0], 0, {}, nullptr);
    });
    entry("route-ip", [&data, frame, this] {
      EditRouteEntry(data, frame, &Device().block1.Routing[1], 1, {true, true, true, false},
                     &RouteTarget());
    });
    entry("s7tcpip", [&data, frame, this] {
      EditS7TcpipEntry(data, frame, &Device().block1.Conn[0], 0, true, true);
    });
    entry("s7tcpip-pccp", [&data, frame] { EditPccpTcpipPlc(data, frame, &PccpTcpipPlc(), 0, true); });
    entry("s7tcpip-iso", [&data, frame] {
      static params::PccpPlcEntry e{};
      EditPccpIsoPlc(data, frame, &e, 0);
    });
    entry("tia", [&data, frame, this] {
      EditS7TcpipTiaEntry(data, frame, &Device().block21.Conn[0], 0, true);
    });
    entry("redconn", [&data, frame, this] {
      EditRedConnEntry(data, frame, &Device().block19.Conn[0], 0);
    });
    entry("rfc1006", [&data, frame, this] {
      EditRfc1006Entry(data, frame, &Device().block20.Conn[0], 0, true, false);
    });
    entry("rfc1006-passive", [&data, frame, this] {
      EditRfc1006Entry(data, frame, &Device().block20.Conn[1], 1, true, true);
    });
    entry("s5tcpip", [&data, frame, this] {
      EditS5TcpipEntry(data, frame, &Device().block13.Conn[0], 0);
    });
    // Without RFC 1006: the ports in place of the TSAPs.
    entry("s5tcpip-norfc", [&data, frame, this] {
      Device().block13.Conn[1].boNoRFC1006 = 1;
      EditS5TcpipEntry(data, frame, &Device().block13.Conn[1], 1);
    });

    // The OPC dialogs of the options page and of the connection page.
    auto opc = [&](const char* name, int button) {
      w.push_back({name, Modal([button] { wxtest::Click(Frame(), button); }, kOpcCancelId),
                   ClickOk(kOpcOkId)});
    };
    opc("opcopt", wFrmMain::ID_ENHANCED);
    opc("opcweb", wFrmMain::ID_WEB_SERVER);
    opc("opctunnel", wFrmMain::ID_OPC_TUNNEL);
    opc("opcs7import", wFrmMain::ID_STEP7_IMPORT);
    opc("opcinatimport", wFrmMain::ID_INAT_IMPORT);
    Window conn{"opcconn",
                Modal([] { wxtest::Click(Frame(), wFrmMain::ID_CONN_NEW); }, wDlgOpcConn::ID_CANCEL),
                ClickOk(wDlgOpcConn::ID_OK)};
    // A new connection needs its device and PLC.
    conn.prepare = [](wxWindow& d) {
      wxtest::Find<wxTextCtrl>(&d, wDlgOpcConn::ID_DEV)->ChangeValue("0");
      wxtest::Find<wxTextCtrl>(&d, wDlgOpcConn::ID_PLC)->ChangeValue("3");
    };
    w.push_back(conn);
    w.push_back({"opcscan",
                 Modal([&data, frame] {
                   wDlgOpcScan dialog(data, frame, 1, "opc_scan_device_number");
                   dialog.ShowModal();
                 }, wDlgOpcScan::ID_CANCEL),
                 ClickOk(wDlgOpcScan::ID_OK)});
    w.push_back({"buspara",
                 Modal([&data, frame] {
                   wDlgBuspara dialog(data, frame, wDlgBuspara::kOpenerId, wxString());
                   dialog.m_profile = static_cast<std::int32_t>(bus::kProfileUserDefined);
                   dialog.ShowModal();
                 }, wDlgBuspara::kResultCancel),
                 ClickOk(wDlgBuspara::kResultOk)});
    w.push_back({"parapath",
                 Modal([] { wxtest::Click(Frame(), wFrmMain::ID_PARA_PATH_SEL); },
                       wDlgParaPath::ID_CANCEL),
                 ClickOk(wDlgParaPath::ID_OK)});

    w.push_back({"classicaddress",
                 Modal([&data, frame] {
                   wDlgZVAdr dialog(data, frame, 1, "zuvalon_eigenschaften");
                   dialog.ShowModal();
                 }, wDlgZVAdr::ID_CLOSE),
                 ClickOk(wDlgZVAdr::ID_SAVE)});
    w.push_back({"propassword",
                 Modal([&data, frame] {
                   wDlgZVProPassword dialog(data, frame, wDlgZVProPassword::kOpenerId, "passwort");
                   dialog.ShowModal();
                 }, wDlgZVProPassword::ID_CANCEL),
                 ClickOk(wDlgZVProPassword::ID_OK)});
    w.push_back({"newpassword",
                 Modal([&data, frame] {
                   wDlgNewPassword dialog(data, frame, wDlgNewPassword::kOpenerId,
                                          "passwort_aendern");
                   dialog.ShowModal();
                 }, wDlgNewPassword::ID_CANCEL),
                 ClickOk(wDlgNewPassword::ID_OK)});

    // The main window's pages, each shown as the user selects it: the page
    // is the window, its store the OK.
    auto page = [frame](int id) {
      return [frame, id](wxtest::ModalScript&, const Inside& inside) {
        wxWindow* shown = frame->FindWindow(id);
        ASSERT_NE(shown, nullptr);
        wxNotebook* book = frame->Notebook();
        book->ChangeSelection(static_cast<std::size_t>(book->FindPage(shown)));
        inside(*shown);
      };
    };
    auto nothingToStore = [](wxWindow&, const wxtest::ModalScript&) { return true; };
    w.push_back({"connections", page(wFrmMain::ID_PAGE_CONNECTIONS), nothingToStore});
    Window options{"opc-options", page(wFrmMain::ID_PAGE_OPC_OPTIONS),
                   [](wxWindow&, const wxtest::ModalScript&) { return Frame()->StoreOpcOptions(); }};
    // The stored values again: a refused text stays in its field.
    options.prepare = [](wxWindow&) { Frame()->LoadOpcOptions(); };
    w.push_back(options);
    w.push_back({"program-options", page(wFrmMain::ID_PAGE_PROGRAM_OPTIONS), nothingToStore});
    Window test{"test", page(wFrmMain::ID_PAGE_TEST),
                [](wxWindow&, const wxtest::ModalScript& script) {
                  const std::size_t before = script.boxes.size();
                  wxtest::Click(Frame(), wFrmMain::ID_TEST_RUN);
                  return script.boxes.size() == before;
                }};
    // One device (without a type: its test ends at once), saved: no save
    // question before the run.
    test.prepare = [](wxWindow&) {
      app().Devices()->WriteChangedDevices();
      wxtest::Choose(wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_TEST_DEVICE), 1);
    };
    w.push_back(test);
    return w;
  }
};

// The windows of the walk, one test case each: a case opens its window some
// ten times per field and stays well inside the time limit of one case on a
// busy machine, where the whole walk in one case did not.
const char* const kWalkedWindows[] = {
    "s7proj", "s7proj-ip", "s7connie", "route", "route-ip", "s7tcpip", "s7tcpip-pccp",
    "s7tcpip-iso", "tia", "redconn", "rfc1006", "rfc1006-passive", "s5tcpip", "s5tcpip-norfc",
    "opcopt", "opcweb", "opctunnel", "opcs7import", "opcinatimport", "opcconn", "opcscan",
    "buspara", "parapath", "classicaddress", "propassword", "newpassword", "connections",
    "opc-options", "program-options", "test"};

// With the PLC optimisation: the connection dialog's cache age and request
// gap show.
constexpr const char* kWalkSettings =
    "<OpcConfig>1</OpcConfig><DeviceTest>1</DeviceTest><EditAliasFile>1</EditAliasFile>"
    "<PLCOptimization>1</PLCOptimization>";

// The names of the fields the user can type into of a window.
std::vector<std::string> TypableFieldNames(const Window& window) {
  std::vector<std::string> names;
  int shown = 0;
  wxtest::ModalScript walk;
  window.show(walk, [&](wxWindow& w) {
    ++shown;
    for (wxTextCtrl* field : TypableFields(&w)) names.push_back(config::ToUtf8(field->GetName()));
  });
  EXPECT_EQ(shown, 1) << "the window did not show";
  return names;
}

// Every window of the walk has its case, every field shown in it a row of
// the field table, and every row of the dialogs and pages a field.
TEST_F(DialogFieldTableTest, EveryFieldOfTheDialogsAndPagesHasItsRowAndEveryWindowItsCase) {
  StartAll(kWalkSettings);
  std::vector<std::string> windows;
  std::set<std::string> seen;
  std::size_t cases = 0;
  for (const Window& window : Windows()) {
    SCOPED_TRACE(window.name);
    windows.push_back(window.name);
    for (const std::string& name : TypableFieldNames(window)) {
      SCOPED_TRACE(name);
      const auto* found = RowOf(window.name, name);
      if (found == nullptr) {
        ADD_FAILURE() << "a text field without a row in the field table";
        continue;
      }
      seen.insert(found->first);
      cases += AllCasesOf(window.name, name, found->second).size();
    }
  }
  EXPECT_GT(cases, 0u) << "nothing to type";
  EXPECT_EQ(windows, std::vector<std::string>(std::begin(kWalkedWindows), std::end(kWalkedWindows)));
  ExpectEveryRowSeen(seen, [](const std::string& key) {
    return key.rfind("panel/", 0) != 0 && key.rfind("opc-server/", 0) != 0;
  });
}

class DialogFieldWalkTest : public DialogFieldTableTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(DialogFieldWalkTest, EveryFieldRefusesWhatItCannotHold) {
  StartAll(kWalkSettings);
  ASSERT_TRUE(app().IsDeviceTestEnabled());
  const std::int64_t lastDevice = app().Devices()->GetDeviceCount() - 1;
  const std::vector<Window> windows = Windows();
  const auto it = std::find_if(windows.begin(), windows.end(),
                               [](const Window& w) { return w.name == GetParam(); });
  ASSERT_NE(it, windows.end()) << GetParam() << " is no window of the walk";
  const Window& window = *it;
  for (const std::string& name : TypableFieldNames(window)) {
    SCOPED_TRACE(name);
    const auto* found = RowOf(window.name, name);
    // A field without a row fails in the case above.
    if (found == nullptr) continue;
    FieldRow row = found->second;
    if (row.range.max == kLastDevice) row.range.max = lastDevice;
    for (const Typed& t : AllCasesOf(window.name, name, row)) {
      SCOPED_TRACE("typed \"" + t.text + "\"");
      wxtest::ModalScript boxes;
      bool took = false, cut = false;
      std::vector<wxString> labels;
      window.show(boxes, [&](wxWindow& w) {
        window.prepare(w);
        auto* field = dynamic_cast<wxTextCtrl*>(w.FindWindow(name));
        ASSERT_NE(field, nullptr);
        field->ChangeValue(config::FromUtf8(t.text));
        field->MarkDirty();
        // A field whose length limit cuts the text (wxGTK cuts also a
        // text set by the program) takes no more than it holds.
        cut = field->GetValue() != config::FromUtf8(t.text);
        CollectLabels(&w, labels);
        took = window.ok(w, boxes);
      });
      if (cut) continue;
      EXPECT_EQ(took, !t.refused);
      if (t.refused) {
        EXPECT_EQ(boxes.boxes.size(), 1u);
        if (!boxes.boxes.empty()) {
          EXPECT_TRUE(NamesALabel(t.refusedAs ? FieldRow{*t.refusedAs} : row,
                                  boxes.boxes[0].message, labels, t.text))
              << boxes.boxes[0].message;
        }
      }
      if (t.shown && took) {
        // Shown again from what was stored.
        std::string shownAgain = "(not shown)";
        wxtest::ModalScript again;
        window.show(again, [&](wxWindow& w) {
          if (auto* field = dynamic_cast<wxTextCtrl*>(w.FindWindow(name)))
            shownAgain = config::ToUtf8(field->GetValue());
        });
        EXPECT_EQ(shownAgain, *t.shown);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, DialogFieldWalkTest, ::testing::ValuesIn(kWalkedWindows),
                         [](const auto& c) {
                           std::string name = c.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });


// ---- numbers loaded from a file outside their field's range ----
// A number field that still shows what its window loaded is kept, inside
// its range or not: a file written by hand or by an earlier version blocks
// no window while the user leaves the field untouched. Every number row of
// the dialogs and pages above says here how its window can show such a
// value, so a number field added without saying fails.

enum class Loads {
  Outside,  // its record can hold a value outside the range: loaded below
  InRange,  // its record holds nothing outside the row's range
  Nothing,  // the window shows no stored value in it (it starts empty)
};

struct LoadedRow {
  Loads loads = Loads::InRange;
  // The window that shows it (a name of Windows(), or "opcconn-edit").
  std::string window;
  // Puts the value into the record the window shows.
  std::function<void()> load;
  // What the field shows then, and again after OK (kept, or as the store
  // corrects it).
  std::string shown;
  std::string kept;
};

config::DeviceEntry& Device0() { return *wxGetApp().Devices()->GetDeviceEntry(0); }
config::OpcSettings& Settings() { return *wxGetApp().Opc()->GetOpcSettings(); }
// The OPC connection the edit window shows: device 0, PLC 3.
constexpr std::int32_t kEditedPlc = 3;
config::OpcConnRecord& EditedConn() {
  config::OpcData& opc = *wxGetApp().Opc();
  return *const_cast<config::OpcConnRecord*>(opc.GetOpcConnAt(opc.OpcConnIndex(0, kEditedPlc)));
}

LoadedRow Outside(const char* window, std::function<void()> load, const char* shown,
                  const char* kept = nullptr) {
  return {Loads::Outside, window, std::move(load), shown, kept != nullptr ? kept : shown};
}
const LoadedRow kInRange{Loads::InRange, "", nullptr, "", ""};
const LoadedRow kNothingLoaded{Loads::Nothing, "", nullptr, "", ""};

// Keyed as FieldTable().
const std::map<std::string, LoadedRow>& LoadedTable() {
  using config::DeviceEntry;
  static const std::map<std::string, LoadedRow> table = {
      // Entry dialogs: bytes, words and whole int32 ranges hold nothing
      // else; the times and the S5 ports are int32 of a narrower range.
      {"s7proj/m_ebAddress", kInRange},
      {"s7proj/m_ebPortNr", kInRange},
      {"s7proj/m_ebLocRes", kInRange},
      {"s7proj/m_ebRemRes", kInRange},
      {"s7proj/m_ebLocRack", kInRange},
      {"s7proj/m_ebLocSlot", kInRange},
      {"s7proj/m_ebRemRack", kInRange},
      {"s7proj/m_ebRemSlot", kInRange},
      {"s7connie/m_ebLocRes", kInRange},
      {"s7connie/m_ebRemRes", kInRange},
      {"s7connie/m_ebLocRack", kInRange},
      {"s7connie/m_ebLocSlot", kInRange},
      {"s7connie/m_ebRemRack", kInRange},
      {"s7connie/m_ebRemSlot", kInRange},
      {"route/m_ebBusAddress", kInRange},
      {"route/m_ebPortNr", kInRange},
      {"route/m_ebRack", kInRange},
      {"route/m_ebSlot", kInRange},
      {"s7tcpip/m_ebAGNr", kInRange},
      {"s7tcpip/m_ebRackNr", kInRange},
      {"s7tcpip/m_ebSlotNr", kInRange},
      {"s7tcpip/m_ebPortNr", kInRange},
      {"s7tcpip-pccp/m_ebAGNr", kInRange},
      {"s7tcpip-iso/m_ebAGNr", kInRange},
      {"tia/m_ebAGNr", kInRange},
      {"tia/m_ebPortNr", kInRange},
      {"rfc1006/m_ebPort", kInRange},
      {"redconn/m_ebDevNr1", kInRange},
      {"redconn/m_ebPlcNr1", kInRange},
      {"redconn/m_ebRackNr1", kInRange},
      {"redconn/m_ebSlotNr1", kInRange},
      {"redconn/m_ebDevNr2", kInRange},
      {"redconn/m_ebPlcNr2", kInRange},
      {"redconn/m_ebRackNr2", kInRange},
      {"redconn/m_ebSlotNr2", kInRange},
      // A redundant entry with a device shows its values.
      {"redconn/m_ebKeepAlive1",
       Outside("redconn", [] {
         Device0().block19.Conn[0].Primary.DevNr = 1;
         Device0().block19.Conn[0].Primary.KeepAliveTime = -1;
       }, "-1")},
      {"redconn/m_ebRetryConnect1",
       Outside("redconn", [] { Device0().block19.Conn[0].Primary.RetryTime = -5; }, "-5")},
      {"redconn/m_ebKeepAlive2",
       Outside("redconn", [] { Device0().block19.Conn[0].Secondary.KeepAliveTime = -2; }, "-2")},
      {"redconn/m_ebRetryConnect2",
       Outside("redconn", [] { Device0().block19.Conn[0].Secondary.RetryTime = -6; }, "-6")},
      {"s5tcpip/m_ebTimeout",
       Outside("s5tcpip", [] { Device0().block13.Conn[0].lTimeOut = -1; }, "-1")},
      {"s5tcpip/m_ebPortSend",
       Outside("s5tcpip-norfc", [] { Device0().block13.Conn[1].Send.PortNr = 70000; }, "70000")},
      {"s5tcpip/m_ebPortRecv",
       Outside("s5tcpip-norfc", [] { Device0().block13.Conn[1].Recv.PortNr = -1; }, "-1")},

      // OPC dialogs. The connection dialog shows no connection of a device
      // or PLC the program does not have; rack -1 is "none", shown empty.
      {"opcconn/m_ebDev", kInRange},
      {"opcconn/m_ebPlc", kInRange},
      {"opcconn/m_ebRack",
       Outside("opcconn-edit", [] { EditedConn().RackNr = -5; }, "-5")},
      {"opcconn/m_ebSlot",
       Outside("opcconn-edit", [] { EditedConn().SlotNr = -2; }, "-2")},
      {"opcconn/m_ebSyncTime",
       Outside("opcconn-edit", [] { EditedConn().TimeSYNC = -5; }, "-5")},
      {"opcconn/m_ebMaxAge",
       Outside("opcconn-edit", [] { EditedConn().MaxCacheAge = -7; }, "-7")},
      {"opcconn/m_ebMaxGap",
       Outside("opcconn-edit", [] { EditedConn().MaxReadReqGap = -3; }, "-3")},
      {"opcscan/m_ebDevNr", kNothingLoaded},
      {"opcweb/m_ebHttpPort", Outside("opcweb", [] { Settings().HTTPPort = 70000; }, "70000")},
      {"opctunnel/m_ebTunnelIpPort",
       Outside("opctunnel", [] { Settings().TunnelIPPort = -1; }, "-1")},

      // The bus parameter dialog's members are as wide as their ranges.
      {"buspara/m_ebTslot", kInRange},
      {"buspara/m_ebMaxTsdr", kInRange},
      {"buspara/m_ebMinTsdr", kInRange},
      {"buspara/m_ebTset", kInRange},
      {"buspara/m_ebTqui", kInRange},
      {"buspara/m_ebGapFaktor", kInRange},
      {"buspara/m_ebRetryLimit", kInRange},
      {"buspara/m_ebTtr", kInRange},

      // The main window's pages: more trace backups than the server keeps
      // are stored as the most it keeps, and shown so.
      {"opc-options/m_ebMaxSize", kInRange},
      {"opc-options/m_ebMaxFiles",
       Outside("opc-options", [] { Settings().TraceFileMaxBackups = 70; }, "50")},
      {"test/m_ebPlcNr", kNothingLoaded},
  };
  return table;
}

bool IsNumberRow(const FieldRow& row) {
  return row.holds == Holds::Number || row.holds == Holds::HexNumber;
}

TEST(FieldTableLoaded, EveryNumberFieldOfTheDialogsAndPagesSaysWhatItsWindowLoads) {
  for (const auto& [key, row] : FieldTable()) {
    if (!IsNumberRow(row) || key.rfind("panel/", 0) == 0 || key.rfind("opc-server/", 0) == 0)
      continue;
    EXPECT_EQ(LoadedTable().count(key), 1u) << key << ": no row in LoadedTable";
  }
  for (const auto& [key, loaded] : LoadedTable()) {
    const auto row = FieldTable().find(key);
    EXPECT_TRUE(row != FieldTable().end() && IsNumberRow(row->second)) << key;
  }
}

TEST_F(DialogFieldTableTest, ANumberLoadedOutsideItsRangeIsKeptByAnUntouchedOk) {
  StartAll("<OpcConfig>1</OpcConfig><DeviceTest>1</DeviceTest><EditAliasFile>1</EditAliasFile>"
           "<PLCOptimization>1</PLCOptimization>");
  // The connection the edit window shows, as a file holds it.
  {
    config::OpcData& opc = *app().Opc();
    config::OpcConnRecord conn{};
    std::snprintf(conn.Name, sizeof conn.Name, "%s", "Edited");
    conn.RackNr = conn.SlotNr = -1;
    conn.MaxReadReqGap = 11;
    conn.Stored = 1;
    ASSERT_TRUE(opc.SetOpcConnAt(opc.OpcConnIndex(0, kEditedPlc), conn));
  }
  std::vector<Window> windows = Windows();
  windows.push_back({"opcconn-edit",
                     Modal([] {
                       config::wDlgOpcConn dialog(app(), Frame(), 1, "verbindung");
                       config::OpcData& opc = *app().Opc();
                       dialog.m_OrigConnIndex = opc.OpcConnIndex(0, kEditedPlc);
                       dialog.ShowModal();
                     }, config::wDlgOpcConn::ID_CANCEL),
                     ClickOk(config::wDlgOpcConn::ID_OK)});
  // The rows by window.
  std::map<std::string, std::vector<std::pair<std::string, const LoadedRow*>>> byWindow;
  for (const auto& [key, loaded] : LoadedTable())
    if (loaded.loads == Loads::Outside)
      byWindow[loaded.window].emplace_back(key.substr(key.find('/') + 1), &loaded);
  int checked = 0;
  for (const auto& [name, rows] : byWindow) {
    SCOPED_TRACE(name);
    const Window* window = nullptr;
    for (const Window& w : windows)
      if (w.name == name) window = &w;
    ASSERT_NE(window, nullptr);
    for (const auto& [field, loaded] : rows) loaded->load();
    for (const bool second : {false, true}) {
      SCOPED_TRACE(second ? "shown again" : "loaded");
      wxtest::ModalScript boxes;
      bool took = false;
      window->show(boxes, [&](wxWindow& w) {
        if (name == "opc-options") Frame()->LoadOpcOptions();
        for (const auto& [field, loaded] : rows) {
          auto* text = dynamic_cast<wxTextCtrl*>(w.FindWindow(field));
          ASSERT_NE(text, nullptr) << field;
          EXPECT_EQ(config::ToUtf8(text->GetValue()), second ? loaded->kept : loaded->shown)
              << field;
        }
        took = window->ok(w, boxes);
      });
      EXPECT_TRUE(took);
      EXPECT_TRUE(boxes.boxes.empty()) << config::ToUtf8(boxes.boxes.front().message);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
  // Stored as loaded (the backups as the store corrects them).
  EXPECT_EQ(Device0().block13.Conn[0].lTimeOut, -1);
  EXPECT_EQ(Device0().block13.Conn[1].Send.PortNr, 70000);
  EXPECT_EQ(Device0().block19.Conn[0].Primary.KeepAliveTime, -1);
  EXPECT_EQ(Device0().block19.Conn[0].Secondary.RetryTime, -6);
  EXPECT_EQ(EditedConn().TimeSYNC, -5);
  EXPECT_EQ(EditedConn().MaxCacheAge, -7);
  EXPECT_EQ(EditedConn().MaxReadReqGap, -3);
  EXPECT_EQ(Settings().HTTPPort, 70000);
  EXPECT_EQ(Settings().TraceFileMaxBackups, 50u);
}

// A value typed over a loaded one is checked again, also when it is the
// loaded text once more after an edit (it is then kept).
TEST_F(DialogFieldTableTest, ANumberTypedOverALoadedOneIsChecked) {
  StartAll("<OpcConfig>1</OpcConfig>");
  Device0().block13.Conn[0].lTimeOut = -1;
  std::vector<Window> windows = Windows();
  const Window& s5 = *std::find_if(windows.begin(), windows.end(),
                                   [](const Window& w) { return w.name == "s5tcpip"; });
  for (const auto& [typed, refused] :
       std::vector<std::pair<std::string, bool>>{{"-2", true}, {"-1", false}, {"500", false}}) {
    SCOPED_TRACE(typed);
    wxtest::ModalScript boxes;
    bool took = false;
    s5.show(boxes, [&](wxWindow& w) {
      auto* field = dynamic_cast<wxTextCtrl*>(w.FindWindow("m_ebTimeout"));
      ASSERT_NE(field, nullptr);
      field->ChangeValue(config::FromUtf8(typed));
      field->MarkDirty();
      took = s5.ok(w, boxes);
    });
    EXPECT_EQ(took, !refused);
    EXPECT_EQ(boxes.boxes.size(), refused ? 1u : 0u);
  }
  EXPECT_EQ(Device0().block13.Conn[0].lTimeOut, 500);
}


// ---- addresses loaded from a file ----
// An address field that still shows what its dialog loaded is kept byte for
// byte, whatever it holds: the library reads "10.1", "167772161" and
// "192.168.001.010" (octal parts) as it always did, and a rewritten text
// would reach another station. Only a typed address is checked (above).
// Every address field the library resolves has its row here.

struct LoadedAddress {
  std::string window;  // a name of Windows()
  // The record the window shows: its address text.
  std::function<void(const std::string&)> load;
  std::function<std::string()> stored;
  // Another field of the window and a value it takes, typed before OK.
  std::string other;
  std::string otherValue;
};

template <std::size_t N>
LoadedAddress InBuffer(const char* window, char (&(*buffer)())[N], const char* other,
                       const char* value) {
  return {window,
          [buffer](const std::string& text) {
            char(&b)[N] = buffer();
            std::fill(std::begin(b), std::end(b), '\0');
            std::copy(text.begin(), text.end(), b);
          },
          [buffer] {
            const char(&b)[N] = buffer();
            return std::string(b, strnlen(b, N));
          },
          other, value};
}

LoadedAddress InTarget(const char* window, config::EntryTarget& (*target)(), const char* other,
                       const char* value) {
  return {window, [target](const std::string& text) { target().address = config::FromUtf8(text); },
          [target] { return config::ToUtf8(target().address); }, other, value};
}

// Keyed as AddressFields().
const std::map<std::string, LoadedAddress>& LoadedAddressTable() {
  static const std::map<std::string, LoadedAddress> table = {
      {"s7proj-ip/m_ebAddress", InTarget("s7proj-ip", &ProjectedTarget, "m_ebLocRack", "1")},
      {"route-ip/m_ebBusAddress", InTarget("route-ip", &RouteTarget, "m_ebRack", "1")},
      {"s7connie/m_ebAddress",
       InBuffer("s7connie", +[]() -> auto& { return ConnIeEntry().Address; }, "m_ebLocRack", "1")},
      {"s7tcpip/m_ebIPAddressRemote",
       InBuffer("s7tcpip", +[]() -> auto& { return Device0().block1.Conn[0].Address; },
                "m_ebRackNr", "1")},
      {"s7tcpip-pccp/m_ebIPAddressRemote",
       InBuffer("s7tcpip-pccp", +[]() -> auto& { return PccpTcpipPlc().Address; }, "m_ebRackNr",
                "1")},
      {"tia/m_ebIPAddressRemote",
       InBuffer("tia", +[]() -> auto& { return Device0().block21.Conn[0].Address; }, "m_ebAGNr",
                "1")},
      {"rfc1006/m_ebIPAddressRemote",
       InBuffer("rfc1006", +[]() -> auto& { return Device0().block20.Conn[0].Address; }, "m_ebPort",
                "103")},
      {"s5tcpip/m_ebIPAddress",
       InBuffer("s5tcpip", +[]() -> auto& { return Device0().block13.Conn[0].Address; },
                "m_ebTimeout", "500")},
  };
  return table;
}

TEST(FieldTableLoaded, EveryAddressFieldOfTheDialogsSaysHowItsWindowLoadsIt) {
  for (const auto& [key, resolved] : AddressFields())
    if (resolved == Resolved::Host && key.rfind("panel/", 0) != 0) {
      EXPECT_EQ(LoadedAddressTable().count(key), 1u) << key << ": no row in LoadedAddressTable";
    }
}

TEST_F(DialogFieldTableTest, AnAddressLoadedFromAFileIsKeptByAnUntouchedOk) {
  StartAll("<OpcConfig>1</OpcConfig>");
  const std::vector<Window> windows = Windows();
  int checked = 0;
  for (const auto& [key, loaded] : LoadedAddressTable()) {
    SCOPED_TRACE(key);
    const std::string field = key.substr(key.find('/') + 1);
    const auto window = std::find_if(windows.begin(), windows.end(),
                                     [&](const Window& w) { return w.name == loaded.window; });
    ASSERT_NE(window, windows.end());
    for (const std::string text : {"10.1", "192.168.001.010", "167772161", "10.0.0.300",
                                   " 10.0.0.1 ", "0x0A000001", "::1"}) {
      for (const bool otherTyped : {false, true}) {
        SCOPED_TRACE(text + (otherTyped ? ", another field typed" : ""));
        loaded.load(text);
        wxtest::ModalScript boxes;
        bool took = false;
        window->show(boxes, [&](wxWindow& w) {
          auto* address = dynamic_cast<wxTextCtrl*>(w.FindWindow(field));
          ASSERT_NE(address, nullptr);
          EXPECT_EQ(config::ToUtf8(address->GetValue()), text);
          if (otherTyped) {
            auto* other = dynamic_cast<wxTextCtrl*>(w.FindWindow(loaded.other));
            ASSERT_TRUE(other != nullptr && other->IsShown() && other->IsEditable());
            other->ChangeValue(config::FromUtf8(loaded.otherValue));
            other->MarkDirty();
          }
          took = window->ok(w, boxes);
        });
        EXPECT_TRUE(took);
        EXPECT_TRUE(boxes.boxes.empty()) << config::ToUtf8(boxes.boxes.front().message);
        EXPECT_EQ(loaded.stored(), text);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, static_cast<int>(LoadedAddressTable().size()) * 14);
}

// ---- the main window's Cancel and close with a field it refuses ----
// Closing never waits on a field's check: the refused field counts as a
// change, the save question is asked when the program asks it, and only
// Yes (which saves) shows the refusal and keeps the window.

// Corrected: no field is refused, but the file holds more trace backups
// than the server keeps, which the options page shows corrected.
enum class Refused { OpcOptions, Panel, Corrected };

struct CloseCase {
  const char* name;
  bool askSave;
  Refused where;
  bool viaCancel;  // the Cancel button, else the close box
  int answer;      // to the save question; 0 when none is asked
  bool closed;
  bool refusalShown;
};

const CloseCase kCloseCases[] = {
    {"CancelAnsweredNoCloses", true, Refused::OpcOptions, true, wxID_NO, true, false},
    {"CloseBoxAnsweredNoCloses", true, Refused::Panel, false, wxID_NO, true, false},
    {"CancelWithoutTheQuestionCloses", false, Refused::OpcOptions, true, 0, true, false},
    {"CloseBoxWithoutTheQuestionCloses", false, Refused::Panel, false, 0, true, false},
    {"CancelInTheQuestionKeepsTheWindow", true, Refused::Panel, true, wxID_CANCEL, false, false},
    {"YesShowsTheRefusalAndKeepsTheWindow", true, Refused::OpcOptions, false, wxID_YES, false,
     true},
    // The program's own correction is no change: nothing to ask.
    {"CancelAfterACorrectionAsksNothing", true, Refused::Corrected, true, 0, true, false},
    {"CloseBoxAfterACorrectionAsksNothing", true, Refused::Corrected, false, 0, true, false},
};

class MainWindowCloseTest : public FieldTableTest,
                            public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainWindowCloseTest, ARefusedFieldNeverKeepsTheWindowOpenUnlessTheUserSaves) {
  const CloseCase& c = GetParam();
  if (c.where == Refused::Corrected)
    configtest::WriteFile(para_ / config::kOpcConfigFileName,
                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                          "<Telvar><Trace><TraceFile MaxBackups=\"70\"/></Trace></Telvar>\n");
  StartAll(std::string("<OpcConfig>1</OpcConfig><AskSaveCancel>") + (c.askSave ? "1" : "0") +
           "</AskSaveCancel>");
  wxTextCtrl* field = nullptr;
  if (c.where == Refused::OpcOptions) {
    wxWindow* page = Frame()->FindWindow(config::wFrmMain::ID_PAGE_OPC_OPTIONS);
    ASSERT_NE(page, nullptr);
    field = dynamic_cast<wxTextCtrl*>(page->FindWindow("m_ebMaxFiles"));
  } else {
    for (std::size_t i = 0; i < config::kPanelClassCount && field == nullptr; ++i) {
      const config::PanelClass& pc = config::PanelClassAt(i);
      if (pc.create == nullptr) continue;
      config::wDlgBase* panel = Show(pc.deviceType);
      if (panel != nullptr) field = dynamic_cast<wxTextCtrl*>(panel->FindWindow("m_ebTimeout"));
    }
    // The device's type is saved: the refused field (or the correction) is
    // the only change.
    ASSERT_TRUE(app().Devices()->WriteChangedDevices());
  }
  if (c.where != Refused::Corrected) {
    ASSERT_NE(field, nullptr);
    field->ChangeValue("abc");
    field->MarkDirty();
  }
  wxtest::ModalScript script;
  if (c.answer != 0) script.answers.push_back(c.answer);
  if (c.viaCancel)
    wxtest::Click(Frame(), config::wFrmMain::ID_CANCEL);
  else
    Frame()->Close(false);
  wxtest::ProcessEvents();
  const wxString question = config::FromUtf8(app().Texts().Translate("question_save_data"));
  std::size_t questions = 0, others = 0;
  for (const auto& box : script.boxes) (box.message == question ? questions : others) += 1;
  EXPECT_EQ(questions, c.answer != 0 ? 1u : 0u);
  EXPECT_EQ(others, c.refusalShown ? 1u : 0u);
  EXPECT_EQ(Frame() == nullptr, c.closed);
  if (c.where == Refused::Corrected) {
    EXPECT_NE(configtest::ReadFile(para_ / config::kOpcConfigFileName).find("MaxBackups=\"70\""),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
