// The PRO adapter parameter dialog and its two password dialogs under the
// toolkit test kit, against simulated PRO adapters on a loopback address of
// each test's own. The client sees no local address, so it opens no UDP
// socket: a write by broadcast fails at once here (the network-namespace
// tests of the search dialog send real broadcasts).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapterclients/pro_adapter_protocol.h"
#include "base/address_rule.h"
#include "base/host_address.h"
#include "config/adapters/pro_client_use.h"
#include "config/adapters/wdlg_new_password.h"
#include "config/adapters/wdlg_zv_pro_para.h"
#include "config/adapters/wdlg_zv_pro_password.h"
#include "config/adapters/zv_pro_error_text.h"
#include "config/model/mo_catalogue.h"
#include "config/app/tarlin_config_app.h"
#include "config/model/text_parsers.h"
#include "config/frame/field_refusal.h"
#include "config/frame/wx_texts.h"
#include "platform/known_folders.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "tests/adapterclients/client_test_support.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/typed_addresses.h"
#include "tests/support/wx_test_kit.h"

namespace {

using config::wDlgNewPassword;
using config::wDlgZVProPara;
using config::wDlgZVProPassword;
namespace pro = adapterclients::pro;
using Record = pro::ProAdapterRecord;
using Para = wDlgZVProPara;

// A port on which no simulated adapter listens: connections are refused.
constexpr std::uint16_t kDeadPort = 7778;
// StartAdapter sets it on the adapter and promptAnswer_ starts with it, so a save gets past the
// password check unless a test changes one of the two sides.
constexpr const char* kPassword = "secret";

// The bytes go in memory order, so the first number of the dotted address sits at the lowest
// address whatever the host's byte order. That is how the record's address fields hold it: Ip(10,
// 1, 2, 3) is the byte sequence 0A 01 02 03.
std::uint32_t Ip(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// A missing field gives a text instead of a null access, so a wrong id shows up as a plain
// mismatch in the calling expectation.
std::string Text(wxWindow* root, int id) {
  auto* field = wxtest::Find<wxTextCtrl>(root, id);
  return field == nullptr ? std::string("<none>") : config::ToUtf8(field->GetValue());
}

// The ASSERT leaves just this helper; the calling test runs on after a missing field. The whole
// content is replaced in one step, not key by key as TypeChar does in the change dialog's length
// test.
void Type(wxWindow* root, int id, const char* text) {
  auto* field = wxtest::Find<wxTextCtrl>(root, id);
  ASSERT_NE(field, nullptr) << id;
  field->SetValue(wxString::FromUTF8(text));
}

// Setting a check box from code sends no event in wxWidgets, so the event of a user's click is
// built and processed by hand. Without it the dialog's handler would not run and the time-out
// field would keep its old enabled state.
void Tick(wxWindow* root, int id, bool on) {
  auto* box = wxtest::Find<wxCheckBox>(root, id);
  ASSERT_NE(box, nullptr) << id;
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(box);
  event.SetInt(on ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// A static address the host-part check lets through (the simulated
// adapters report 0.0.0.0).
void TypeStationAddress(wxWindow* root) {
  // The host part is 50, neither 0 nor 255 under this mask. The gateway field is left as the
  // dialog filled it.
  Type(root, wDlgZVProPara::ID_STAT_IP, "192.168.0.50");
  Type(root, wDlgZVProPara::ID_STAT_SUBNET, "255.255.255.0");
}

// Looks at the whole buffer and not just its first byte: a password whose first character alone
// was cleared would read as an empty string but still fail here.
bool AllZero(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Reads text up to the first zero byte, so a terminator has to follow within the record. Callers
// pass offsetof(Record, ...), which works because the simulator's raw bytes have the same layout
// as the client's record type.
std::string Cut(const std::array<std::uint8_t, 79>& record, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(record.data()) + offset);
}

// Shared ground of the dialog tests: a loopback address for the test, a simulated adapter on it,
// and Run, which drives the dialogs and leaves what happened in boxes_, prompts_ and after_. The
// translator puts brackets round a key, so expected texts are written as "<key>" and do not depend
// on a language.
class ProDialogsTest : public ::testing::Test {
 protected:
  // The address table is emptied before a dialog can open the client. The translator is registered
  // by pointer to a member of this fixture, which is why TearDown has to take it back.
  void SetUp() override {
    clienttest::SocketSeam::emptyAddressTable = true;
    address_ = clienttest::UniqueLoopbackAddress();
    config::SetWindowTranslator(&brackets_);
  }
  void TearDown() override {
    // The registered translator dies with the fixture, so the pointer is cleared first. The client
    // functions are reset here too, because an ASSERT that ends a test early skips the reset at
    // that test's own end.
    config::SetWindowTranslator(nullptr);
    config::SetProClientFunctions(nullptr);
  }

  // One adapter at the test's address, running.
  void StartAdapter(const char* serial = "ZVP7", const char* name = "Hall 3") {
    // The record version is left at the simulator's default, which the failed-load test sees
    // written as 3.
    sim::ProSimAdapter a;
    a.serial = serial;
    a.name = name;
    a.password = kPassword;
    a.ipAddress = address_;
    sim_.AddAdapter(a);
    // A failure here ends just this helper; the calling test still runs on.
    ASSERT_TRUE(sim_.Start(false));
  }

  // Counts write requests by their fourth byte; shorter requests are passed over so the index
  // stays in range. The simulator keeps its requests across runs, so a test with several runs gets
  // a running total, not the count of the last run.
  std::size_t Writes() {
    std::size_t n = 0;
    for (const auto& request : sim_.TcpRequests())
      if (request.size() > 3 && request[3] == pro::kRequestWrite) ++n;
    return n;
  }

  // Runs the parameter dialog as the PRO panel opens it (its own read
  // first); `steps` run inside its modal loop. The password prompt is
  // answered with promptAnswer_ (null: cancelled), the change dialog by
  // change_. The result of the run, or -1 when the read failed.
  int Run(const std::function<void(Para&)>& steps, const std::function<void(Para&)>& prepare = {}) {
    wxtest::ModalScript script;
    // The driver is entered again while it is still running: the steps click Save in the parameter
    // dialog, that opens the password prompt, and the prompt comes here as a second call before
    // the click returns. It therefore chooses by the dialog's dynamic type and not by a counter or
    // a state.
    script.driver = [&](wxDialog& d) {
      if (auto* prompt = dynamic_cast<wDlgZVProPassword*>(&d)) {
        ++prompts_;
        // Leaving by Cancel still counts as a prompt, so a test can tell a cancelled prompt (count
        // 1) from a save refused before it asked (count 0).
        if (promptAnswer_ == nullptr) {
          wxtest::Click(prompt, wDlgZVProPassword::ID_CANCEL);
          return;
        }
        Type(prompt, wDlgZVProPassword::ID_PASSWORD, promptAnswer_);
        wxtest::Click(prompt, wDlgZVProPassword::ID_OK);
      } else if (auto* change = dynamic_cast<wDlgNewPassword*>(&d)) {
        // A test that sets no change_ still gets the dialog closed; otherwise its modal loop would
        // go on waiting.
        if (change_) change_(*change);
        else wxtest::Click(change, wDlgNewPassword::ID_CANCEL);
      } else if (auto* para = dynamic_cast<Para*>(&d)) {
        steps(*para);
        // Steps such as Take or the close box have already ended the loop. The Close click is for
        // the others; made after an ended loop, it could replace the result under test.
        if (para->IsModal()) wxtest::Click(para, Para::ID_CLOSE);
      }
    };
    Para dialog(wxGetApp(), nullptr, Para::kOpenerId, Para::kOpenerTitle);
    // Address and port are plain members that a test may change in its steps, as the dead-port
    // tests do between a load and a save.
    dialog.m_IpAddress = address_;
    dialog.m_TcpPort = pro::kDefaultTcpPort;
    // A given prepare replaces the read completely: it puts in a record of its own, or, as a
    // function that does nothing, leaves the dialog without one. An omitted prepare is an empty
    // std::function, which tests false and leads to the read.
    if (prepare) {
      prepare(dialog);
    } else if (const int rc = dialog.ReadAdapter(); rc != pro::kResultOk) {
      // ASSERT macros need a void function, so the failure is added by hand and -1 returned.
      // boxes_ and after_ then keep the values of an earlier run.
      ADD_FAILURE() << "read " << rc;
      return -1;
    }
    const int result = dialog.ShowModal();
    // Copied out before the script and the dialog go out of scope. The record is taken after the
    // loop has ended, so the tests can see whether a password stayed behind in it.
    boxes_ = script.boxes;
    after_ = dialog.m_Record;
    return result;
  }

  // Message texts of the last run in the order they were shown, so comparing the whole vector also
  // catches a box too many.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes_) texts.push_back(config::ToUtf8(b.message));
    return texts;
  }

  // Declared before sim_, so it is constructed earlier and destroyed later than the simulator.
  clienttest::SocketSeam seam_;
  configtest::BracketTranslator brackets_;
  sim::ProAdapterSim sim_;
  std::uint32_t address_ = 0;
  // Null makes the driver cancel the prompt.
  const char* promptAnswer_ = kPassword;
  std::function<void(wDlgNewPassword&)> change_;
  // Run does not reset this; tests that loop over cases set it to 0 before each run.
  int prompts_ = 0;
  std::vector<wxtest::ShownBox> boxes_;
  Record after_{};
};

// ---- pure parts ----

TEST(ProErrorText, KnownCodesAreTranslatedOthersShowTheirBits) {
  // This test has no fixture, so it registers a translator of its own and clears it at the end,
  // before the local object is gone.
  configtest::BracketTranslator brackets;
  config::SetWindowTranslator(&brackets);
  // 241 and 246 lie between known codes and still come out as bits, so the lookup goes by exact
  // code and not by range. The bits are eight hexadecimal digits of the 32-bit value: 241 gives
  // 000000F1, and -4 gives FFFFFFFC as its two's complement.
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {240, "<zvpro_err_zvp_flashing>"}, {242, "<zvpro_err_zvp_busy>"},
      {243, "<zvpro_err_zvp_time_over>"}, {244, "<zvpro_err_zvp_wr_pwd>"},
      {245, "<zvpro_err_zvp_wr_len>"},    {247, "<zvpro_err_zvp_wr_serial>"},
      {-3, "<zvpro_err_zvp_notinit>"},    {-2, "<zvpro_err_zvp_timeout>"},
      {-1, "<zvpro_err_zvp_unknown>"},    {241, "Error 000000F1"},
      {246, "Error 000000F6"},            {-4, "Error FFFFFFFC"},
      {0, "Error 00000000"},              {0x7FFFFFFF, "Error 7FFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::ToUtf8(config::ZVProErrorText(c.code)), c.text) << c.code;
  config::SetWindowTranslator(nullptr);
}

TEST(HostPart, NetworkAndBroadcastAddressesAreNoStations) {
  const std::uint32_t mask24 = Ip(255, 255, 255, 0);
  const struct {
    std::uint32_t address, mask;
    bool station;
  } cases[] = {
      {Ip(192, 168, 1, 0), mask24, false},
      {Ip(192, 168, 1, 255), mask24, false},
      {Ip(192, 168, 1, 10), mask24, true},
      {Ip(192, 168, 1, 1), mask24, true},
      {Ip(192, 168, 1, 254), mask24, true},
      {Ip(10, 0, 0, 0), Ip(255, 0, 0, 0), false},
      {Ip(10, 255, 255, 255), Ip(255, 0, 0, 0), false},
      {Ip(10, 1, 0, 0), Ip(255, 0, 0, 0), true},
      {Ip(192, 168, 1, 5), Ip(255, 255, 255, 252), true},
      {Ip(192, 168, 1, 7), Ip(255, 255, 255, 252), false},
      {Ip(0, 0, 0, 0), 0, false},
      {Ip(255, 255, 255, 255), 0, false},
      {Ip(192, 168, 1, 0), 0, true},
      {Ip(1, 2, 3, 4), 0, true},
  };
  // The gateway is passed as 0 in each row; the rows expected to pass show that 0 there is no
  // fault.
  for (const auto& c : cases)
    EXPECT_EQ(base::CheckAdapterIpSettings({c.address, c.mask, 0}).fault == base::AddressFault::kNone, c.station)
        << base::DottedAddressText(c.address) << " / " << base::DottedAddressText(c.mask);
}

// ---- record and controls ----

Record SampleRecord() {
  // Zeroed first, because the refusal test compares a whole record with memcmp and each byte must
  // have a known value.
  Record r{};
  pro::SetRecordVersion(r, 3);
  r.deviceType = 0;
  // The current and the static address, mask and gateway all differ from one another, so a field
  // filled from the wrong member shows.
  r.ipAddress = Ip(10, 1, 2, 3);
  r.subnetMask = Ip(255, 255, 0, 0);
  r.gateway = Ip(10, 1, 0, 1);
  std::strcpy(r.serialNumber, "ZVP9");
  std::strcpy(r.deviceName, "Line 4");
  r.dhcp = 0;
  r.dhcpTimeout[0] = 0x01;  // 300, big-endian
  // 0x01 * 256 + 0x2C (44) = 300.
  r.dhcpTimeout[1] = 0x2C;
  r.webInterface = 1;
  r.staticIpAddress = Ip(192, 168, 7, 20);
  r.staticSubnetMask = Ip(255, 255, 255, 0);
  r.staticGateway = Ip(192, 168, 7, 1);
  return r;
}

// The record is put in by prepare, so no adapter is started and nothing is read. What the fields
// show comes from SampleRecord alone.
TEST_F(ProDialogsTest, RecordIsShownAndTheDhcpBoxRulesTheTimeOut) {
  Run(
      [](Para& d) {
        EXPECT_EQ(Text(&d, Para::ID_TIMEOUT), "300");
        EXPECT_EQ(Text(&d, Para::ID_STAT_IP), "192.168.7.20");
        EXPECT_EQ(Text(&d, Para::ID_STAT_SUBNET), "255.255.255.0");
        EXPECT_EQ(Text(&d, Para::ID_STAT_GATEWAY), "192.168.7.1");
        EXPECT_EQ(Text(&d, Para::ID_CURR_IP), "10.1.2.3");
        EXPECT_EQ(Text(&d, Para::ID_CURR_SUBNET), "255.255.0.0");
        EXPECT_EQ(Text(&d, Para::ID_CURR_GATEWAY), "10.1.0.1");
        EXPECT_EQ(Text(&d, Para::ID_NAME), "Line 4");
        EXPECT_TRUE(wxtest::Find<wxCheckBox>(&d, Para::ID_WEB)->GetValue());
        EXPECT_FALSE(wxtest::Find<wxCheckBox>(&d, Para::ID_DHCP)->GetValue());
        for (int id : {Para::ID_CURR_IP, Para::ID_CURR_SUBNET, Para::ID_CURR_GATEWAY})
          EXPECT_FALSE(wxtest::IsEnabled(&d, id)) << id;
        // The record starts with DHCP off, so on, off, on covers both directions and a return to
        // an earlier state. The static fields stay usable with DHCP on, since their values are
        // still checked and written then.
        for (bool on : {true, false, true}) {
          Tick(&d, Para::ID_DHCP, on);
          EXPECT_EQ(wxtest::IsEnabled(&d, Para::ID_TIMEOUT), on);
          EXPECT_EQ(wxtest::IsEnabled(&d, Para::ID_TIMEOUT_LABEL), on);
          EXPECT_TRUE(wxtest::IsEnabled(&d, Para::ID_STAT_IP));
        }
        // Without a help file the help button is off.
        EXPECT_FALSE(wxtest::IsEnabled(&d, Para::ID_HELP));
      },
      [](Para& d) { d.m_Record = SampleRecord(); });
}

// What the fields give the record, and what is refused without touching it.
TEST_F(ProDialogsTest, ControlsIntoTheRecordAndRefusals) {
  // Rows that are refused carry an empty expect. It must not be called, as an empty std::function
  // throws; the accepted branch below is the one place that calls it.
  const struct {
    const char* what;
    int field;
    const char* text;
    bool accepted;
    std::function<void(const Record&)> expect;
  } cases[] = {
      {"time-out 65535", Para::ID_TIMEOUT, "65535", true,
       [](const Record& r) { EXPECT_EQ(r.dhcpTimeout[0], 0xFF); EXPECT_EQ(r.dhcpTimeout[1], 0xFF); }},
      {"time-out 258 big-endian", Para::ID_TIMEOUT, "258", true,
       [](const Record& r) { EXPECT_EQ(r.dhcpTimeout[0], 0x01); EXPECT_EQ(r.dhcpTimeout[1], 0x02); }},
      // Kept the record's time-out, or stored 0.0.0.0, without a word before.
      {"empty time-out", Para::ID_TIMEOUT, "", false, {}},
      {"time-out 65536", Para::ID_TIMEOUT, "65536", false, {}},
      {"time-out 70000", Para::ID_TIMEOUT, "70000", false, {}},
      {"name of 19", Para::ID_NAME, "abcdefghijklmnopqrs", true,
       [](const Record& r) { EXPECT_STREQ(r.deviceName, "abcdefghijklmnopqrs"); }},
      {"name of 20", Para::ID_NAME, "abcdefghijklmnopqrst", false, {}},
      {"mask no address", Para::ID_STAT_SUBNET, "255.255.0", false, {}},
      {"gateway 300", Para::ID_STAT_GATEWAY, "10.0.0.300", false, {}},
      // Written as 0.0.0.0 before: an adapter's field needs an address.
      {"empty gateway", Para::ID_STAT_GATEWAY, "", false, {}},
      {"gateway 10.1", Para::ID_STAT_GATEWAY, "10.1", false, {}},
      {"static address", Para::ID_STAT_IP, "172.16.0.9", true,
       [](const Record& r) { EXPECT_EQ(+r.staticIpAddress, Ip(172, 16, 0, 9)); }},
  };
  // Each row gets a new dialog with a new record, so a refused text from one row cannot affect the
  // next.
  for (const auto& c : cases) {
    Run(
        [&](Para& d) {
          Type(&d, c.field, c.text);
          // This inner script collects the boxes of the one call below, apart from those of the
          // script in Run.
          wxtest::ModalScript boxes;
          // Called directly and not through Save, so no password prompt and no write gets in the
          // way of the result.
          EXPECT_EQ(d.ControlsToRecord(), c.accepted) << c.what;
          if (c.accepted) {
            EXPECT_TRUE(boxes.boxes.empty()) << c.what;
            // The unary plus further down, here and in the static address row, hands EXPECT_EQ a
            // copy of the value; the macro would otherwise bind a reference to the record's field.
            c.expect(d.m_Record);
            // The current values are never written.
            EXPECT_EQ(+d.m_Record.ipAddress, Ip(10, 1, 2, 3)) << c.what;
            return;
          }
          // Equal to the record that prepare put in, so the comparison shows that a refusal takes
          // over no field at all, not even a valid one read before the faulty one.
          const Record before = SampleRecord();
          EXPECT_EQ(std::memcmp(&d.m_Record, &before, sizeof before), 0) << c.what;
          // The ASSERT ends this lambda just before boxes[0] would be read from an empty list; Run
          // then closes the dialog as usual.
          ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
          const std::string shown = config::ToUtf8(boxes.boxes[0].message);
          // The refusal names the field and what it takes.
          const char* key = c.field == Para::ID_NAME ? "text_zu_lang"
                            : c.field == Para::ID_TIMEOUT ? "wert_ausserhalb_bereich"
                                                          : "ip_adresse_adapter_ungueltig";
          EXPECT_NE(shown.find(key), std::string::npos) << shown;
          EXPECT_EQ(Text(&d, c.field), c.text) << "nothing is cut";
          EXPECT_TRUE(d.IsModal());
        },
        [](Para& d) { d.m_Record = SampleRecord(); });
  }
}

// Windows are looked up by id because names are not unique: both group boxes are called
// "groupBox". A row without a label leaves the label unchecked, as for the text fields.
TEST_F(ProDialogsTest, ControlsCarryTheirNamesAndTheDialogsTitles) {
  Run(
      [](Para& d) {
        EXPECT_EQ(d.GetName(), "dialog");
        EXPECT_EQ(config::ToUtf8(d.GetTitle()), "<zuvalon_pro_eigenschaften>");
        const struct {
          int id;
          const char* name;
          const char* label;
        } rows[] = {
            {Para::ID_PANEL, "panel", nullptr},
            {Para::ID_GROUP_IP, "groupBox", "<ip_adresseinstellungen>"},
            {Para::ID_DHCP, "m_ckDhcp", "<ip_adresse_automatisch_beziehen>"},
            {Para::ID_TIMEOUT_LABEL, "m_stTimeout", "<dhcp_timeout_s>"},
            {Para::ID_TIMEOUT, "m_ebTimeout", nullptr},
            {Para::ID_STATIC_HEADING, "statische_werte", "<statische_werte>"},
            {Para::ID_STAT_IP, "m_ebStatIpAddress", nullptr},
            {Para::ID_CURR_IP, "m_ebCurrIpAddress", nullptr},
            {Para::ID_CURRENT_HEADING, "aktuelle_werte", "<aktuelle_werte>"},
            {Para::ID_IP_LABEL, "zuvalon_ip_adresse", "<zuvalon_ip_adresse>"},
            {Para::ID_SUBNET_LABEL, "subnetzmaske", "<subnetzmaske>"},
            {Para::ID_STAT_SUBNET, "m_ebStatSubnet", nullptr},
            {Para::ID_CURR_SUBNET, "m_ebCurrSubnet", nullptr},
            {Para::ID_GATEWAY_LABEL, "gateway", "<gateway>"},
            {Para::ID_STAT_GATEWAY, "m_ebStatGateway", nullptr},
            {Para::ID_CURR_GATEWAY, "m_ebCurrGateway", nullptr},
            {Para::ID_GROUP_PRO, "groupBox", "<zuvalon_pro_einstellungen>"},
            {Para::ID_NAME_LABEL, "zuvalon_name", "<zuvalon_name>"},
            {Para::ID_NAME, "m_ebZuvalonName", nullptr},
            {Para::ID_WEB, "m_ckWebIntf", "<web_interface_aktiv>"},
            {Para::ID_PASSWORD, "m_btPassword", "<passwort_aendern>"},
            {Para::ID_CLOSE, "m_btClose", "<schliessen>"},
            {Para::ID_TAKE, "m_btOK", "<uebernehmen>"},
            {Para::ID_SAVE, "m_btSave", "<im_zuvalon_pro_speichern>"},
            {Para::ID_LOAD, "m_btLoad", "<aus_zuvalon_pro_laden>"},
            {Para::ID_HELP, "m_btHelp", "<hilfe (f1)>"},
        };
        for (const auto& r : rows) {
          wxWindow* w = d.FindWindow(r.id);
          // A missing window ends the lambda, so the rows after it are not checked in that run.
          ASSERT_NE(w, nullptr) << r.id;
          EXPECT_EQ(w->GetName(), r.name) << r.id;
          if (r.label != nullptr) {
            EXPECT_EQ(config::ToUtf8(w->GetLabel()), r.label) << r.id;
          }
        }
      },
      [](Para& d) { d.m_Record = SampleRecord(); });

  // Neither password dialog is shown here: title, password style and the disabled help button must
  // already be there after construction.
  wDlgZVProPassword prompt(wxGetApp(), nullptr, wDlgZVProPassword::kOpenerId, "passwort");
  EXPECT_EQ(config::ToUtf8(prompt.GetTitle()), "<passwort>");
  EXPECT_TRUE(wxtest::Find<wxTextCtrl>(&prompt, wDlgZVProPassword::ID_PASSWORD)->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(wxtest::IsEnabled(&prompt, wDlgZVProPassword::ID_HELP));
  wDlgNewPassword change(wxGetApp(), nullptr, wDlgNewPassword::kOpenerId, "passwort_aendern");
  EXPECT_EQ(config::ToUtf8(change.GetTitle()), "<dlg_passwort_aendern>");
  for (int id : {wDlgNewPassword::ID_OLD, wDlgNewPassword::ID_NEW, wDlgNewPassword::ID_NEW2})
    EXPECT_TRUE(wxtest::Find<wxTextCtrl>(&change, id)->HasFlag(wxTE_PASSWORD)) << id;
  EXPECT_FALSE(wxtest::IsEnabled(&change, wDlgNewPassword::ID_HELP));
}

// Every label of the three dialogs and every result text has its German
// and English text (labels and the result table are not seen by the
// catalogue check of the sources' literals).
TEST_F(ProDialogsTest, LabelsAndResultTextsAreInBothCatalogues) {
  // Keys are gathered from the running dialogs through the bracket translator and then looked up
  // in the real catalogues. A label that was not translated carries no brackets and is passed
  // over.
  std::vector<std::string> keys;
  // A std::function and not a plain lambda, because the function has to call itself by name to
  // walk down the window tree.
  std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
    const std::string label = config::ToUtf8(w->GetLabel());
    // "<hilfe (f1)>" has 12 characters, so substr(1, 10) gives the key "hilfe (f1)". The size test
    // keeps a bare "<>" out, which would give an empty key.
    if (label.size() > 2 && label.front() == '<' && label.back() == '>')
      keys.push_back(label.substr(1, label.size() - 2));
    for (wxWindow* child : w->GetChildren()) collect(child);
  };
  {
    Para para(wxGetApp(), nullptr, Para::kOpenerId, Para::kOpenerTitle);
    wDlgZVProPassword prompt(wxGetApp(), nullptr, wDlgZVProPassword::kOpenerId, "passwort");
    wDlgNewPassword change(wxGetApp(), nullptr, wDlgNewPassword::kOpenerId, "passwort_aendern");
    for (wxDialog* d : std::initializer_list<wxDialog*>{&para, &prompt, &change}) {
      collect(d);
      const std::string title = config::ToUtf8(d->GetTitle());
      ASSERT_GT(title.size(), 2u);
      keys.push_back(title.substr(1, title.size() - 2));
    }
  }
  // The known codes run from -3 to 247; the loop goes a little beyond on both sides, so a code
  // added near them is covered too. Codes without a key give null and are skipped.
  for (int code = -8; code < 256; ++code)
    if (const char* key = config::ZVProErrorKey(code)) keys.push_back(key);
  // Guards against an empty success: had the walk found no labels, the loops below would check
  // next to nothing and pass.
  ASSERT_GT(keys.size(), 40u);
  const std::string bin = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder);
  for (const char* lang : {"de", "en"}) {
    config::MoCatalogue catalogue;
    ASSERT_TRUE(catalogue.LoadFile(config::CatalogueFilePath(bin + "/", "ZuvalonPro_Config", lang)));
    for (const auto& key : keys) EXPECT_TRUE(catalogue.HasTranslation(key)) << lang << ": " << key;
  }
}

// ---- against the simulated adapter ----

TEST_F(ProDialogsTest, ReadEditAndSaveWithTheRightPassword) {
  // One whole round: Run reads the adapter, the steps edit each group of fields and save, and the
  // prompt is answered from promptAnswer_. The checks after it look at what the simulator holds
  // and not at the dialog, so they cover the way over the wire.
  StartAdapter();
  Run([&](Para& d) {
    EXPECT_EQ(Text(&d, Para::ID_NAME), "Hall 3");
    EXPECT_EQ(Text(&d, Para::ID_CURR_IP), base::DottedAddressText(address_));
    Type(&d, Para::ID_NAME, "Press 12");
    Tick(&d, Para::ID_DHCP, true);
    Type(&d, Para::ID_TIMEOUT, "1000");
    Type(&d, Para::ID_STAT_IP, "192.168.0.50");
    Type(&d, Para::ID_STAT_SUBNET, "255.255.255.0");
    Type(&d, Para::ID_STAT_GATEWAY, "192.168.0.1");
    Tick(&d, Para::ID_WEB, false);
    wxtest::Click(&d, Para::ID_SAVE);
    EXPECT_TRUE(d.IsModal()) << "the dialog stays open";
    EXPECT_EQ(Text(&d, Para::ID_NAME), "Press 12");
  });
  EXPECT_EQ(Boxes(), std::vector<std::string>{"<zvpro_msg_param_success>"});
  EXPECT_EQ(prompts_, 1);
  const auto r = sim_.Record(0);
  EXPECT_EQ(Cut(r, offsetof(Record, deviceName)), "Press 12");
  EXPECT_EQ(r[offsetof(Record, dhcp)], 1);
  // 1000 is 0x03E8, so the high byte 0x03 comes first.
  EXPECT_EQ(r[offsetof(Record, dhcpTimeout)], 0x03);  // 1000 big-endian
  EXPECT_EQ(r[offsetof(Record, dhcpTimeout) + 1], 0xE8);
  EXPECT_EQ(r[offsetof(Record, webInterface)], 0);
  std::uint32_t stat = 0;
  // Copied, because the simulator's record is a plain byte array and the offset need not be
  // aligned for a 32-bit read.
  std::memcpy(&stat, r.data() + offsetof(Record, staticIpAddress), sizeof stat);
  EXPECT_EQ(stat, Ip(192, 168, 0, 50));
  // The password left with the request and is not kept in the record.
  EXPECT_TRUE(AllZero(after_.password, sizeof after_.password));
}

// The typed text is cut to eight characters, so "abcdefghXYZ" goes out as "abcdefgh" and matches.
// "abcdefg" is one short and is refused, which shows that the adapter compares the whole password
// and does not accept a beginning of it.
TEST_F(ProDialogsTest, PasswordsGoOutCutToEightAndAWrongOneIsReported) {
  const struct {
    const char* typed;
    const char* adapterPassword;
    std::vector<std::string> boxes;
    bool written;
  } cases[] = {
      {"secret", "secret", {"<zvpro_msg_param_success>"}, true},
      {"wrong", "secret", {"<zvpro_err_zvp_wr_pwd>"}, false},
      {"abcdefghXYZ", "abcdefgh", {"<zvpro_msg_param_success>"}, true},
      {"abcdefg", "abcdefgh", {"<zvpro_err_zvp_wr_pwd>"}, false},
  };
  for (const auto& c : cases) {
    // A simulator for this row alone, in place of the fixture's sim_. The variable has the name of
    // the namespace, but before "::" C++ looks up namespaces and types only, so the sim:: below
    // still means the namespace.
    sim::ProAdapterSim sim;
    // Run takes its target from address_, so the new address has to be stored there and not in a
    // local variable.
    address_ = clienttest::UniqueLoopbackAddress();
    sim::ProSimAdapter a;
    a.serial = "PW1";
    a.password = c.adapterPassword;
    a.ipAddress = address_;
    sim.AddAdapter(a);
    ASSERT_TRUE(sim.Start(false));
    promptAnswer_ = c.typed;
    Run([](Para& d) {
      Type(&d, Para::ID_NAME, "renamed");
      TypeStationAddress(&d);
      wxtest::Click(&d, Para::ID_SAVE);
    });
    EXPECT_EQ(Boxes(), c.boxes) << c.typed;
    // "ZV PRO" is the name this simulated adapter holds when none is set, so it means that the
    // record was left alone.
    EXPECT_EQ(Cut(sim.Record(0), offsetof(Record, deviceName)), c.written ? "renamed" : "ZV PRO")
        << c.typed;
    EXPECT_TRUE(AllZero(after_.password, sizeof after_.password)) << c.typed;
  }
}

TEST_F(ProDialogsTest, NothingIsSentForAnInvalidAddressOrACancelledPrompt) {
  StartAdapter();
  // The address check comes before the password prompt: rows with a faulty address expect 0
  // prompts, and the cancelled row, whose address is good, expects 1. The address refusals are
  // expected as bare keys, without the brackets that the window translator adds.
  const struct {
    const char* what;
    const char* address;
    const char* mask;
    bool dhcp;
    const char* prompt;
    std::vector<std::string> boxes;
    int prompts;
  } cases[] = {
      {"network address", "192.168.1.0", "255.255.255.0", false, kPassword, {"ip_adresse_netzadresse"}, 0},
      {"broadcast address", "192.168.1.255", "255.255.255.0", false, kPassword,
       {"ip_adresse_subnetz_broadcast"}, 0},
      {"broadcast address, DHCP on", "192.168.1.255", "255.255.255.0", true, kPassword,
       {"ip_adresse_subnetz_broadcast"}, 0},
      // An empty field is no address at all: refused naming the field.
      {"empty address", "", "255.255.255.0", false, kPassword, {"ip_adresse_adapter_ungueltig"}, 0},
      {"mask 0 and 255.255.255.255", "255.255.255.255", "0.0.0.0", false, kPassword, {"ip_adresse_alle_netze"}, 0},
      {"prompt cancelled", "192.168.1.10", "255.255.255.0", false, nullptr, {}, 1},
  };
  for (const auto& c : cases) {
    prompts_ = 0;
    promptAnswer_ = c.prompt;
    Run([&](Para& d) {
      Tick(&d, Para::ID_DHCP, c.dhcp);
      Type(&d, Para::ID_STAT_IP, c.address);
      Type(&d, Para::ID_STAT_SUBNET, c.mask);
      wxtest::Click(&d, Para::ID_SAVE);
      EXPECT_TRUE(d.IsModal());
    });
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    EXPECT_EQ(prompts_, c.prompts) << c.what;
    // All rows use one simulator and its requests add up, so a write by an earlier row would show
    // in the later ones as well.
    EXPECT_EQ(Writes(), 0u) << c.what;
  }
}

// The static values must name a station wherever they travel: in a
// version-3 record, DHCP on or off (with DHCP on they were written
// unchecked). An older record (static bytes not sent) saves whatever the
// static fields hold.
TEST_F(ProDialogsTest, StaticAddressIsCheckedWhereverTheRecordCarriesIt) {
  const struct {
    const char* what;
    std::uint16_t version;
    bool dhcp;
    std::size_t writes;
  } cases[] = {
      {"version 3, DHCP off", 3, false, 0},
      {"version 3, DHCP on", 3, true, 0},
      {"version 2, DHCP off", 2, false, 1},
      {"version 1", 1, false, 1},
  };
  for (const auto& c : cases) {
    sim::ProAdapterSim sim;
    address_ = clienttest::UniqueLoopbackAddress();
    sim::ProSimAdapter a;
    a.serial = "V1";
    a.password = kPassword;
    a.ipAddress = address_;
    // Both values are set alike: the adapter reports a record of this version and accepts a write
    // of the same version.
    a.version = c.version;
    a.acceptedVersion = c.version;
    sim.AddAdapter(a);
    ASSERT_TRUE(sim.Start(false));
    Run([&](Para& d) {
      Tick(&d, Para::ID_DHCP, c.dhcp);
      Type(&d, Para::ID_STAT_IP, "0.0.0.0");
      wxtest::Click(&d, Para::ID_SAVE);
    });
    // Counted here and not with Writes(), which looks at the fixture's simulator and not at this
    // row's own.
    std::size_t writes = 0;
    for (const auto& request : sim.TcpRequests())
      if (request.size() > 3 && request[3] == pro::kRequestWrite) ++writes;
    EXPECT_EQ(writes, c.writes) << c.what;
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.writes != 0 ? "<zvpro_msg_param_success>" : "ip_adresse_null"})
        << c.what;
  }
}

// The shared table of adapter settings typed into the static fields and
// saved, DHCP off and on in turn: a refused row names the field at fault
// and what is wrong, asks no password and writes nothing, and the dialog
// stays; a taken row is what the adapter then holds.
TEST_F(ProDialogsTest, StaticSettingsFollowTheAdapterRule) {
  StartAdapter();
  // Running total of expected writes, since the simulator keeps its requests over all rows. A
  // refused row must leave it as it is, a taken row raises it by one.
  std::size_t writes = 0;
  bool dhcp = false;
  for (const testkit::TypedAdapterSettings& t : testkit::kTypedAdapterSettings) {
    SCOPED_TRACE(std::string(t.address) + " / " + t.mask + " / " + t.gateway + (dhcp ? ", DHCP on" : ""));
    prompts_ = 0;
    std::string expected;
    bool stayed = false;
    Run([&](Para& d) {
      Tick(&d, Para::ID_DHCP, dhcp);
      Type(&d, Para::ID_STAT_IP, t.address);
      Type(&d, Para::ID_STAT_SUBNET, t.mask);
      Type(&d, Para::ID_STAT_GATEWAY, t.gateway);
      const std::string field = t.refusedField;
      const int label = field == "mask" ? Para::ID_SUBNET_LABEL : field == "gateway" ? Para::ID_GATEWAY_LABEL
                                                                                    : Para::ID_IP_LABEL;
      // Built while the dialog is alive, as it needs the text of the label window. A row without a
      // fault builds it too but does not use it.
      expected = config::ToUtf8(config::HostAddressText(config::FieldLabelText(d.FindWindow(label)), t.fault));
      wxtest::Click(&d, Para::ID_SAVE);
      // Noted straight after the click, since Run closes the dialog once the steps return.
      stayed = d.IsModal();
    });
    EXPECT_TRUE(stayed);
    if (t.fault != base::AddressFault::kNone) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{expected});
      EXPECT_EQ(prompts_, 0);
      EXPECT_EQ(Writes(), writes);
    } else {
      EXPECT_EQ(Boxes(), std::vector<std::string>{"<zvpro_msg_param_success>"});
      // The increment changes the total for the following rows as well; EXPECT_EQ evaluates its
      // arguments once, so it counts one write.
      EXPECT_EQ(Writes(), ++writes);
      const auto r = sim_.Record(0);
      // Turns four raw bytes of the adapter's record back into dotted text. A row that is taken
      // must therefore be typed in the table exactly as DottedAddressText writes it.
      auto held = [&r](std::size_t offset) {
        std::uint32_t a = 0;
        std::memcpy(&a, r.data() + offset, sizeof a);
        return base::DottedAddressText(a);
      };
      EXPECT_EQ(held(offsetof(Record, staticIpAddress)), t.address);
      EXPECT_EQ(held(offsetof(Record, staticSubnetMask)), t.mask);
      EXPECT_EQ(held(offsetof(Record, staticGateway)), t.gateway);
      EXPECT_EQ(r[offsetof(Record, dhcp)], dhcp ? 1 : 0);
    }
    // Each row runs with one DHCP state only, so inserting a row into the table swaps the state
    // for the rows after it.
    dhcp = !dhcp;
  }
}

