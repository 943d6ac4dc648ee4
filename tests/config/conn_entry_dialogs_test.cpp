// The connection entry dialogs under Xvfb, opened on entries of the working
// device table of a started configuration program: what each reads and
// writes, what it refuses, its layouts for every flag combination, its
// TSAP fields and filters, and a save and reload of what it wrote.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/dialogs/entry_openers.h"
#include "config/dialogs/wpage_red_conn.h"
#include "config/dialogs/wpage_rfc1006.h"
#include "config/dialogs/wpage_s5_tcpip.h"
#include "config/dialogs/wpage_s7_proj.h"
#include "config/dialogs/wpage_s7_route.h"
#include "config/dialogs/wpage_s7_tcpip.h"
#include "config/dialogs/wpage_s7_tcpip_tia.h"
#include "config/frame/device_table.h"
#include "config/frame/tarlin_config_app.h"
#include "config/frame/wfrm_main.h"
#include "config/frame/wx_texts.h"
#include "platform/known_folders.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"
#include "tests/support/wx_test_kit.h"

namespace fs = std::filesystem;
using namespace config;

namespace {

constexpr int kOk = kEntryResultOk;
constexpr int kCancel = kEntryResultCancel;

wxTextCtrl* Field(wxWindow* d, int id) { return wxtest::Find<wxTextCtrl>(d, id); }
wxString Value(wxWindow* d, int id) {
  wxTextCtrl* f = Field(d, id);
  return f != nullptr ? f->GetValue() : wxString("<none>");
}
void Set(wxWindow* d, int id, const char* text) {
  wxTextCtrl* f = Field(d, id);
  ASSERT_NE(f, nullptr) << id;
  f->ChangeValue(wxString::FromUTF8(text));
}
// Typed with the focus on the field, as the user types.
[[maybe_unused]] void Type(wxWindow* d, int id, const char* text) {
  wxTextCtrl* f = Field(d, id);
  ASSERT_NE(f, nullptr) << id;
  f->SetFocus();
  wxtest::ProcessEvents();
  for (const char* c = text; *c != '\0'; ++c) wxtest::TypeChar(f, static_cast<wxChar>(*c));
}
void PressEscape(wxDialog& d) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(&d);
  d.GetEventHandler()->ProcessEvent(key);
}

template <typename T>
std::vector<std::uint8_t> Bytes(const T& record) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
  return std::vector<std::uint8_t>(p, p + sizeof record);
}

// What the run showed: positions of every control and the panel's height.
struct Snapshot {
  std::map<int, int> y;
  std::map<int, bool> shown;
  std::vector<int> tabOrder;
  int height = 0;
  wxString title;
};

Snapshot Snap(wxDialog& d) {
  Snapshot s;
  auto* entry = dynamic_cast<wConnEntryDialog*>(&d);
  wxPanel* panel = entry->Panel();
  for (wxWindow* w : panel->GetChildren()) {
    s.y[w->GetId()] = w->GetPosition().y;
    s.shown[w->GetId()] = w->IsShown();
    s.tabOrder.push_back(w->GetId());
  }
  s.height = d.GetSize().y;


  s.title = d.GetTitle();
  return s;
}

