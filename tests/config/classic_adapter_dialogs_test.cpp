// The classic adapter address dialog and the classic adapter parameter and
// firmware dialog in the started program, against simulated classic
// adapters on loopback addresses of their own: what the user sees, what
// reaches the adapter, and what is refused before anything is sent.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapterclients/zv_para_image.h"
#include "base/address_rule.h"
#include "config/adapters/wdlg_zv_adr.h"
#include "config/adapters/wdlg_zv_para.h"
#include "config/frame/choice_lists.h"
#include "config/frame/field_refusal.h"
#include "config/frame/wx_texts.h"
#include "config/frame/wdlg_buspara.h"
#include "tests/adapterclients/client_test_support.h"
#include "tests/config/main_window_fixture.h"
#include "tests/config/narrow_setting.h"
#include "tests/properties/simulated_adapters.h"
#include "tests/support/typed_addresses.h"
#include "tests/support/wx_test_kit.h"

namespace {

namespace classic = adapterclients::classic;
using config::wDlgZVAdr;
using config::wDlgZVPara;

// The modal result these tests expect when a dialog is left through its close button. Both dialogs
// must return it, and it differs from their saved and take-over results.
constexpr int kCancelled = 5101;
// Bytes of one download frame. The progress test computes its expected reports from this, so it
// has to match the frame size the client sends.
constexpr std::size_t kSaveChunk = 240;

std::uint32_t Address(const char* dotted) { return sim::ParseAddress(dotted); }

wxString Text(wxWindow& dialog, int id) {
  auto* field = wxtest::Find<wxTextCtrl>(&dialog, id);
  return field != nullptr ? field->GetValue() : wxString("<none>");
}

// ChangeValue sends no text event, so a typed text reaches the dialog only when a button handler
// reads the field. The ASSERT leaves just this helper; the calling driver goes on with its next
// click.
void SetText(wxWindow& dialog, int id, const char* text) {
  auto* field = wxtest::Find<wxTextCtrl>(&dialog, id);
  ASSERT_NE(field, nullptr) << id;
  field->ChangeValue(text);
}

// Each test starts a simulated adapter, opens a dialog on it and hands the user's part to a
// ModalScript driver. That driver runs inside ShowModal, so what it finds is checked there, while
// the adapter's state and the dialog's record are checked after ShowModal returns.
class ClassicDialogsTest : public configtest::MainWindowTest {
 protected:
  // The client binds no UDP port of this machine: the dialogs talk to the
  // adapters over TCP only, and other programs may hold the search port.
  void SetUp() override {
    // Set before Start so that it already holds while the program comes up. The flag is static and
    // outlives the test object, which is why TearDown has to reset it.
    clienttest::SocketSeam::emptyAddressTable = true;
    Start("");
  }
  void TearDown() override {
    // Tests install watches that capture their own local variables by reference. Those locals are
    // gone when TearDown runs, so the watch must be emptied before another test can trigger it.
    config::SetClassicProgressWatch({});
    clienttest::SocketSeam::emptyAddressTable = false;
  }

  // One adapter, reachable at its own loopback address on port 1099; it
  // comes back on that port after a restart.
  void StartAdapter(const char* type, const char* version, std::uint8_t hsa = 31) {
    // No address is set here; the simulation supplies it and address_ reads it back below.
    sim::ClassicSimAdapter a;
    a.serial = 1;
    a.deviceType = type;
    a.version = version;
    a.subnetMask = Address("255.255.255.0");
    a.gateway = 0;
    a.bus.hsa = hsa;
    a.restartPort = props_test::kLiteAdapterPort;
    // The right side is evaluated first, so when a test calls this in a loop the previous
    // simulation is still running while the new one starts. It ends only with the assignment.
    sim_ = props_test::StartLiteOnLoopback({a});
    ASSERT_NE(sim_, nullptr);
    address_ = sim_->Adapter(0).ipAddress;
  }

  // Builds the dialog without showing it, so that a test can call ReadAdapter first. The two flags
  // say which adapter kinds ReadAdapter may accept. The caller owns the dialog, and m_Paras can
  // still be read after the modal loop has ended.
  std::unique_ptr<wDlgZVPara> OpenFor(bool zv, bool zv50) {
    auto dialog = std::make_unique<wDlgZVPara>(wxGetApp(), Frame(), 1, "zuvalon_eigenschaften");
    dialog->m_bOpenedForZV = zv;
    dialog->m_bOpenedForZV50 = zv50;
    return dialog;
  }

  // Counts over the frames the current simulation has recorded so far. After more than one save,
  // compare with the earlier count and not with zero. It needs a live sim_.
  int DownloadFrames() {
    int n = 0;
    for (const auto& f : sim_->Frames(0)) n += f.command == classic::kCmdDownload ? 1 : 0;
    return n;
  }