// A password character the code page lacks is refused at the prompt with a
// word, never sent as "?"; the prompt stays open for another try.
TEST_F(ProDialogsTest, PasswordCharactersOutsideTheCodePageAreRefused) {
  StartAdapter();
  int tries = 0;
  // Run is not used because its driver expects the prompt to end with OK. Here OK must leave the
  // prompt open, so this driver tries OK, checks that and then cancels.
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    if (auto* prompt = dynamic_cast<wDlgZVProPassword*>(&d)) {
      ++tries;
      // Two plain letters and one further character, given as its three UTF-8 bytes. The good
      // beginning must not be sent on its own.
      Type(prompt, wDlgZVProPassword::ID_PASSWORD, "ab\xE2\x9C\x93");
      wxtest::Click(prompt, wDlgZVProPassword::ID_OK);
      EXPECT_TRUE(prompt->IsModal());
      // The refusal has left the prompt in its modal loop, and without the Cancel the save would
      // not return.
      wxtest::Click(prompt, wDlgZVProPassword::ID_CANCEL);
    } else if (auto* para = dynamic_cast<Para*>(&d)) {
      TypeStationAddress(para);
      wxtest::Click(para, Para::ID_SAVE);
      if (para->IsModal()) wxtest::Click(para, Para::ID_CLOSE);
    }
  };
  Para dialog(wxGetApp(), nullptr, Para::kOpenerId, Para::kOpenerTitle);
  dialog.m_IpAddress = address_;
  dialog.m_TcpPort = pro::kDefaultTcpPort;
  ASSERT_EQ(dialog.ReadAdapter(), pro::kResultOk);
  dialog.ShowModal();
  // One prompt for one save: after the Cancel the parameter dialog does not ask again.
  EXPECT_EQ(tries, 1);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(config::ToUtf8(script.boxes[0].message), "<zvpro_err_password_chars>");
  EXPECT_EQ(Writes(), 0u);
}