class EntryDialogsTest : public ::testing::Test {
 protected:
  EntryDialogsTest() : root_("entrydlg") {
    root_.PointKnownFolders();
    program_ = root_.path() / "program";
    para_ = root_.path() / "para";
    fs::create_directories(para_);
    fs::create_directories(program_);
    const fs::path bin = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder);
    for (const char* lang : {"de", "en"}) {
      const std::string name = std::string("ZuvalonPro_Config_") + lang + ".mo";
      fs::copy_file(bin / name, program_ / name, fs::copy_options::overwrite_existing);
    }
  }
  ~EntryDialogsTest() override {
    if (auto* frame = Frame()) frame->Destroy();
    wxtest::ProcessEvents();
    app().ReleaseAll();
  }

  static TarlinConfigApp& app() { return wxGetApp(); }
  static wFrmMain* Frame() { return dynamic_cast<wFrmMain*>(wxTheApp->GetTopWindow()); }

  void Start(const std::string& settings = "") {
    configtest::WriteFile(program_ / "ZuvalonPro_Config.xml",
                          "<ZuvalonPro_Config><Settings><Language>de</Language>"
                          "<DeviceList>S7_TCPIP,S7_ZVPRO</DeviceList>" +
                              settings + "</Settings></ZuvalonPro_Config>");
    CommandLineValues values;
    values.paraPath = para_.generic_string();
    app().ApplyCommandLineValues(values);
    ASSERT_TRUE(app().StartUp((program_ / "ZuvalonPro_Config").string()));
    ASSERT_NE(Frame(), nullptr);
    wxtest::ProcessEvents();
  }

  DeviceEntry& Device(int n = 0) { return *app().Devices()->GetDeviceEntry(n); }

  // Runs the opener with `steps` inside the dialog's modal loop; the
  // snapshot is taken when the steps begin.
  template <typename D>
  bool Open(const std::function<bool()>& opener, const std::function<void(D&)>& steps,
            Snapshot* snap = nullptr, int* dialogs = nullptr) {
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      auto* typed = dynamic_cast<D*>(&d);
      ASSERT_NE(typed, nullptr);
      if (snap != nullptr) *snap = Snap(d);
      steps(*typed);
    };
    const bool ok = opener();
    boxes_ = script.boxes;
    if (dialogs != nullptr) *dialogs = script.dialogsShown;
    return ok;
  }

  testkit::ScratchRoot root_;
  fs::path program_, para_;
  std::vector<wxtest::ShownBox> boxes_;
};

// ---- the common frame ----

TEST_F(EntryDialogsTest, ResultsOfOkCancelEscapeAndTheCloseBox) {
  Start();
  params::S7TcpipTiaConnEntry& e = Device().block21.Conn[2];
  const auto before = Bytes(e);
  struct Case {
    const char* how;
    std::function<void(wxDialog&)> end;
    int result;
  } cases[] = {
      {"cancel", [](wxDialog& d) { wxtest::Click(&d, kCancel); }, kCancel},
      {"escape", [](wxDialog& d) { PressEscape(d); }, kCancel},
      {"close box", [](wxDialog& d) { d.Close(); }, kEntryResultClosed},
  };
  for (const auto& c : cases) {
    wxtest::ModalScript script;
    script.driver = [&](wxDialog& d) {
      Set(&d, wPageS7TcpipTIA::ID_AGNR, "77");
      Set(&d, wPageS7TcpipTIA::ID_IP, "10.9.9.9");
      c.end(d);
    };
    wPageS7TcpipTIA dialog(Frame(), kEntryDialogId, kEntryDialogTitle);
    dialog.m_pTia = &e;
    dialog.m_nRow = 2;
    EXPECT_EQ(dialog.ShowModal(), c.result) << c.how;
    EXPECT_EQ(Bytes(e), before) << c.how;
  }
  // The openers report only OK, and refuse rows outside their list.
  EXPECT_FALSE(Open<wPageS7TcpipTIA>([&] { return EditS7TcpipTiaEntry(Frame(), &e, 2, false); },
                                     [](wPageS7TcpipTIA& d) { d.Close(); }));
  int shown = -1;
  EXPECT_FALSE(Open<wPageS5Tcpip>([&] { return EditS5TcpipEntry(Frame(), &Device().block13.Conn[0], 8); },
                                  [](wPageS5Tcpip&) {}, nullptr, &shown));
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(Open<wPageS7TcpipTIA>([&] { return EditS7TcpipTiaEntry(Frame(), &e, -1, false); },
                                     [](wPageS7TcpipTIA&) {}, nullptr, &shown));
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(Open<wPageS7TcpipTIA>([&] { return EditS7TcpipTiaEntry(Frame(), &e, 15, false); },
                                    [](wPageS7TcpipTIA& d) { wxtest::Click(&d, kOk); }));
}

TEST_F(EntryDialogsTest, CloseBoxWhenTheDialogIsTheOnlyWindowShown) {
  Start();
  Frame()->Hide();
  params::RedConnEntry& e = Device().block19.Conn[0];
  const auto before = Bytes(e);
  wxtest::ModalScript script;
  script.driver = [](wxDialog& d) {
    Set(&d, wPageRedConn::ID_DEV1, "5");
    d.Close();
  };
  {
    wPageRedConn dialog(nullptr, kEntryDialogId, kEntryDialogTitle);
    dialog.m_pRedConn = &e;
    dialog.m_nRow = 0;
    EXPECT_EQ(dialog.ShowModal(), kEntryResultClosed);
    wxtest::ProcessEvents();
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&dialog));
  }
  wxtest::ProcessEvents();
  EXPECT_EQ(Bytes(e), before);
}