  // Declared before sim_ and therefore destroyed after it.
  clienttest::SocketSeam seam_;
  std::unique_ptr<sim::ClassicAdapterSim> sim_;
  // Stays 0 until StartAdapter has run, and 0 is an address ReadAdapter refuses.
  std::uint32_t address_ = 0;
};

// ---- the address dialog ----

// The typed texts of the shared tables: a text the rule cannot read and the
// two addresses no adapter can take are refused naming the field and what
// is wrong (0.0.0.0 was refused as no a.b.c.d), the dialog stays; without a
// mask, a host part is not judged.
TEST_F(ClassicDialogsTest, AddressDialogReturnsOnlyAnAddressAnAdapterCanTake) {
  struct Row {
    std::string typed;
    std::string taken;  // the address returned, or empty: refused
    base::AddressFault fault;
  };
  // The second row has blanks around the address: they are dropped and the address is taken.
  std::vector<Row> rows = {
      {"10.0.0.5", "10.0.0.5", base::AddressFault::kNone},
      {" 192.168.2.7 ", "192.168.2.7", base::AddressFault::kNone},
      {"10.0.0", "", base::AddressFault::kNotAnIpAddress},
      {"abc", "", base::AddressFault::kNotAnIpAddress},
  };
  for (const testkit::TypedAddress& t : testkit::kTypedAddresses)
    rows.push_back({t.text, t.ipTaken ? t.ipStored : "", t.ipTaken ? base::AddressFault::kNone
                                                                    : base::AddressFault::kNotAnIpAddress});
  for (const testkit::TypedAdapterSettings& t : testkit::kTypedAdapterSettings) {
    const bool noDevice = std::string(t.refusedField) == "address" &&
                          (t.fault == base::AddressFault::kUnspecifiedAddress ||
                           t.fault == base::AddressFault::kAllOnesAddress);
    rows.push_back({t.address, noDevice ? "" : t.address, noDevice ? t.fault : base::AddressFault::kNone});
  }
  // Handed in as the current address. It must come back untouched after a refusal, so no row's
  // taken address should equal it, or a save would prove nothing.
  const std::uint32_t present = Address("192.168.1.10");
  for (const Row& r : rows) {
    SCOPED_TRACE("\"" + r.typed + "\"");
    wDlgZVAdr dialog(wxGetApp(), Frame(), 1, "zuvalon_eigenschaften");
    dialog.m_IpAddress = present;
    wxtest::ModalScript script;
    bool stayedOpen = false;
    // Runs while ShowModal below is blocking. ShowModal returns only once a click in here has
    // ended the modal loop.
    script.driver = [&](wxDialog& d) {
      EXPECT_EQ(Text(d, wDlgZVAdr::ID_OLD_ADDRESS), "192.168.1.10");
      EXPECT_EQ(Text(d, wDlgZVAdr::ID_NEW_ADDRESS), "192.168.1.10");
      EXPECT_FALSE(wxtest::Find<wxTextCtrl>(&d, wDlgZVAdr::ID_OLD_ADDRESS)->IsEditable());
      EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgZVAdr::ID_HELP)) << "no help file";
      SetText(d, wDlgZVAdr::ID_NEW_ADDRESS, r.typed.c_str());
      wxtest::Click(&d, wDlgZVAdr::ID_SAVE);
      // An accepted save ends the modal loop, so a dialog that is still modal has refused the
      // text. It must then be closed here, or ShowModal would not return.
      if (d.IsModal()) {
        stayedOpen = true;
        wxtest::Click(&d, wDlgZVAdr::ID_CLOSE);
      }
    };
    const int result = dialog.ShowModal();
    if (!r.taken.empty()) {
      EXPECT_EQ(result, wDlgZVAdr::kResultSaved);
      EXPECT_EQ(dialog.m_IpAddress, Address(r.taken.c_str()));
      EXPECT_TRUE(script.boxes.empty());
    } else {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(result, kCancelled);
      EXPECT_EQ(dialog.m_IpAddress, present) << "the caller sends nothing";
      ASSERT_EQ(script.boxes.size(), 1u);
      // Naming the field and what is wrong.
      wxString label = config::Tr("neue_ip_adresse");
      // The message names the field without the colon of its label, so a label "X:" has to be
      // compared as "X".
      if (label.EndsWith(":")) label.RemoveLast();
      EXPECT_EQ(script.boxes[0].message, config::HostAddressText(label, r.fault));
    }
  }
}

// ---- the parameter dialog: reading ----

