// The one table over the device-type panels: each row puts a block into
// device 0 (the type's defaults or a hand-made block), shows the type's
// panel through the real main window, stores it untouched and compares the
// whole DeviceEntry; then each edit of the row acts on one control as a
// user would, stores, and only the bytes the edit names may have changed.
// Each panel family adds its rows in a test of its own:
//   TEST_F(PanelTableTest, MyPanels) { RunRows(MyRows()); }
#pragma once

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/model/device_entry.h"
#include "config/frame/wdlg_base.h"
#include "base/bus_timing.h"
#include "config/panels/install_panels.h"
#include "config/frame/wdlg_buspara.h"
#include "params/bus_head.h"
#include "tests/config/main_window_fixture.h"

namespace configtest {

struct PanelEdit {
  const char* what;
  // What the user does on the shown panel.
  std::function<void(config::wDlgBase& panel)> act;
  // The change the store must make to the entry as it was before the act.
  std::function<void(config::DeviceEntry& expected)> expect;
};

struct PanelRow {
  const char* name;
  std::int32_t type;
  // Fills device 0's block of the type (defaults, then the row's values).
  std::function<void(config::DeviceEntry& entry)> prepare;
  // What an untouched store changes on purpose (derived values); may be empty.
  std::function<void(config::DeviceEntry& expected)> derived;
  std::vector<PanelEdit> edits;
};

// The user profile's timing of the rows' hand-made blocks.
inline void HandTiming(params::BusHead& b) {
  b.ttr = 1234;
  b.tslot = 99;
  b.tmin = 11;
  b.tmax = 60;
  b.tset = 1;
  b.tquiet = 2;
  b.tgap = 10;
  b.retries = 3;
}

// What a store writes outside the user profile.
inline void ZeroTiming(params::BusHead& b) {
  b.ttr = 0;
  b.tslot = b.tmin = b.tmax = 0;
  b.tset = b.tquiet = b.tgap = b.retries = 0;
}

// Every device type a row may use, offered by the program.
inline constexpr const char* kPanelTableTypes =
    "S7_TCPIP,S7_ZV,S7_ZV50,S7_ZVPRO,S7_ZVUSB,S7_SOFTING,S7_CIF,S7_CIFX,S7_MPI_SER,S7_PPI,"
    "S7_TS_AT,S7_TS_TAPI,RK,S5_AS511";

class PanelTableTest : public MainWindowTest {
 protected:
  // The program enters its panels in OnInit, which the tests skip.
  PanelTableTest() { config::InstallPanels(); }

  static constexpr int kDevice = 0;

  // The program's settings for the rows (options such as UseProjConn).
  void StartFor(const std::string& settings = "") { Start(settings, kPanelTableTypes); }

  static config::DeviceEntry& Entry() { return *app().Devices()->GetDeviceEntry(kDevice); }

  // Device 0 becomes the row's type with its prepared block, shown in its panel.
  static config::wDlgBase* Show(const PanelRow& row) {
    config::DeviceEntry& entry = Entry();
    entry.type = row.type;
    if (row.prepare) row.prepare(entry);
    return Reload(row.type);
  }
  static config::wDlgBase* Reload(std::int32_t type) {
    Frame()->ShowDevicePanel(kDevice, type, true);
    return Frame()->ExistingPanelForType(type);
  }
  static void Store(std::int32_t type) { Frame()->StoreDevicePanel(kDevice, type, false); }

  // The offsets (and a few bytes) where two entries differ, for a message.
  static std::string Differences(const config::DeviceEntry& want, const config::DeviceEntry& got) {
    const auto* a = reinterpret_cast<const unsigned char*>(&want);
    const auto* b = reinterpret_cast<const unsigned char*>(&got);
    std::string text;
    int shown = 0;
    for (std::size_t i = 0; i < sizeof(config::DeviceEntry) && shown < 16; ++i) {
      if (a[i] == b[i]) continue;
      text += " @" + std::to_string(i) + ":" + std::to_string(a[i]) + "->" + std::to_string(b[i]);
      ++shown;
    }
    return text;
  }