// A failed load keeps the last good record: a later save sends it, not a
// record of zeros.
TEST_F(ProDialogsTest, FailedLoadKeepsTheRecordThatASaveThenSends) {
  StartAdapter("KEEP1");
  Run([&](Para& d) {
    Type(&d, Para::ID_NAME, "edited");
    // With the port changed the load is refused and reported as a time-out, which is the first of
    // the two boxes expected below. The good port is put back before the save.
    d.m_TcpPort = kDeadPort;
    wxtest::Click(&d, Para::ID_LOAD);
    EXPECT_STREQ(d.m_Record.serialNumber, "KEEP1");
    EXPECT_EQ(Text(&d, Para::ID_NAME), "edited") << "the fields keep what they showed";
    d.m_TcpPort = pro::kDefaultTcpPort;
    TypeStationAddress(&d);
    wxtest::Click(&d, Para::ID_SAVE);
  });
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"<zvpro_err_zvp_timeout>", "<zvpro_msg_param_success>"}));
  const auto r = sim_.Record(0);
  EXPECT_EQ(Cut(r, offsetof(Record, serialNumber)), "KEEP1");
  EXPECT_EQ(Cut(r, offsetof(Record, deviceName)), "edited");
  // The ASSERT protects the index in the next line. Version 3 shows that the version read at the
  // start also survived the failed load.
  ASSERT_EQ(sim_.WriteVersions(0).size(), 1u);
  EXPECT_EQ(sim_.WriteVersions(0)[0], 3);
}