TEST_F(ClassicDialogsTest, ReadAcceptsOnlyTheKindsTheOpenerAccepts) {
  // With both flags set the ZV50 is accepted but "XY-MPI" is not, so the kind is judged by the
  // whole type name and not by the "-MPI" ending.
  struct Row {
    const char* type;
    bool zv, zv50, accepted;
  } rows[] = {
      {"ZV-MPI", true, false, true},  {"ZV-MPI", false, true, false},
      {"ZV50", true, false, false},   {"ZV50", false, true, true},
      {"ZV50", true, true, true},     {"XY-MPI", true, true, false},
  };
  for (const Row& r : rows) {
    StartAdapter(r.type, "V1.050");
    auto dialog = OpenFor(r.zv, r.zv50);
    EXPECT_EQ(dialog->ReadAdapter(address_), r.accepted) << r.type << " " << r.zv << r.zv50;
    if (r.accepted) {
      EXPECT_EQ(dialog->m_Paras.address, address_);
      EXPECT_EQ(dialog->m_Paras.subnetMask, Address("255.255.255.0"));
    } else {
      // The dialog is new for each row, so an address of 0 shows that the refused read wrote
      // nothing into the record.
      EXPECT_EQ(dialog->m_Paras.address, 0u) << "nothing taken from a refused adapter";
    }
  }
}

TEST_F(ClassicDialogsTest, FailedLoadKeepsTheLastGoodRecord) {
  // An HSA of 63 differs from the fixture's default of 31, so the check below shows that the value
  // really came from this adapter.
  StartAdapter("ZV-MPI", "V1.050", 63);
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  const classic::ZVAdapterParas good = dialog->m_Paras;
  EXPECT_EQ(good.hsa, 63);
  EXPECT_FALSE(dialog->ReadAdapter(0)) << "0.0.0.0 names no adapter";
  // From here on address_ leads nowhere and sim_ is null, so neither sim_ nor DownloadFrames may
  // be used in the rest of this test.
  sim_.reset();  // the adapter is gone
  EXPECT_FALSE(dialog->ReadAdapter(address_));
  // Comparing bytes covers the whole record, including fields that may be added to it later.
  EXPECT_EQ(std::memcmp(&dialog->m_Paras, &good, sizeof good), 0);

  // The load button reports the failure and the take-over returns the good
  // record.
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    wxtest::Click(&d, wDlgZVPara::ID_LOAD);
    wxtest::Click(&d, wDlgZVPara::ID_OK);
  };
  // The failed load does not block the take-over, because the record read before the dialog was
  // shown is still valid.
  EXPECT_EQ(dialog->ShowModal(), wDlgZVPara::kResultTakeOver);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("zv_err_read_paras"));
  EXPECT_EQ(std::memcmp(&dialog->m_Paras, &good, sizeof good), 0);
}

TEST_F(ClassicDialogsTest, ControlsFollowTheFirmwareVersion) {
  // V1.049 and V1.050 lie on the two sides of the limit for DHCP. Autodetection is enabled only in
  // the ZV50 row.
  struct Row {
    const char* type;
    const char* version;
    bool dhcp, autodetect;
  } rows[] = {
      {"ZV-MPI", "V1.049", false, false},
      {"ZV-MPI", "V1.050", true, false},
      {"ZV50", "V2.010", true, true},
  };
  for (const Row& r : rows) {
    StartAdapter(r.type, r.version);
    // Both kinds are allowed so that one loop can serve the ZV-MPI and the ZV50 rows.
    auto dialog = OpenFor(true, true);
    ASSERT_TRUE(dialog->ReadAdapter(address_)) << r.version;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      EXPECT_EQ(Text(d, wDlgZVPara::ID_FW_VERSION_ADAPTER), r.version);
      EXPECT_EQ(Text(d, wDlgZVPara::ID_IP), props_test::DottedText(address_));
      EXPECT_EQ(Text(d, wDlgZVPara::ID_MASK), "255.255.255.0");
      EXPECT_EQ(Text(d, wDlgZVPara::ID_GATEWAY), "0.0.0.0");
      EXPECT_EQ(wxtest::Find<wxComboBox>(&d, wDlgZVPara::ID_HSA)->GetValue(), "31");
      EXPECT_EQ(wxtest::IsEnabled(&d, wDlgZVPara::ID_DHCP), r.dhcp) << r.version;
      EXPECT_EQ(wxtest::IsEnabled(&d, wDlgZVPara::ID_AUTODETECT), r.autodetect) << r.version;
      EXPECT_TRUE(wxtest::IsEnabled(&d, wDlgZVPara::ID_IP));
      if (r.dhcp) {
        wxtest::Find<wxCheckBox>(&d, wDlgZVPara::ID_DHCP)->SetValue(true);
        // SetValue changes a check box without sending an event, so the click is made by hand and
        // processed at once. Without it the dialog's handler would not run and the fields would
        // stay enabled. The event carries no checked state, so the handler has to ask the control.
        wxCommandEvent click(wxEVT_CHECKBOX, wDlgZVPara::ID_DHCP);
        d.FindWindow(wDlgZVPara::ID_DHCP)->GetEventHandler()->ProcessEvent(click);
        for (int id : {wDlgZVPara::ID_IP, wDlgZVPara::ID_MASK, wDlgZVPara::ID_GATEWAY})
          EXPECT_FALSE(wxtest::IsEnabled(&d, id)) << id;
      }
      // In the ZV50 row DHCP is already ticked at this point, so this also covers both options
      // being on together.
      if (r.autodetect) {
        wxtest::Find<wxCheckBox>(&d, wDlgZVPara::ID_AUTODETECT)->SetValue(true);
        wxCommandEvent click(wxEVT_CHECKBOX, wDlgZVPara::ID_AUTODETECT);
        d.FindWindow(wDlgZVPara::ID_AUTODETECT)->GetEventHandler()->ProcessEvent(click);
        for (int id : {wDlgZVPara::ID_BAUD, wDlgZVPara::ID_HSA, wDlgZVPara::ID_PROFILE,
                       wDlgZVPara::ID_BUSPARA})
          EXPECT_FALSE(wxtest::IsEnabled(&d, id)) << id;
        // Detection takes over the bus's values, but the adapter's own address on the bus remains
        // the user's choice.
        EXPECT_TRUE(wxtest::IsEnabled(&d, wDlgZVPara::ID_OWN_ADDRESS));
      }
      wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
    };
    EXPECT_EQ(dialog->ShowModal(), kCancelled);
  }
}