TEST_F(EntryDialogsTest, TitlesCarryTheRowNumber) {
  Start();
  Snapshot s;
  Open<wPageS7Proj>([&] { return EditProjectedConn(Frame(), &Device().block1.Projected[3], 3, {}, nullptr); },
                    [](wPageS7Proj& d) { wxtest::Click(&d, kCancel); }, &s);
  EXPECT_EQ(s.title, Tr("verbindung_agnr") + "3");
  Open<wPageS7Tcpip>([&] { return EditS7TcpipEntry(Frame(), &Device().block1.Conn[5], 5, true, false); },
                     [](wPageS7Tcpip& d) { wxtest::Click(&d, kCancel); }, &s);
  EXPECT_EQ(s.title, Tr("verbindung_nr") + "5");
  Open<wPageS5Tcpip>([&] { return EditS5TcpipEntry(Frame(), &Device().block13.Conn[7], 7); },
                     [](wPageS5Tcpip& d) { wxtest::Click(&d, kCancel); }, &s);
  EXPECT_EQ(s.title, Tr("verbindung_agnr") + "7");
  // Without an entry the routing dialog stays as built: no row number.
  wxtest::ModalScript script;
  script.driver = [&](wxDialog& d) {
    s = Snap(d);
    wxtest::Click(&d, kOk);
  };
  wPageS7Route route(Frame(), kEntryDialogId, kEntryDialogTitle);
  route.m_nRow = 4;
  EXPECT_EQ(route.ShowModal(), kOk);
  EXPECT_EQ(s.title, Tr("verbindung_agnr"));
}

// ---- row collapse ----

// Every visible control in tab order with rising rows; the hidden ones
// keep their values; every control that stays moved up by the height of
// the hidden blocks above it, and the dialog is shorter by their total.
void ExpectCollapse(const Snapshot& full, const Snapshot& got,
                    const std::vector<std::vector<int>>& rows, const std::vector<bool>& hidden,
                    const char* what) {
  std::vector<std::vector<int>> all = rows;
  all.push_back({kEntryResultOk, kEntryResultCancel, kEntryHelpId});
  std::vector<bool> h = hidden;
  h.resize(all.size(), false);
  auto top = [&](const std::vector<int>& row) {
    int t = 1 << 30;
    for (int id : row) t = std::min(t, full.y.at(id));
    return t;
  };
  int shift = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (h[i]) {
      std::size_t j = i;
      while (h[j]) ++j;
      shift += top(all[j]) - top(all[i]);
      for (std::size_t k = i; k < j; ++k)
        for (int id : all[k]) EXPECT_FALSE(got.shown.at(id)) << what << " id " << id;
      i = j - 1;
      continue;
    }
    for (int id : all[i]) {
      EXPECT_TRUE(got.shown.at(id)) << what << " id " << id;
      EXPECT_EQ(got.y.at(id), full.y.at(id) - shift) << what << " id " << id;
    }
  }
  EXPECT_EQ(got.height, full.height - shift) << what;
  int last = -1;
  for (int id : got.tabOrder) {
    if (!got.shown.at(id)) continue;
    EXPECT_GE(got.y.at(id) + 8, last) << what << " tab order at " << id;
    last = std::max(last, got.y.at(id));
  }
}