TEST_F(ProDialogsTest, LoadShowsWhatTheAdapterHoldsNow) {
  // The name shown after the load comes from the adapter, so the typed text is dropped without a
  // question, and a load that succeeds shows no box.
  StartAdapter("LOAD1", "before");
  Run([&](Para& d) {
    Type(&d, Para::ID_NAME, "typed, not saved");
    wxtest::Click(&d, Para::ID_LOAD);
    EXPECT_EQ(Text(&d, Para::ID_NAME), "before");
  });
  EXPECT_TRUE(Boxes().empty());
}

// A record that no adapter reported is neither written nor taken over.
TEST_F(ProDialogsTest, WithoutARecordSaveAndTakeDoNothing) {
  // The prepare function at the end does nothing, so Run skips its read and the dialog opens
  // without a record. Load is then the one way to get one.
  StartAdapter();
  const int result = Run(
      [&](Para& d) {
        EXPECT_FALSE(d.HasRecord());
        EXPECT_FALSE(wxtest::IsEnabled(&d, Para::ID_SAVE));
        EXPECT_FALSE(wxtest::IsEnabled(&d, Para::ID_TAKE));
        // A load that succeeds makes both usable.
        wxtest::Click(&d, Para::ID_LOAD);
        EXPECT_TRUE(d.HasRecord());
        EXPECT_TRUE(wxtest::IsEnabled(&d, Para::ID_SAVE));
        // Take ends the dialog with kResultTake, so Run does not click Close after it. No password
        // is asked and nothing is written.
        wxtest::Click(&d, Para::ID_TAKE);
      },
      [](Para&) {});
  EXPECT_EQ(result, Para::kResultTake);
  EXPECT_EQ(prompts_, 0);
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(ProDialogsTest, ResultsOfTakeCloseAndTheCloseBox) {
  StartAdapter();
  // Each way of ending closes the dialog itself. The name typed before must not reach the adapter
  // in any of them, which the two checks after the loop confirm for all three runs.
  const struct {
    const char* how;
    std::function<void(Para&)> end;
    int result;
  } cases[] = {
      {"take", [](Para& d) { wxtest::Click(&d, Para::ID_TAKE); }, Para::kResultTake},
      {"close", [](Para& d) { wxtest::Click(&d, Para::ID_CLOSE); }, Para::kResultClose},
      {"close box", [](Para& d) { d.Close(); }, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run([&](Para& d) {
                Type(&d, Para::ID_NAME, "not written");
                c.end(d);
              }),
              c.result)
        << c.how;
  }
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(Cut(sim_.Record(0), offsetof(Record, deviceName)), "Hall 3");
}

// TCP refused: the write goes once more by broadcast (no local address
// here: it fails at once), and that second result is the one shown.
TEST_F(ProDialogsTest, WriteWithoutTcpAnswerIsTriedByBroadcastAndItsResultShown) {
  StartAdapter();
  // The first time-out gets no box of its own: one box is expected although two ways were tried.
  Run([&](Para& d) {
    d.m_TcpPort = kDeadPort;
    TypeStationAddress(&d);
    wxtest::Click(&d, Para::ID_SAVE);
  });
  EXPECT_EQ(Boxes(), std::vector<std::string>{"<zvpro_err_zvp_timeout>"});
  EXPECT_TRUE(AllZero(after_.password, sizeof after_.password));
}

// The writes the save makes, seen through client functions of the test's.
struct WriteCall {
  // Address 0 stands for the broadcast try.
  std::uint32_t address;
  std::uint16_t port;
  std::string password;
};
// The client is reached through plain function pointers, which carry no object, so the calls are
// recorded in globals. The test clears them before each run.
std::vector<WriteCall> g_writes;
// Results for the coming writes, handed out from the front. Once it is empty FakeWrite answers
// with an unknown-answer code, so a write too many changes the outcome as well as the count.
std::vector<int> g_writeResults;

int g_opens = 0;
int g_closes = 0;

// Returns the number of opens so far, which is 1 for the first after the counters were set to 0,
// and the save then goes on to its write.
int PLATFORM_STDCALL FakeInit() { return ++g_opens; }
void PLATFORM_STDCALL FakeExit() { ++g_closes; }
// The retry test gives the dialog its record through prepare, so no read has to succeed.
int PLATFORM_STDCALL FakeRead(std::uint32_t, std::uint16_t, Record*) { return pro::kErrTimeout; }
int PLATFORM_STDCALL FakeWrite(std::uint32_t address, std::uint16_t port, Record* record) {
  // The password is copied at the moment of the call, because the dialog wipes the record
  // afterwards. The length is limited to 9 bytes, so a field without a terminator is not read
  // further.
  g_writes.push_back({address, port, std::string(record->password, strnlen(record->password, 9))});
  if (g_writeResults.empty()) return pro::kErrUnknownAnswer;
  const int result = g_writeResults.front();
  g_writeResults.erase(g_writeResults.begin());
  return result;
}
int PLATFORM_STDCALL FakePassword(std::uint32_t, std::uint16_t, const char*, const char*) {
  return pro::kErrTimeout;
}

TEST_F(ProDialogsTest, SaveRetriesByBroadcastOnlyAfterNoAnswer) {
  // Registered by pointer to a local object, so it has to be taken back before the test returns;
  // TearDown does it as well if an ASSERT ends the test earlier.
  const config::ProClientFunctions fake{&FakeInit, &FakeExit, &FakeRead, &FakeWrite, &FakePassword};
  config::SetProClientFunctions(&fake);
  // A port other than the default, so the check on each write shows that the broadcast try takes
  // the dialog's port too.
  constexpr std::uint16_t kPort = 7790;
  // Only -2, no answer, leads to a second write, and then the second result is the one reported.
  // With {-2, 244} the first write times out, the broadcast returns 244, and the box names the
  // wrong password. With {244} the adapter has answered, so one write is all.
  const struct {
    std::vector<int> results;
    std::size_t writes;
    const char* box;
  } cases[] = {
      {{0}, 1, "<zvpro_msg_param_success>"},
      {{-2, 0}, 2, "<zvpro_msg_param_success>"},
      {{-2, -2}, 2, "<zvpro_err_zvp_timeout>"},
      {{-2, 244}, 2, "<zvpro_err_zvp_wr_pwd>"},
      {{-2, 241}, 2, "Error 000000F1"},
      {{244}, 1, "<zvpro_err_zvp_wr_pwd>"},
      {{242}, 1, "<zvpro_err_zvp_busy>"},
      {{-1}, 1, "<zvpro_err_zvp_unknown>"},
  };
  for (const auto& c : cases) {
    g_writes.clear();
    g_writeResults = c.results;
    g_opens = g_closes = 0;
    Run(
        [](Para& d) {
          TypeStationAddress(&d);
          wxtest::Click(&d, Para::ID_SAVE);
        },
        [&](Para& d) {
          d.m_Record = SampleRecord();
          d.m_TcpPort = kPort;
        });
    const std::string which = std::to_string(c.results.front());
    // An ASSERT and not an EXPECT, because the lines below index g_writes.
    ASSERT_EQ(g_writes.size(), c.writes) << which;
    EXPECT_EQ(g_writes[0].address, address_) << which;
    if (c.writes == 2) {
      EXPECT_EQ(g_writes[1].address, 0u) << which;
    }
    for (const auto& w : g_writes) {
      EXPECT_EQ(w.port, kPort) << which;
      // Both tries must carry the password, so the record may be wiped only after the second one
      // and not between them.
      EXPECT_EQ(w.password, kPassword) << which;
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << which;
    EXPECT_TRUE(AllZero(after_.password, sizeof after_.password)) << which;
    // Both writes of one save within one use of the client, closed after it.
    EXPECT_EQ(g_opens, 1) << which;
    EXPECT_EQ(g_closes, 1) << which;
  }
  config::SetProClientFunctions(nullptr);
}

TEST_F(ProDialogsTest, PasswordChange) {
  StartAdapter();
  // The rows build on each other and must keep their order: the fourth changes the adapter's
  // password to "newpass" and the fifth gives that as the old one. An empty new password is
  // accepted.
  const struct {
    const char* what;
    const char* oldPassword;
    const char* newPassword;
    const char* repeated;
    std::vector<std::string> boxes;
    const char* adapterAfter;
  } cases[] = {
      {"repetition differs", kPassword, "newpass", "newpasx", {"<zvpro_err_invalid_new_password>"},
       kPassword},
      {"differs in case", kPassword, "newpass", "NEWPASS", {"<zvpro_err_invalid_new_password>"},
       kPassword},
      {"wrong old password", "guess", "newpass", "newpass", {"<zvpro_err_zvp_wr_pwd>"}, kPassword},
      {"changed", kPassword, "newpass", "newpass", {"<zvpro_msg_password_set>"}, "newpass"},
      {"changed to empty", "newpass", "", "", {"<zvpro_msg_password_set>"}, ""},
  };
  for (const auto& c : cases) {
    bool stayedOpen = false;
    change_ = [&](wDlgNewPassword& d) {
      Type(&d, wDlgNewPassword::ID_OLD, c.oldPassword);
      Type(&d, wDlgNewPassword::ID_NEW, c.newPassword);
      Type(&d, wDlgNewPassword::ID_NEW2, c.repeated);
      wxtest::Click(&d, wDlgNewPassword::ID_OK);
      // A repetition that differs, also in case alone, is refused inside the dialog, which then
      // stays open and has to be cancelled here. In the other rows the dialog is expected to close
      // on OK, and the box tells what the adapter said.
      stayedOpen = d.IsModal();
      if (stayedOpen) {
        EXPECT_EQ(Text(&d, wDlgNewPassword::ID_NEW2), c.repeated) << "the typed text stays";
        wxtest::Click(&d, wDlgNewPassword::ID_CANCEL);
      }
    };
    Run([](Para& d) { wxtest::Click(&d, Para::ID_PASSWORD); });
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    EXPECT_EQ(sim_.Password(0), c.adapterAfter) << c.what;
  }
}

// The keys are typed one by one so that the field's own length limit applies: of "abcdefghi" the
// ninth character is dropped.
TEST_F(ProDialogsTest, ChangeDialogTakesEightCharactersAndHandsTheTextsOver) {
  wxtest::ModalScript script;
  bool ninthRefused = false;
  script.driver = [&](wxDialog& dialog) {
    // A cast to a reference throws if another kind of dialog turns up, where a pointer would give
    // null.
    auto& d = dynamic_cast<wDlgNewPassword&>(dialog);
    for (int id : {wDlgNewPassword::ID_OLD, wDlgNewPassword::ID_NEW, wDlgNewPassword::ID_NEW2}) {
      auto* field = wxtest::Find<wxTextCtrl>(&d, id);
      for (char c : std::string("abcdefghi")) wxtest::TypeChar(field, c);
      EXPECT_EQ(Text(&d, id), "abcdefgh") << id;
    }
    // Set after the loop over the fields, so the check below fails if the driver did not run or
    // stopped on the way.
    ninthRefused = true;
    wxtest::Click(&d, wDlgNewPassword::ID_OK);
  };
  wDlgNewPassword change(wxGetApp(), nullptr, wDlgNewPassword::kOpenerId, "passwort_aendern");
  EXPECT_EQ(change.ShowModal(), wDlgNewPassword::kResultOk);
  EXPECT_TRUE(ninthRefused);
  EXPECT_EQ(config::ToUtf8(change.m_OldPassword), "abcdefgh");
  EXPECT_EQ(config::ToUtf8(change.m_NewPassword), "abcdefgh");
  // The texts outlive ShowModal so that the caller can use them, and this call ends that: it
  // clears both members and the old-password field.
  change.WipePasswords();
  EXPECT_TRUE(change.m_OldPassword.empty());
  EXPECT_TRUE(change.m_NewPassword.empty());
  EXPECT_EQ(Text(&change, wDlgNewPassword::ID_OLD), "");
}

// Unlike the change dialog, the prompt keeps a text longer than eight characters whole; the cut
// happens when the password is sent. After Cancel m_Password is empty although a text was typed.
TEST_F(ProDialogsTest, PromptTakesAPasswordOfAnyLength) {
  const struct {
    const char* how;
    int button;
    int result;
    const char* password;
  } cases[] = {
      {"ok", wDlgZVProPassword::ID_OK, wDlgZVProPassword::kResultOk, "a password longer than eight"},
      {"cancel", wDlgZVProPassword::ID_CANCEL, wDlgZVProPassword::kResultCancel, ""},
  };
  for (const auto& c : cases) {
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      Type(&d, wDlgZVProPassword::ID_PASSWORD, "a password longer than eight");
      wxtest::Click(&d, c.button);
    };
    wDlgZVProPassword prompt(wxGetApp(), nullptr, wDlgZVProPassword::kOpenerId, "passwort");
    EXPECT_EQ(prompt.ShowModal(), c.result) << c.how;
    EXPECT_EQ(config::ToUtf8(prompt.m_Password), c.password) << c.how;
  }
}

// Without a client every adapter operation says so.
TEST_F(ProDialogsTest, ClientThatCannotBeOpenedIsReported) {
  StartAdapter();
  // A startup result other than zero makes opening the client fail, and each operation below then
  // ends with the unknown-answer code.
  clienttest::SocketSeam::startupResult = 10091;
  // New password and repetition are the same, so the change dialog lets them through and the
  // operation gets as far as the client.
  change_ = [](wDlgNewPassword& d) {
    Type(&d, wDlgNewPassword::ID_OLD, kPassword);
    Type(&d, wDlgNewPassword::ID_NEW, "x");
    Type(&d, wDlgNewPassword::ID_NEW2, "x");
    wxtest::Click(&d, wDlgNewPassword::ID_OK);
  };
  Run(
      [](Para& d) {
        // Calling the read directly returns the code and shows no box. The three boxes expected
        // below therefore belong to the three clicks.
        EXPECT_EQ(d.ReadAdapter(), pro::kErrUnknownAnswer);
        wxtest::Click(&d, Para::ID_LOAD);
        wxtest::Click(&d, Para::ID_SAVE);
        wxtest::Click(&d, Para::ID_PASSWORD);
      },
      [](Para& d) { d.m_Record = SampleRecord(); });
  EXPECT_EQ(Boxes(), std::vector<std::string>(3, "<zvpro_err_zvp_unknown>"));
  EXPECT_TRUE(sim_.TcpRequests().empty());
  EXPECT_TRUE(AllZero(after_.password, sizeof after_.password));
}

TEST_F(ProDialogsTest, ReadFromAddressZeroFailsAtOnce) {
  StartAdapter();
  Para dialog(wxGetApp(), nullptr, Para::kOpenerId, Para::kOpenerTitle);
  dialog.m_Record = SampleRecord();
  dialog.m_IpAddress = 0;
  // For a write address 0 means broadcast, but a read needs one definite adapter: it returns the
  // time-out code without connecting and leaves the record as it was.
  EXPECT_EQ(dialog.ReadAdapter(), pro::kErrTimeout);
  EXPECT_STREQ(dialog.m_Record.serialNumber, "ZVP9");
  EXPECT_TRUE(sim_.TcpRequests().empty());
}

}  // namespace

// The dialogs are built with wxGetApp(), so the application object has to be of the program's own
// class before the first test creates one.
int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