// ---- the parameter dialog: saving ----

TEST_F(ClassicDialogsTest, SaveSendsTheEditedRecordWithProgressAndRestarts) {
  StartAdapter("ZV-MPI", "V1.050");
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  // Installed after ReadAdapter, so the list holds only reports made from the save onwards.
  config::SetClassicProgressWatch([&](std::int32_t done, std::int32_t total) {
    calls.emplace_back(done, total);
  });
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    auto* hsa = wxtest::Find<wxComboBox>(&d, wDlgZVPara::ID_HSA);
    wxtest::Choose(hsa, hsa->FindString("63"));
    wxtest::Find<wxSpinCtrl>(&d, wDlgZVPara::ID_OWN_ADDRESS)->SetValue(5);
    SetText(d, wDlgZVPara::ID_GATEWAY, "0.0.0.0");
    // Saving leaves the dialog open; the OK click afterwards is what ends it with the take-over
    // result. The script lists no answers, and the restart checked below shows that the questions
    // are then answered with yes.
    wxtest::Click(&d, wDlgZVPara::ID_SAVE);
    wxtest::Click(&d, wDlgZVPara::ID_OK);
  };
  ASSERT_EQ(dialog->ShowModal(), wDlgZVPara::kResultTakeOver);

  // For a total of 500 the reports would be 0, 240, 480 and 500. For an exact multiple such as 480
  // they would be 0, 240 and 480: the strict comparison in the loop stops before the last full
  // frame, so the total is not expected twice.
  std::vector<std::pair<std::int32_t, std::int32_t>> expected;
  const auto total = static_cast<std::int32_t>(adapterclients::ZVParaImage::kDownloadSize);
  expected.emplace_back(0, total);
  // One report per frame of 240 bytes after the first, then the whole.
  for (std::size_t sent = 0; sent + kSaveChunk < adapterclients::ZVParaImage::kDownloadSize;) {
    sent += kSaveChunk;
    expected.emplace_back(static_cast<std::int32_t>(sent), total);
  }
  expected.emplace_back(total, total);
  EXPECT_EQ(calls, expected);

  // Exactly two boxes in this order: the question before the save, then the success message that
  // asks about the restart.
  ASSERT_EQ(script.boxes.size(), 2u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("question_save_zv_params"));
  EXPECT_EQ(script.boxes[1].message, config::Tr("question_success_restart_zv"));
  EXPECT_EQ(script.boxes[0].caption, config::Tr("msg_caption_question"));
  const sim::ClassicSimAdapter now = sim_->Adapter(0);
  EXPECT_EQ(now.bus.hsa, 63);
  EXPECT_EQ(now.bus.fdlAddress, 5);
  EXPECT_TRUE(sim_->Restarted(0));
  EXPECT_EQ(dialog->m_Paras.hsa, 63) << "the take-over returns what was saved";
  EXPECT_EQ(dialog->m_Paras.fdlAddress, 5);
}