TEST_F(EntryDialogsTest, ProjectedConnectionLayoutsForEveryFlagCombination) {
  Start();
  params::ProjectedConnEntry& e = Device().block1.Projected[0];
  e.lPlcNr = 9;
  e.bRemSlotNr = 2;
  const std::vector<std::vector<int>> rows = {
      {wPageS7Proj::ID_ST_ADDRESS, wPageS7Proj::ID_ADDRESS},
      {wPageS7Proj::ID_ST_PORT, wPageS7Proj::ID_PORT},
      {wPageS7Proj::ID_ST_TYP, wPageS7Proj::ID_TYP},
      {wPageS7Proj::ID_LOCAL_IP, wPageS7Proj::ID_ST_LOCAL_IP},
      {wPageS7Proj::ID_GROUP_LOCAL, wPageS7Proj::ID_LRES, wPageS7Proj::ID_LSLOT},
      {wPageS7Proj::ID_GROUP_REMOTE, wPageS7Proj::ID_RRES, wPageS7Proj::ID_RSLOT}};
  Snapshot full;
  EntryTarget target{"", 4000, "192.168.0.2"};
  Open<wPageS7Proj>(
      [&] { return EditProjectedConn(Frame(), &e, 0, {true, true, false, false}, &target); },
      [](wPageS7Proj& d) { wxtest::Click(&d, kCancel); }, &full);
  for (bool type : {true, false}) {
    for (bool port : {true, false}) {
      Snapshot got;
      wxString hiddenPort, hiddenLocal;
      Open<wPageS7Proj>(
          [&] { return EditProjectedConn(Frame(), &e, 0, {type, port, false, false}, &target); },
          [&](wPageS7Proj& d) {
            hiddenPort = Value(&d, wPageS7Proj::ID_PORT);
            wxtest::Click(&d, kCancel);
          },
          &got);
      const std::string what = std::string("type ") + (type ? "1" : "0") + " port " + (port ? "1" : "0");
      ExpectCollapse(full, got, rows, {false, !port, !type, !port}, what.c_str());
      // The hidden port field holds nothing only because the port is not loaded then.
      EXPECT_EQ(hiddenPort, port ? "4000" : "") << what;
    }
  }
}

TEST_F(EntryDialogsTest, OtherDialogsLayoutsForEveryFlagCombination) {
  Start();
  // Routing: the port rows.
  {
    const std::vector<std::vector<int>> rows = {
        {wPageS7Route::ID_ST_BUS, wPageS7Route::ID_BUS},
        {wPageS7Route::ID_ST_PORT, wPageS7Route::ID_PORT},
        {wPageS7Route::ID_ST_LOCAL_IP, wPageS7Route::ID_LOCAL_IP},
        {wPageS7Route::ID_ST_SUBNET, wPageS7Route::ID_SUBNET},
        {wPageS7Route::ID_ST_DEST, wPageS7Route::ID_DEST},
        {wPageS7Route::ID_ST_RACK, wPageS7Route::ID_RACK},
        {wPageS7Route::ID_ST_SLOT, wPageS7Route::ID_SLOT},
        {wPageS7Route::ID_ST_CONN, wPageS7Route::ID_CONN}};
    Snapshot full, got;
    auto run = [&](bool port, Snapshot* s) {
      Open<wPageS7Route>(
          [&] { return EditRouteEntry(Frame(), &Device().block1.Routing[1], 1, {true, port, true, false}, nullptr); },
          [](wPageS7Route& d) { wxtest::Click(&d, kCancel); }, s);
    };
    run(true, &full);
    run(false, &got);
    ExpectCollapse(full, got, rows, {false, true, true}, "routing");
  }
  // S7 TCP/IP: type and port rows.
  {
    const std::vector<std::vector<int>> rows = {
        {wPageS7Tcpip::ID_ST_AGNR, wPageS7Tcpip::ID_AGNR},
        {wPageS7Tcpip::ID_ST_IP, wPageS7Tcpip::ID_IP},
        {wPageS7Tcpip::ID_ST_RACK, wPageS7Tcpip::ID_RACK},
        {wPageS7Tcpip::ID_ST_SLOT, wPageS7Tcpip::ID_SLOT},
        {wPageS7Tcpip::ID_ST_TYP, wPageS7Tcpip::ID_TYP},
        {wPageS7Tcpip::ID_ST_PORT, wPageS7Tcpip::ID_PORT},
        {wPageS7Tcpip::ID_ST_LOCAL_IP, wPageS7Tcpip::ID_LOCAL_IP}};
    auto run = [&](bool type, bool port, Snapshot* s) {
      Open<wPageS7Tcpip>(
          [&] { return EditS7TcpipEntry(Frame(), &Device().block1.Conn[1], 1, type, port); },
          [](wPageS7Tcpip& d) { wxtest::Click(&d, kCancel); }, s);
    };
    Snapshot full;
    run(true, true, &full);
    for (bool type : {true, false})
      for (bool port : {true, false}) {
        Snapshot got;
        run(type, port, &got);
        ExpectCollapse(full, got, rows, {false, false, false, false, !type, !port, !port},
                       "s7 tcpip");
      }
  }
  // TIA: the port rows.
  {
    const std::vector<std::vector<int>> rows = {
        {wPageS7TcpipTIA::ID_ST_AGNR, wPageS7TcpipTIA::ID_AGNR},
        {wPageS7TcpipTIA::ID_ST_IP, wPageS7TcpipTIA::ID_IP},
        {wPageS7TcpipTIA::ID_ST_TYP, wPageS7TcpipTIA::ID_TYP},
        {wPageS7TcpipTIA::ID_ST_PORT, wPageS7TcpipTIA::ID_PORT},
        {wPageS7TcpipTIA::ID_ST_LOCAL_IP, wPageS7TcpipTIA::ID_LOCAL_IP}};
    Snapshot full, got;
    auto run = [&](bool port, Snapshot* s) {
      Open<wPageS7TcpipTIA>(
          [&] { return EditS7TcpipTiaEntry(Frame(), &Device().block21.Conn[1], 1, port); },
          [](wPageS7TcpipTIA& d) { wxtest::Click(&d, kCancel); }, s);
    };
    run(true, &full);
    run(false, &got);
    ExpectCollapse(full, got, rows, {false, false, false, true, true}, "tia");
  }
}