  static void ExpectEntry(const config::DeviceEntry& want, const std::string& what) {
    EXPECT_EQ(std::memcmp(&want, &Entry(), sizeof(config::DeviceEntry)), 0)
        << what << ": expected -> stored differ at" << Differences(want, Entry());
  }

  void RunRows(const std::vector<PanelRow>& rows) {
    auto before = std::make_unique<config::DeviceEntry>();
    for (const PanelRow& row : rows) {
      SCOPED_TRACE(row.name);
      config::wDlgBase* panel = Show(row);
      ASSERT_NE(panel, nullptr);
      ASSERT_TRUE(panel->IsShown());
      *before = Entry();
      Store(row.type);
      if (row.derived) row.derived(*before);
      ExpectEntry(*before, std::string(row.name) + " untouched");
      for (const PanelEdit& edit : row.edits) {
        SCOPED_TRACE(edit.what);
        Show(row);
        *before = Entry();
        edit.act(*panel);
        Store(row.type);
        if (row.derived) row.derived(*before);
        edit.expect(*before);
        ExpectEntry(*before, edit.what);
      }
    }
  }

  // ---- what a user does (public: the rows' functions call them) ----
 public:
  static config::DeviceTable& Devices() { return *app().Devices(); }
  static config::DeviceEntry& EntryOf(int device) { return *Devices().GetDeviceEntry(device); }
  // The device's row selected as the user would; its type's panel.
  static config::wDlgBase* Select(int device) {
    SelectDevice(device);
    return Frame()->ExistingPanelForType(Devices().GetDeviceType(device));
  }

  template <typename T>
  static T* Ctrl(wxWindow& panel, int id) {
    T* c = dynamic_cast<T*>(panel.FindWindow(id));
    EXPECT_NE(c, nullptr) << "no control " << id;
    return c;
  }
  // Clicks the bus parameter button: the dialog's start set is returned,
  // `change` edits the dialog's set and its run ends with `result`.
  static bus::BusParamSet PressBusPara(wxWindow& panel, int buttonId, int result,
                                       const std::function<void(bus::BusParamSet&)>& change = {}) {
    bus::BusParamSet seen{};
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      auto* dialog = dynamic_cast<config::wDlgBuspara*>(&d);
      ASSERT_NE(dialog, nullptr);
      seen = dialog->m_busPara;
      if (change) change(dialog->m_busPara);
      d.EndModal(result);
    };
    wxtest::Click(&panel, buttonId);
    EXPECT_EQ(script.dialogsShown, 1);
    return seen;
  }
  // Picks the item with this text (the translated text of a list).
  static void ChooseText(wxWindow& panel, int id, const wxString& text) {
    auto* combo = Ctrl<wxComboBox>(panel, id);
    if (combo == nullptr) return;
    const int item = combo->FindString(text, true);
    ASSERT_NE(item, wxNOT_FOUND) << "no item \"" << text << "\" in " << id;
    wxtest::Choose(combo, item);
  }
  static void ChooseIndex(wxWindow& panel, int id, int index) {
    wxtest::Choose(Ctrl<wxComboBox>(panel, id), index);
  }
  static void TypeText(wxWindow& panel, int id, const wxString& text) {
    if (auto* field = Ctrl<wxTextCtrl>(panel, id)) field->SetValue(text);
  }
  static void SetSpin(wxWindow& panel, int id, int value) {
    auto* spin = Ctrl<wxSpinCtrl>(panel, id);
    if (spin == nullptr) return;
    spin->SetValue(value);
    wxSpinEvent event(wxEVT_SPINCTRL, id);
    event.SetEventObject(spin);
    event.SetPosition(spin->GetValue());
    spin->GetEventHandler()->ProcessEvent(event);
  }
  static void Tick(wxWindow& panel, int id, bool on) {
    auto* box = Ctrl<wxCheckBox>(panel, id);
    if (box == nullptr) return;
    ASSERT_TRUE(box->IsEnabled()) << "check box " << id << " is disabled";
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(on ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
  }
};

}  // namespace configtest