TEST_F(ClassicDialogsTest, UserProfileTimingFromTheBusParameterDialogIsSaved) {
  StartAdapter("ZV-MPI", "V1.050");
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  // Window id of the slot time field in the bus parameter dialog.
  constexpr int kTslotField = 1355;
  constexpr std::uint16_t kEditedTslot = 999;
  wxtest::ModalScript script;
  script.answers = {wxID_YES, wxID_NO};  // save, no restart
  // The driver is called for each modal dialog, and the click on ID_BUSPARA opens a second one
  // from within the first call. The cast tells them apart; the inner call must end its dialog
  // before the outer one can go on to the save.
  script.driver = [&](wxDialog& d) {
    if (dynamic_cast<config::wDlgBuspara*>(&d) != nullptr) {
      SetText(d, kTslotField, "999");
      wxtest::Click(&d, config::wDlgBuspara::kResultOk);
      return;
    }
    auto* hsa = wxtest::Find<wxComboBox>(&d, wDlgZVPara::ID_HSA);
    // Choosing HSA 15 also lowers the upper limit of the own address to 15, which the next check
    // reads.
    wxtest::Choose(hsa, hsa->FindString("15"));
    EXPECT_EQ(wxtest::Find<wxSpinCtrl>(&d, wDlgZVPara::ID_OWN_ADDRESS)->GetMax(), 15);
    auto* profile = wxtest::Find<wxComboBox>(&d, wDlgZVPara::ID_PROFILE);
    // The profile is chosen before the bus parameter dialog is opened, so that the edited timing
    // belongs to profile 4.
    wxtest::Choose(profile, profile->FindString(config::BusProfileText(4)));
    wxtest::Click(&d, wDlgZVPara::ID_BUSPARA);
    wxtest::Click(&d, wDlgZVPara::ID_SAVE);
    wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
  };
  dialog->ShowModal();
  // The parameter dialog and the bus parameter dialog. The two questions of the save are message
  // boxes and do not count here.
  EXPECT_EQ(script.dialogsShown, 2);
  // The dialog was left through its close button, yet the record holds the new values: it is the
  // save that updates m_Paras, not only the take-over.
  EXPECT_EQ(dialog->m_Paras.busProfile, 4);
  EXPECT_EQ(dialog->m_Paras.busBlock.tslot, kEditedTslot);
  EXPECT_EQ(sim_->Adapter(0).bus.tslot, kEditedTslot);
  EXPECT_EQ(sim_->Adapter(0).bus.hsa, 15);
}

TEST_F(ClassicDialogsTest, SaveIsRefusedWhileNoRecordWasRead) {
  StartAdapter("ZV-MPI", "V1.050");
  // ReadAdapter is deliberately not called, so the dialog opens without a record.
  auto dialog = OpenFor(true, false);
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    // This is the adapter's real address, so a save that was wrongly attempted would reach the
    // simulation and show up in its frames.
    SetText(d, wDlgZVPara::ID_IP, props_test::DottedText(address_).c_str());
    SetText(d, wDlgZVPara::ID_MASK, "255.255.255.0");
    wxtest::Click(&d, wDlgZVPara::ID_SAVE);
    wxtest::Click(&d, wDlgZVPara::ID_OK);
  };
  dialog->ShowModal();
  // A single box means that the refusal comes before the question whether to save.
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::Tr("zv_err_save_paras"));
  EXPECT_TRUE(sim_->Frames(0).empty());
  EXPECT_EQ(dialog->m_Paras.address, 0u) << "no zeroed or typed record is taken over as read";
}

TEST_F(ClassicDialogsTest, AnHsaTheListLacksIsWrittenBackUnchanged) {
  // The HSA list has no entry for 20, so the combo box shows no selection. The save must then keep
  // the value that was read and not derive one from the selection index.
  StartAdapter("ZV-MPI", "V1.050", 20);
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  wxtest::ModalScript script;
  script.answers = {wxID_YES, wxID_NO};  // save, no restart
  script.driver = [&](wxDialog& d) {
    EXPECT_EQ(wxtest::Find<wxComboBox>(&d, wDlgZVPara::ID_HSA)->GetSelection(), wxNOT_FOUND);
    wxtest::Click(&d, wDlgZVPara::ID_SAVE);
    wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
  };
  dialog->ShowModal();
  // Proves that a record was really sent. Without this check an HSA of 20 would also be found if
  // nothing had been saved.
  EXPECT_GT(DownloadFrames(), 0);
  EXPECT_EQ(sim_->Adapter(0).bus.hsa, 20);
  EXPECT_FALSE(sim_->Restarted(0));
}