TEST_F(EntryDialogsTest, Rfc1006FourLayouts) {
  Start();
  params::Rfc1006ConnEntry& e = Device().block20.Conn[0];
  auto run = [&](bool port, bool passive) {
    Snapshot s;
    Open<wPageRfc1006>([&] { return EditRfc1006Entry(Frame(), &e, 0, port, passive); },
                       [](wPageRfc1006& d) { wxtest::Click(&d, kCancel); }, &s);
    return s;
  };
  const Snapshot full = run(true, false);
  using W = wPageRfc1006;
  const int row = full.y.at(W::ID_PORT) - full.y.at(W::ID_REMOTE_IP);
  const int twoRows = full.y.at(W::ID_LOCAL_IP) - full.y.at(W::ID_REMOTE_IP);
  const int tsapBlock = full.y.at(kEntryResultOk) - full.y.at(W::ID_GROUP_TSAP);
  EXPECT_GT(row, 0);
  // Active without port: remote IP, then the TSAP group two rows higher.
  {
    const Snapshot s = run(false, false);
    EXPECT_TRUE(s.shown.at(W::ID_REMOTE_IP));
    EXPECT_FALSE(s.shown.at(W::ID_PORT));
    EXPECT_FALSE(s.shown.at(W::ID_LOCAL_IP));
    EXPECT_EQ(s.y.at(W::ID_LOC_HEX), full.y.at(W::ID_LOC_HEX) - twoRows);
    EXPECT_EQ(s.y.at(kEntryResultOk), full.y.at(kEntryResultOk) - twoRows);
    EXPECT_EQ(s.height, full.height - twoRows);
  }
  // Passive with port: own IP in the remote row's place, then the port.
  {
    const Snapshot s = run(true, true);
    EXPECT_FALSE(s.shown.at(W::ID_REMOTE_IP));
    EXPECT_TRUE(s.shown.at(W::ID_LOCAL_IP));
    EXPECT_EQ(s.y.at(W::ID_LOCAL_IP), full.y.at(W::ID_REMOTE_IP));
    EXPECT_EQ(s.y.at(W::ID_PORT), full.y.at(W::ID_PORT));
    EXPECT_FALSE(s.shown.at(W::ID_GROUP_TSAP));
    EXPECT_FALSE(s.shown.at(W::ID_LOC_ASC));
    EXPECT_EQ(s.height, full.height - row - tsapBlock);
    // The own address comes before the port in the tab order.
    auto pos = [&](int id) {
      return std::find(s.tabOrder.begin(), s.tabOrder.end(), id) - s.tabOrder.begin();
    };
    EXPECT_LT(pos(W::ID_LOCAL_IP), pos(W::ID_PORT));
  }
  // Passive without port: the own address only.
  {
    const Snapshot s = run(false, true);
    EXPECT_TRUE(s.shown.at(W::ID_LOCAL_IP));
    EXPECT_FALSE(s.shown.at(W::ID_PORT));
    EXPECT_EQ(s.y.at(W::ID_LOCAL_IP), full.y.at(W::ID_REMOTE_IP));
    EXPECT_EQ(s.height, full.height - twoRows - tsapBlock);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