TEST_F(ClassicDialogsTest, AutodetectSavesTheDetectionBaudByte) {
  StartAdapter("ZV50", "V2.010");
  auto dialog = OpenFor(false, true);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  wxtest::ModalScript script;
  script.answers = {wxID_YES, wxID_NO};
  script.driver = [&](wxDialog& d) {
    // No click event is sent here, unlike in ControlsFollowTheFirmwareVersion, so the save itself
    // has to read the state of the check box.
    wxtest::Find<wxCheckBox>(&d, wDlgZVPara::ID_AUTODETECT)->SetValue(true);
    wxtest::Click(&d, wDlgZVPara::ID_SAVE);
    wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
  };
  dialog->ShowModal();
  EXPECT_EQ(dialog->m_Paras.busBlock.baudIndex, config::kAutodetectBaudByte);
  // The image carries the bus block's baud byte at 3527 (the download
  // leaves out the image's first 44 bytes).
  constexpr std::size_t kBaudByteInDownload = 3527 - adapterclients::ZVParaImage::kDownloadOffset;
  // The simulation's image begins where the download begins. With the 44 bytes left out, the baud
  // byte is at 3527 - 44 = 3483, and the size is asserted before that index is used.
  const std::vector<std::uint8_t> image = sim_->ParameterImage(0);
  ASSERT_GT(image.size(), kBaudByteInDownload);
  EXPECT_EQ(image[kBaudByteInDownload], config::kAutodetectBaudByte);
}

TEST_F(ClassicDialogsTest, UnusableIpSettingsAreRefusedBeforeAnyDownload) {
  // A text the rule cannot read is refused naming the field.
  struct Row {
    int field;
    const char* text;
  } rows[] = {
      {wDlgZVPara::ID_IP, "192.168.1"}, {wDlgZVPara::ID_MASK, "255.255.255.256"}, {wDlgZVPara::ID_GATEWAY, "gw"},
      // Sent as 0.0.0.0 before: an adapter's field needs an address.
      {wDlgZVPara::ID_GATEWAY, ""},     {wDlgZVPara::ID_MASK, " "},
  };
  // One adapter serves all rows, because no row may change it.
  StartAdapter("ZV-MPI", "V1.050");
  for (const Row& r : rows) {
    auto dialog = OpenFor(true, false);
    ASSERT_TRUE(dialog->ReadAdapter(address_));
    const classic::ZVAdapterParas read = dialog->m_Paras;
    wxString expected;
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      // A good address goes in first and the row's text after it, so exactly one field is at
      // fault. For an ID_IP row the second call overwrites the first.
      SetText(d, wDlgZVPara::ID_IP, "192.168.1.10");
      SetText(d, r.field, r.text);
      const int label = r.field == wDlgZVPara::ID_MASK      ? wDlgZVPara::ID_MASK_LABEL
                        : r.field == wDlgZVPara::ID_GATEWAY ? wDlgZVPara::ID_GATEWAY_LABEL
                                                            : wDlgZVPara::ID_IP_LABEL;
      // Built inside the driver, where the dialog is open and its label can be read in the
      // language shown.
      expected = config::HostAddressText(config::FieldLabelText(d.FindWindow(label)),
                                         base::AddressFault::kNotAnIpAddress);
      wxtest::Click(&d, wDlgZVPara::ID_SAVE);
      EXPECT_TRUE(d.IsModal());
      // The bad text is still in its field at this point. The take-over returns the record last
      // read from the adapter and does not look at the typed texts.
      wxtest::Click(&d, wDlgZVPara::ID_OK);
    };
    EXPECT_EQ(dialog->ShowModal(), wDlgZVPara::kResultTakeOver);
    ASSERT_EQ(script.boxes.size(), 1u) << r.text;
    EXPECT_EQ(script.boxes[0].message, expected) << r.text;
    EXPECT_EQ(std::memcmp(&dialog->m_Paras, &read, sizeof read), 0) << r.text;
  }
  // Checked once after the loop, since the count covers the frames of all rows.
  EXPECT_EQ(DownloadFrames(), 0);
}

// The shared table of adapter settings, each row typed into the three
// fields and saved: a refused row names the field at fault and what is
// wrong (the host-part rule was one text over the address, a gap in the
// mask was sent), the dialog stays and nothing is downloaded; a taken row
// is what the adapter then holds.
TEST_F(ClassicDialogsTest, AdapterSettingsFollowTheAdapterRule) {
  StartAdapter("ZV-MPI", "V1.050");
  // Running count of download frames. The simulation goes on through all rows, so a refused row
  // must leave the count as it is and a taken row must raise it.
  int downloads = 0;
  for (const testkit::TypedAdapterSettings& t : testkit::kTypedAdapterSettings) {
    SCOPED_TRACE(std::string(t.address) + " / " + t.mask + " / " + t.gateway);
    auto dialog = OpenFor(true, false);
    // Each row reads at address_, even after an earlier row has stored another address: without a
    // restart the adapter goes on answering at the old one. For that reason address_ must not be
    // refreshed from Adapter(0) in this loop.
    ASSERT_TRUE(dialog->ReadAdapter(address_));
    wxtest::ModalScript script;
    script.answers = {wxID_YES, wxID_NO};  // save, no restart
    wxString expected;
    bool stayed = false;
    script.driver = [&](wxDialog& d) {
      SetText(d, wDlgZVPara::ID_IP, t.address);
      SetText(d, wDlgZVPara::ID_MASK, t.mask);
      SetText(d, wDlgZVPara::ID_GATEWAY, t.gateway);
      const std::string field = t.refusedField;
      // A row without a fault ends up with the address label. The text built from it is then not
      // used.
      const int label = field == "mask"      ? wDlgZVPara::ID_MASK_LABEL
                        : field == "gateway" ? wDlgZVPara::ID_GATEWAY_LABEL
                                             : wDlgZVPara::ID_IP_LABEL;
      expected = config::HostAddressText(config::FieldLabelText(d.FindWindow(label)), t.fault);
      wxtest::Click(&d, wDlgZVPara::ID_SAVE);
      // Must be true for refused and for taken rows alike, since a successful save does not close
      // this dialog either.
      stayed = d.IsModal();
      if (d.IsModal()) wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
    };
    dialog->ShowModal();
    EXPECT_TRUE(stayed) << "the dialog stays usable after a save";
    if (t.fault != base::AddressFault::kNone) {
      ASSERT_EQ(script.boxes.size(), 1u);
      EXPECT_EQ(script.boxes[0].message, expected);
      EXPECT_EQ(DownloadFrames(), downloads);
    } else {
      EXPECT_GT(DownloadFrames(), downloads);
      downloads = DownloadFrames();
      const sim::ClassicSimAdapter now = sim_->Adapter(0);
      // The stored values are compared as dotted text, so the taken rows of the table have to be
      // written in plain form, without blanks.
      EXPECT_EQ(props_test::DottedText(now.ipAddress), t.address);
      EXPECT_EQ(props_test::DottedText(now.subnetMask), t.mask);
      EXPECT_EQ(props_test::DottedText(now.gateway), t.gateway);
      EXPECT_FALSE(sim_->Restarted(0));
    }
  }
}

// Fields that DHCP disables are not checked: the user could not mend them,
// and a save keeps the values the adapter reported for an unreadable one.
TEST_F(ClassicDialogsTest, FieldsDisabledByDhcpAreNotChecked) {
  StartAdapter("ZV-MPI", "V1.050");
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  const classic::ZVAdapterParas read = dialog->m_Paras;
  // A start value that no message begins with. An empty text would not do, because StartsWith is
  // true for it with any message.
  wxString gatewayLabel = "<not shown>";
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    // The same text is refused in UnusableIpSettingsAreRefusedBeforeAnyDownload while DHCP is off,
    // so only the ticked box makes the difference.
    SetText(d, wDlgZVPara::ID_GATEWAY, "gw");
    gatewayLabel = config::FieldLabelText(d.FindWindow(wDlgZVPara::ID_GATEWAY_LABEL));
    wxtest::Find<wxCheckBox>(&d, wDlgZVPara::ID_DHCP)->SetValue(true);
    wxCommandEvent click(wxEVT_CHECKBOX, wDlgZVPara::ID_DHCP);
    d.FindWindow(wDlgZVPara::ID_DHCP)->GetEventHandler()->ProcessEvent(click);
    ASSERT_FALSE(wxtest::IsEnabled(&d, wDlgZVPara::ID_GATEWAY));
    wxtest::Click(&d, wDlgZVPara::ID_SAVE);
    if (d.IsModal()) wxtest::Click(&d, wDlgZVPara::ID_OK);
  };
  dialog->ShowModal();
  for (const auto& box : script.boxes)
    EXPECT_FALSE(box.message.StartsWith(gatewayLabel)) << box.message;
  EXPECT_EQ(dialog->m_Paras.dhcp, 1);
  // The gateway the adapter reported is kept: "gw" is neither saved nor turned into another
  // address.
  EXPECT_EQ(dialog->m_Paras.gateway, read.gateway);
}

// ---- the parameter dialog: firmware ----

TEST_F(ClassicDialogsTest, FirmwareOfTheAdaptersKindIsDownloadedAndTheNewVersionShown) {
  // A file of the other kind and one of the adapter's kind, in any case.
  std::string firmware(1024, '\0');
  // A pattern that differs from byte to byte (3, 10, 17 and so on, repeating after 256 bytes), so
  // a dropped or shifted byte shows in the comparison below.
  for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<char>(i * 7 + 3);
  // The version text stands at offset 16. Seven bytes are copied so that its terminating zero goes
  // along; otherwise the text would run on into the pattern.
  std::memcpy(&firmware[16], "V1.060\0", 7);
  // Both files must exist before the dialog looks for firmware. Each stream is a temporary, so its
  // file is written and closed at the end of the statement.
  std::ofstream(program_ / "ZV50NEW.E50", std::ios::binary) << firmware;
  std::ofstream(program_ / "zvmpi.e11", std::ios::binary) << firmware;

  StartAdapter("ZV-MPI", "V1.050");
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  // The adapter runs the new firmware once the transfer ends.
  config::SetClassicProgressWatch([&](std::int32_t done, std::int32_t total) {
    // The first report has done = 0 and is passed over; the test for total > 0 keeps a report of 0
    // of 0 from counting as the end.
    if (total > 0 && done == total)
      sim_->Configure(0, [](sim::ClassicSimAdapter& a) { a.version = "V1.060"; });
  });
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    EXPECT_EQ(std::filesystem::path(config::ToUtf8(Text(d, wDlgZVPara::ID_FW_FILE))).filename(), "zvmpi.e11");
    EXPECT_EQ(Text(d, wDlgZVPara::ID_FW_VERSION_FILE), "V1.060");
    EXPECT_EQ(Text(d, wDlgZVPara::ID_FW_VERSION_ADAPTER), "V1.050");
    wxtest::Click(&d, wDlgZVPara::ID_LOAD_FIRMWARE);
    // The click returns only after the transfer and the renewed reading are done, so the new
    // version can be checked at once, with no waiting.
    EXPECT_EQ(Text(d, wDlgZVPara::ID_FW_VERSION_ADAPTER), "V1.060");
    wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
  };
  dialog->ShowModal();
  ASSERT_EQ(script.boxes.size(), 2u);
  EXPECT_NE(script.boxes[0].message.Find("zvmpi.e11"), wxNOT_FOUND) << script.boxes[0].message;
  EXPECT_NE(script.boxes[0].message.Find("V1.060"), wxNOT_FOUND) << script.boxes[0].message;
  EXPECT_EQ(script.boxes[1].message, config::Tr("question_success_fw_restart_zv"));
  const std::vector<std::uint8_t> received = sim_->Firmware(0);
  // Asserted first, because the iterators at offset 64 below need both buffers to be at least that
  // long.
  ASSERT_EQ(received.size(), firmware.size());
  // The descriptor stands in for the file's first 64 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(received.begin() + 64, received.end()),
            std::vector<std::uint8_t>(firmware.begin() + 64, firmware.end()));
  EXPECT_TRUE(sim_->Restarted(0));
}

TEST_F(ClassicDialogsTest, NoFirmwareOfTheKindLeavesTheDownloadDisabled) {
  // Only a file for the other kind is there, so the search has something to reject.
  std::ofstream(program_ / "ZV50NEW.E50", std::ios::binary) << std::string(64, 'x');
  StartAdapter("ZV-MPI", "V1.050");
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    EXPECT_EQ(Text(d, wDlgZVPara::ID_FW_FILE), "");
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgZVPara::ID_LOAD_FIRMWARE));
    wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
  };
  dialog->ShowModal();
  EXPECT_EQ(DownloadFrames(), 0);
}

// A picked firmware file whose name the code page cannot spell is told
// with its name; the field stays as it was and nothing can be downloaded.
TEST_F(ClassicDialogsTest, PickedFirmwareOutsideTheCodePageIsTold) {
  // Declared first, so the setting is in force before the dialog is created and until the test
  // ends.
  configtest::NarrowAsWindows1252 narrow;
  StartAdapter("ZV-MPI", "V1.050");
  auto dialog = OpenFor(true, false);
  ASSERT_TRUE(dialog->ReadAdapter(address_));
  // The three bytes are the UTF-8 form of U+4E2D, which Windows-1252 does not contain. The dot
  // ends the last hex escape; a hex digit in its place would be read as part of it. The test
  // creates no such file, as the name alone is enough for the refusal.
  const std::string picked = program_.generic_string() + "/\xE4\xB8\xAD.e11";  // a CJK character
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    // Calls the step that follows the file picker directly, so that no native file dialog has to
    // be driven.
    dialog->TakePickedFirmwareFile(wxString::FromUTF8(picked.c_str()));
    EXPECT_EQ(Text(d, wDlgZVPara::ID_FW_FILE), "");
    EXPECT_FALSE(wxtest::IsEnabled(&d, wDlgZVPara::ID_LOAD_FIRMWARE));
    wxtest::Click(&d, wDlgZVPara::ID_CLOSE);
  };
  dialog->ShowModal();
  ASSERT_EQ(script.boxes.size(), 1u);
  // The message begins with the translated text and the name comes after it, so the two parts are
  // checked separately.
  EXPECT_TRUE(script.boxes[0].message.StartsWith(
      config::FromUtf8(app().Texts().Translate("name_outside_code_page"))))
      << script.boxes[0].message;
  EXPECT_NE(script.boxes[0].message.Find(wxString::FromUTF8(picked.c_str())), wxNOT_FOUND)
      << script.boxes[0].message;
}

}  // namespace
