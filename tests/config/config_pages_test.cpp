// The main window's pages in this process under Xvfb: the devices page
// with its rows and panel host, the panel base's pages (with a panel class
// of the test's own registered for several device types), the project
// connection, routing and OPC server pages, and both options pages.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/progdlg.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_address.h"
#include "config/frame/choice_lists.h"
#include "config/frame/field_refusal.h"
#include "config/app/device_test_run.h"
#include "config/model/device_entry.h"
#include "config/model/opc_data.h"
#include "config/frame/panel_table.h"
#include "config/model/program_options.h"
#include "config/model/text_parsers.h"
#include "config/frame/wdlg_base.h"
#include "config/panels/wdlg_empty.h"
#include "config/dialogs/wdlg_para_path.h"
#include "config/frame/wpage_opc_server.h"
#include "config/frame/wpage_proj_conn.h"
#include "config/frame/wpage_routing.h"
#include "config/frame/wx_texts.h"
#include "platform/env.h"
#include "platform/narrow_text.h"
#include "tests/config/forwarding_data.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/config/narrow_setting.h"

namespace fs = std::filesystem;
using config::ConnEntryEdit;
using config::wDlgBase;
using config::wFrmMain;
using config::wPageProjConn;
using config::wPageRouting;

namespace {

// The first int32 of the device's block of its own type: the value the
// test panel edits.
std::int32_t* FirstWord(config::DeviceEntry& entry) {
  // The offset in the block table counts bytes from the start of the entry, so the entry is taken
  // as a byte pointer before the offset is added. The search goes by the entry's type at the
  // moment of the call: after a type change the same entry yields another address.
  for (const config::EntryBlock& b : config::kEntryBlocks)
    if (b.paraType == entry.type)
      return reinterpret_cast<std::int32_t*>(reinterpret_cast<std::uint8_t*>(&entry) + b.offset);
  // A type without a block of its own ends here. The panel's load and store test for null, while
  // the tests that dereference the result directly give the device type 2 or 3 first.
  return nullptr;
}

// What the entry dialogs would do, scripted: the opener records what the
// page handed over and applies the test's change with OK.
struct DialogScript {
  // Copies taken before the test's function runs, so they show what the page handed over and not
  // what the script changed afterwards. One element is added for each dialog opened, in order.
  std::vector<ConnEntryEdit> seen;
  // Writes through the entry pointer and the edit, then returns the dialog's result. While it is
  // unset, the opener still records the edit but returns 0 and changes nothing.
  std::function<int(config::ProjectedConnEntry*, ConnEntryEdit&)> proj;
  std::function<int(config::RouteEntry*, ConnEntryEdit&)> route;
};
// A global, because the openers live in a static object that outlasts the single test. PagesTest
// points it at its own script and clears it again; with null the openers return 0 and record
// nothing.
DialogScript* g_Script = nullptr;

// The program's openers with the connection pages' two dialogs scripted.
class ScriptedOpeners : public configtest::ForwardingOpeners {
 public:
  using ForwardingOpeners::ForwardingOpeners;
  // The entry pointer is passed on as it came, so whatever the script writes lands in the very
  // object the page supplied. The page learns from the return value whether to take the change
  // over.
  int EditProjectedConnRow(wxWindow*, config::ProjectedConnEntry* entry,
                           ConnEntryEdit& edit) override {
    if (g_Script == nullptr) return 0;
    g_Script->seen.push_back(edit);
    return g_Script->proj ? g_Script->proj(entry, edit) : 0;
  }
  int EditRouteEntryRow(wxWindow*, config::RouteEntry* entry, ConnEntryEdit& edit) override {
    if (g_Script == nullptr) return 0;
    g_Script->seen.push_back(edit);
    return g_Script->route ? g_Script->route(entry, edit) : 0;
  }
};

// The program's data with those openers: the test panel and its pages are
// built with it.
class ScriptedData : public configtest::ForwardingData {
 public:
  // The scripted openers wrap the program's own ones, so that an opener which is not overridden
  // can still go to the program.
  explicit ScriptedData(config::ProgramData& program)
      : ForwardingData(program), openers_(program.Openers()) {}
  config::WindowOpeners& Openers() override { return openers_; }

 private:
  ScriptedOpeners openers_;
};

// The wrapper is built on the first call, around the program given then; later calls return the
// same object without looking at their argument. This holds as long as each panel is created with
// the same program data and that data stays alive.
config::ProgramData& Scripted(config::ProgramData& program) {
  static ScriptedData data(program);
  return data;
}

// A device-type panel of the test's own: a notebook with one page of its
// own (a value field and a connection-type choice) and the base's pages.
class TestPanel : public wDlgBase {
 public:
  // The base receives the wrapped data instead of the program's own, which is how the list pages
  // created below come to open the scripted dialogs. The own page is added first and therefore
  // starts at index 0.
  TestPanel(config::ProgramData& data, wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos, const wxSize& size, long style)
      : wDlgBase(Scripted(data), parent, id, title, pos, size, style) {
    notebook = new wxNotebook(this, wxID_ANY, wxPoint(0, 0), size);
    auto* own = new wxPanel(notebook, wxID_ANY);
    notebook->AddPage(own, "own");
    value = new wxTextCtrl(own, wxID_ANY, "");
    connType = new wxChoice(own, wxID_ANY, wxPoint(0, 30));
    // Five entries in this order make the item's index equal to the connection type, and
    // SwitchConnType relies on that when it uses the type as the selection.
    for (const char* t : {"0", "1", "2", "3", "4"}) connType->Append(t);
    connType->SetSelection(0);
    // Creating a list page does not yet put it into the notebook. With both options on and
    // connection type 0, the two page getters are non-null while the notebook holds just the own
    // page and the OPC page; the Show calls in SwitchConnType bring the others in.
    CreateProjConnPage(notebook);
    CreateRoutingPage(notebook);
    AddOpcServerPage(notebook);
  }

  // Loads the base with its pages first, then the own value, and sets the list pages last. The
  // base's result is not used; false means that the table has no such device, and then the panel
  // is left as it was.
  bool LoadDevice(std::int32_t device) override {
    config::DeviceEntry* entry = wxGetApp().Devices()->GetDeviceEntry(device);
    if (entry == nullptr) return false;
    wDlgBase::LoadDevice(device);
    if (std::int32_t* word = FirstWord(*entry)) value->SetValue(wxString::Format("%d", *word));
    // The connection type is not part of what this panel stores. The choice keeps its selection
    // over a load, so a test that wants a certain list page sets the choice before it has the
    // panel shown.
    SwitchConnType(connType->GetSelection());
    return true;
  }

  bool StoreDevice(std::int32_t device) override {
    config::DeviceEntry* entry = wxGetApp().Devices()->GetDeviceEntry(device);
    if (entry == nullptr) return false;
    // The target block follows from the type the entry has now, so an outgoing panel must be
    // stored before the device gets its new type. Otherwise a 4711 typed for type 3 would land in
    // the block of type 2.
    if (std::int32_t* word = FirstWord(*entry)) value->GetValue().ToInt(word);
    return wDlgBase::StoreDevice(device);
  }

  // Both pages are told the type, and each call decides for its own page: 3 brings the project
  // connections, 4 the routing, 0 neither. The index -1 names no place, and the page then comes
  // after the own page and before the OPC page.
  void SwitchConnType(int type) {
    connType->SetSelection(type);
    ShowProjConnPage(notebook, type, -1);
    ShowRoutingPage(notebook, type, -1);
  }

  // Reads the notebook anew on each call, in the order of the tabs, so front() and back() give the
  // first and the last tab as they stand at that moment.
  std::vector<wxWindow*> Pages() const {
    std::vector<wxWindow*> pages;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i) pages.push_back(notebook->GetPage(i));
    return pages;
  }

  wxNotebook* notebook = nullptr;
  wxTextCtrl* value = nullptr;
  wxChoice* connType = nullptr;
};

// Shown() looks through this list alone. A panel of a type that is missing here would count as not
// shown, so a type added to a test has to be added here, and to kTypes where a combo box must
// offer it.
constexpr std::int32_t kTestPanelTypes[] = {1, 2, 3, 4, 11};

// Registers the test panel for its types before a test body calls Start, since the window may
// create panels while it starts, and takes the registration back afterwards. The window itself is
// made by Start and not by the constructor.
class PagesTest : public configtest::MainWindowTest {
 protected:
  PagesTest() {
    for (std::int32_t t : kTestPanelTypes)
      config::SetPanelConstructor(t, &config::ConstructPanel<TestPanel>);
    g_Script = &script_;
  }
  // The panel table and g_Script are global and outlast the fixture. This body runs before script_
  // is destroyed and before the base fixture is torn down, so a window still open then finds no
  // pointer to a script that is gone.
  ~PagesTest() override {
    for (std::int32_t t : kTestPanelTypes) config::SetPanelConstructor(t, nullptr);
    g_Script = nullptr;
  }

  static constexpr const char* kTypes = "S7_TCPIP,S7_ZV,S7_ZVPRO,S7_ZVUSB,S7_PCCP";

  // Copied once: a library still mapped must not be rewritten in place.
  // (Not through copy_options::skip_existing: mingw's library reports an
  // existing target as an error with it.)
  void WithGantreUtil() {
    const fs::path target = program_ / ZUV_GANTREUTIL_FILE;
    if (!fs::exists(target)) fs::copy_file(fs::path(testpaths::kGantreUtilDir) / ZUV_GANTREUTIL_FILE, target);
  }
  // The library has to lie beside the program before Start reads the OPC mode. A test may call
  // this twice, as the one with the fresh start does; the second call finds the file in place and
  // leaves it alone.
  void StartOpc(const std::string& settings) {
    WithGantreUtil();
    Start("<OpcConfig>1</OpcConfig>" + settings, kTypes);
  }

  static config::DeviceTable& Devices() { return *app().Devices(); }

  // Device 0 becomes of the type and its panel is shown.
  static TestPanel* ShowType(std::int32_t type) {
    // Changes the table and the panel but does not refresh the row's combo box; a test that reads
    // the row calls RefreshDeviceRows itself. The result is null when the panel shown is not a
    // TestPanel.
    Devices().SetDeviceType(0, type);
    Frame()->ShowDevicePanel(0, type, true);
    return Shown();
  }

  // The cast gives null both for a type whose panel does not exist yet and for a panel of another
  // class. A null result therefore means that no test panel is visible, for example while the
  // empty panel is shown.
  static TestPanel* Shown() {
    TestPanel* shown = nullptr;
    for (std::int32_t t : kTestPanelTypes) {
      auto* p = dynamic_cast<TestPanel*>(Frame()->ExistingPanelForType(t));
      if (p != nullptr && p->IsShown()) shown = p;
    }
    return shown;
  }

  DialogScript script_;
};

// ---- devices page and panel host ----

TEST_F(PagesTest, FixedDeviceLeavesOnlyItsRowEnabledAndScrolledToTheTop) {
  config::CommandLineValues values;
  // Device 40 of 64 lies far enough down that the list has to scroll to bring it to the top; a
  // small number could be visible without any scrolling.
  values.device = 40;
  Start("<DeviceCount>64</DeviceCount>", kTypes, values);
  ASSERT_TRUE(app().IsDeviceFixed());
  const int count = Devices().GetDeviceCount();
  ASSERT_EQ(count, 64);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(Radio(i), nullptr);
    EXPECT_EQ(Radio(i)->IsEnabled(), i == 40);
    EXPECT_EQ(Frame()->DeviceCombo(i)->IsEnabled(), i == 40);
    EXPECT_EQ(Radio(i)->GetValue(), i == 40);
  }
  auto* list = dynamic_cast<wxScrolledWindow*>(Frame()->FindWindow(wFrmMain::ID_DEVICE_LIST));
  int x = -1, y = -1;
  list->GetViewStart(&x, &y);
  // The view start counts scroll units and not pixels. A vertical unit is one row of 24 pixels, so
  // 40 means that row 40 is the first one in view.
  EXPECT_EQ(y, 40);
  // On the screen too: the fixed device's row is the list's first visible
  // row, where row 0 was built, and row 0 lies above the list.
  const int top = Radio(40)->GetPosition().y;
  // Positions of child windows are relative to the scrolled view. Row 40 must begin within the
  // first 24 pixels, and row 0 then lies 40 * 24 = 960 pixels higher, at a negative position.
  EXPECT_GE(top, 0);
  EXPECT_LT(top, 24);
  EXPECT_EQ(Radio(0)->GetPosition().y, top - 40 * 24);
  int ux = 0, uy = 0;
  list->GetScrollPixelsPerUnit(&ux, &uy);
  // One horizontal unit spans a row: the layout's 237 pixels, or more where
  // the labels needed room in this font.
  const wxRect combo = Frame()->DeviceCombo(0)->GetRect();
  // The expected unit is the right edge of the combo box measured from the unscrolled left edge of
  // the list, which is the width of a whole row.
  EXPECT_EQ(ux, list->CalcUnscrolledPosition(combo.GetPosition()).x + combo.width);
  EXPECT_GE(ux, 237);
  EXPECT_EQ(uy, 24);
  // With 64 devices this is 3 + 64 * 24 = 1539 pixels: 3 pixels besides the rows themselves.
  EXPECT_EQ(list->GetVirtualSize().y, 3 + count * 24);
  // The rows' labels and positions follow the templates.
  EXPECT_EQ(Radio(2)->GetLabel(), config::TrFormat("geraet_%d", 2));
  // The difference of two rows is compared because the list is scrolled here; the scroll offset is
  // in both positions and cancels out.
  EXPECT_EQ(Frame()->DeviceCombo(2)->GetPosition().y - Frame()->DeviceCombo(1)->GetPosition().y, 24);
}

TEST_F(PagesTest, OnlyThePanelsOfTheTypesShownAreCreated) {
  Start("", kTypes);
  // The start shows device 0's panel (no type: the empty panel).
  EXPECT_EQ(Frame()->CreatedPanelCount(), 1);
  const std::int32_t types[] = {1, 2, 3, 4, 11};
  // Devices 1 to 5 get the five types, and device 0 stays without one. Each selection creates the
  // panel of a type not seen before, which makes 1 empty panel + 5 = 6 in the count below.
  for (int i = 0; i < 5; ++i) {
    Devices().SetDeviceType(i + 1, types[i]);
    SelectDevice(i + 1);
  }
  EXPECT_EQ(Frame()->CreatedPanelCount(), 6);
  for (std::int32_t t : types) EXPECT_NE(dynamic_cast<TestPanel*>(Frame()->ExistingPanelForType(t)), nullptr);
  // One panel shown at a time: the selected device's type.
  EXPECT_EQ(Shown(), Frame()->ExistingPanelForType(11));
  // For -1 the frame returns the empty panel made at the start. It still exists after the
  // selections and is merely hidden.
  EXPECT_FALSE(Frame()->ExistingPanelForType(-1)->IsShown());
  EXPECT_EQ(app().GetSelectedDevice(), 5);
  // A panel sits at the host's origin with the host's client size.
  const wxWindow* host = Frame()->FindWindow(wFrmMain::ID_PANEL_HOST);
  EXPECT_EQ(Shown()->GetPosition(), wxPoint(0, 0));
  EXPECT_EQ(Shown()->GetSize().x, host->GetClientSize().x);
}

TEST_F(PagesTest, CreateAllPagesCreatesEveryBuiltPanelAtOnce) {
  Start("<CreateAllPages>1</CreateAllPages>", kTypes);
  // The empty panel and every class built (the test's own and the program's).
  int built = 0;
  // Types without a constructor have no panel to create and must not be counted. The table is read
  // after Start, while the test's own constructors are still registered in it.
  for (std::size_t i = 0; i < config::kPanelClassCount; ++i)
    if (config::PanelClassAt(i).create != nullptr) ++built;
  // A lower bound, so that the exact comparison below cannot hold with an empty table: at least
  // the five types registered by the fixture have to be among those counted.
  EXPECT_GE(built, static_cast<int>(std::size(kTestPanelTypes)));
  EXPECT_EQ(Frame()->CreatedPanelCount(), 1 + built);
  for (std::int32_t t : kTestPanelTypes) EXPECT_FALSE(Frame()->ExistingPanelForType(t)->IsShown());
}

// Follows one device from type 3 to 2 and back. The values survive because each type has its own
// block in the entry, and the frame stores the old panel into its block before it loads the new
// one.
TEST_F(PagesTest, TypeChangedAndBackRestoresTheValuesAndOtherRowsKeepThePanel) {
  Start("", kTypes);
  Devices().SetDeviceType(0, 3);
  Frame()->RefreshDeviceRows();
  Frame()->ShowDevicePanel(0, 3, true);
  TestPanel* zvpro = Shown();
  ASSERT_NE(zvpro, nullptr);
  zvpro->value->SetValue("4711");
  // Goes through the row's combo box as a user does, unlike SetDeviceType above. That way the
  // frame's own handling stores the 4711 before the type changes.
  ChooseType(0, 2);
  EXPECT_EQ(Devices().GetDeviceType(0), 2);
  TestPanel* zv = Shown();
  ASSERT_NE(zv, nullptr);
  // The type-2 block's own value.
  EXPECT_EQ(zv->value->GetValue(), wxString::Format("%d", *FirstWord(*Devices().GetDeviceEntry(0))));
  // Would fail if the outgoing panel were stored after the change of type, since the 4711 would
  // then stand in the block of type 2.
  EXPECT_NE(zv->value->GetValue(), "4711");
  EXPECT_NE(zv, zvpro);
  EXPECT_FALSE(zvpro->IsShown());
  zv->value->SetValue("17");
  ChooseType(0, 3);
  // The same object comes back: a panel is kept when another type is shown, and it is loaded again
  // from the block of type 3. The 17 typed in between belongs to type 2 and does not appear.
  EXPECT_EQ(Shown(), zvpro);
  EXPECT_EQ(zvpro->value->GetValue(), "4711");

  // Another row's type changes only that row and its stored type.
  ChooseType(4, 1);
  // Row 4 is not the selected device. Its choice goes into the table without replacing the panel
  // or moving the selection away from device 0.
  EXPECT_EQ(Devices().GetDeviceType(4), 1);
  EXPECT_EQ(Shown(), zvpro);
  EXPECT_EQ(app().GetSelectedDevice(), 0);

  // Switching pages stores the panel into the table.
  zvpro->value->SetValue("99");
  // Selecting another page in code sends the notebook's change events as a click on the tab does,
  // and those make the frame store the visible panel. The value is then read from the table, not
  // from the control.
  Frame()->Notebook()->SetSelection(1);
  wxtest::ProcessEvents();
  EXPECT_EQ(*FirstWord(*Devices().GetDeviceEntry(0)), 99);
}

TEST_F(PagesTest, TypeNotOfferedShowsNotSupportedAndTheEmptyPanel) {
  Start("", "S7_TCPIP,S7_ZVPRO");
  config::DeviceEntry* entry = Devices().GetDeviceEntry(1);
  // Written straight into the entry, which gives the state found when a stored type is missing
  // from the list of offered types. The combo box learns of it only through the refresh.
  entry->type = 2;  // stored, but not offered
  Frame()->RefreshDeviceRows();
  EXPECT_EQ(Frame()->DeviceCombo(1)->GetStringSelection(),
            config::FromUtf8(app().Texts().Translate("devtype_not_supported")));
  SelectDevice(1);
  auto* empty = dynamic_cast<config::wDlgEmpty*>(Frame()->ExistingPanelForType(-2));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsShown());
  EXPECT_EQ(empty->FindWindow("m_stNone")->GetLabel(),
            config::FromUtf8(app().Texts().Translate("keine einstellungen moeglich.")));

  // Choosing "not supported" stores -1, shown as "not active" after a refresh.
  wxtest::Choose(Frame()->DeviceCombo(1), 0);
  // Item 0 stands for no type, whatever its text says at the time. Choosing it replaces the stored
  // type 2 by -1, and so the refresh changes the text from "not supported" to "not active".
  EXPECT_EQ(entry->type, -1);
  Frame()->RefreshDeviceRows();
  EXPECT_EQ(Frame()->DeviceCombo(1)->GetStringSelection(),
            config::FromUtf8(app().Texts().Translate("devtype_not_active")));
}

// ---- panel base ----

TEST_F(PagesTest, OptionsOffCreateNoListPagesButTheOpcPageStaysLast) {
  StartOpc("");
  TestPanel* panel = ShowType(3);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->ProjConnPage(), nullptr);
  EXPECT_EQ(panel->RoutingPage(), nullptr);
  ASSERT_NE(panel->OpcServerPage(), nullptr);
  // Type 3 would bring in the project connections if that option were on. With both options off
  // there is no page to add, and the notebook keeps two pages: the own one and the OPC page.
  panel->SwitchConnType(3);
  EXPECT_EQ(panel->Pages().size(), 2u);
  EXPECT_EQ(panel->Pages().back(), panel->OpcServerPage());
  EXPECT_EQ(panel->notebook->GetPageText(1), config::FromUtf8(app().Texts().Translate("opc_server")));
  // The result says that the notebook has the page, not that this call added it: a second call
  // returns true and leaves the count at 2. Outside the OPC mode the same call returns false.
  EXPECT_TRUE(panel->AddOpcServerPage(panel->notebook));  // never twice
  EXPECT_EQ(panel->Pages().size(), 2u);
}

TEST_F(PagesTest, ConnectionTypeSwitchesTheListPagesWithTheOpcPageLast) {
  StartOpc("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>");
  TestPanel* panel = ShowType(3);
  ASSERT_NE(panel, nullptr);
  wxWindow* proj = panel->ProjConnPage();
  wxWindow* route = panel->RoutingPage();
  wxWindow* opc = panel->OpcServerPage();
  ASSERT_TRUE(proj && route && opc);
  // The three pages exist, but connection type 0 shows neither list, so only the own page and the
  // OPC page are in the notebook.
  EXPECT_EQ(panel->Pages().size(), 2u);
  panel->SwitchConnType(3);
  EXPECT_EQ(panel->Pages(), (std::vector<wxWindow*>{panel->Pages()[0], proj, opc}));
  EXPECT_EQ(panel->notebook->GetPageText(1),
            config::FromUtf8(app().Texts().Translate("proj_verbindungen")));
  panel->AddProjConnPage(panel->notebook, -1);  // twice: still one
  EXPECT_EQ(panel->Pages().size(), 3u);
  panel->SwitchConnType(4);
  EXPECT_EQ(panel->Pages(), (std::vector<wxWindow*>{panel->Pages()[0], route, opc}));
  EXPECT_FALSE(proj->IsShown());  // removed: hidden, kept
  panel->SwitchConnType(3);
  EXPECT_EQ(panel->Pages()[1], proj);  // the same object again
  EXPECT_EQ(panel->ProjConnPage(), proj);
  // Inserted at an index, the page still leaves the OPC page last.
  panel->SwitchConnType(0);
  // Type 0 has taken both lists out, so this call really inserts the page. Index 0 puts it ahead
  // of the own page, which is why front() is now the routing page, while the OPC page keeps its
  // place at the end.
  panel->AddRoutingPage(panel->notebook, 0);
  EXPECT_EQ(panel->Pages().front(), route);
  EXPECT_EQ(panel->Pages().back(), opc);
}

TEST_F(PagesTest, OutsideOpcModeNoOpcPageExists) {
  Start("<UseProjConn>1</UseProjConn>", kTypes);
  TestPanel* panel = ShowType(3);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->OpcServerPage(), nullptr);
  EXPECT_FALSE(panel->AddOpcServerPage(panel->notebook));
  EXPECT_EQ(panel->Device(), 0);
  // The qualified call goes past the override of TestPanel. The base store reports success here
  // although no OPC page exists.
  EXPECT_TRUE(panel->wDlgBase::StoreDevice(0));
}

// ---- OPC server page ----

TEST_F(PagesTest, OpcServerPageLoadsAndStoresTheMonitor) {
  StartOpc("");
  Devices().SetDeviceType(0, 3);
  config::OpcDeviceMonitor* monitor = app().Opc()->GetOpcDeviceMonitor(0);
  ASSERT_NE(monitor, nullptr);
  // The monitor is filled before the panel is shown, because showing it is what loads the page.
  // The pointer is kept and read again after each store to see what arrived.
  monitor->MonOn = 0;
  monitor->MonReconnectTimeout = 30;
  Frame()->ShowDevicePanel(0, 3, true);
  config::wPageOpcServer* page = Shown()->OpcServerPage();
  ASSERT_NE(page, nullptr);
  auto* check = wxtest::Find<wxCheckBox>(page, config::wPageOpcServer::ID_MONITOR);
  auto* timeout = wxtest::Find<wxTextCtrl>(page, config::wPageOpcServer::ID_TIMEOUT);
  EXPECT_FALSE(check->GetValue());
  EXPECT_EQ(timeout->GetValue(), "30");
  // The node list's window is created with the page but stays hidden, so looking it up must
  // succeed and only its visibility is checked.
  EXPECT_FALSE(page->FindWindow(config::wPageOpcServer::ID_NODELIST)->IsShown());
  EXPECT_TRUE(page->StoreDevice(0));
  EXPECT_EQ(monitor->MonOn, 0);
  EXPECT_EQ(monitor->MonReconnectTimeout, 30);

  // Texts that are no time-out were kept (empty, letters) or stored (-5)
  // without a word: each is refused naming the range, the value kept.
  check->SetValue(true);
  // An empty field, letters, an exponent, a negative number and 2147483648, which is one more than
  // the largest signed 32-bit value.
  for (const char* text : {"", "abc", "1e5", "-5", "2147483648"}) {
    SCOPED_TRACE(text);
    timeout->SetValue(text);
    // Declared inside the loop so that its list of boxes starts empty for each text, and a count
    // of 1 means one message for this text.
    wxtest::ModalScript boxes;
    // A refused time-out does not stop the rest of the store: the call returns true and the check
    // box reaches the monitor as 1, while the time-out stays at 30.
    EXPECT_TRUE(Frame()->StoreDevicePanel(0, 3, false));
    EXPECT_EQ(monitor->MonOn, 1);
    EXPECT_EQ(monitor->MonReconnectTimeout, 30);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message,
              config::OutOfRangeText(config::LabelBefore(timeout), "0", "2147483647"));
  }
  timeout->SetValue("45");
  EXPECT_TRUE(Frame()->StoreDevicePanel(0, 3, false));
  EXPECT_EQ(monitor->MonReconnectTimeout, 45);
  // One number beyond the table and one below it. Both are answered with false, so the caller must
  // not expect the fields to have been loaded or stored.
  EXPECT_FALSE(page->LoadDevice(100000));
  EXPECT_FALSE(page->StoreDevice(-1));
  // Typing a letter is refused by the field itself. SetValue does not go through that key check,
  // which is how the loop above could place such texts in the field.
  EXPECT_FALSE(wxtest::TypeChar(timeout, 'x'));
}

// ---- project-connection and routing pages ----

class ConnPagesTest : public PagesTest {
 protected:
  // Device 0 of the type, its panel shown with the list page of the
  // connection type.
  TestPanel* ShowWithLists(std::int32_t type, int connType, const std::string& settings = "") {
    Start("<UseProjConn>1</UseProjConn><UseRouting>1</UseRouting>" + settings, kTypes);
    Devices().SetDeviceType(0, type);
    // GetPanelForType is used because the choice must be set before the panel is shown.
    // ShowDevicePanel loads the device, and the load reads the choice to decide which list page
    // goes into the notebook.
    TestPanel* panel = dynamic_cast<TestPanel*>(Frame()->GetPanelForType(type));
    panel->connType->SetSelection(connType);
    Frame()->ShowDevicePanel(0, type, true);
    return panel;
  }
  config::DeviceEntry& Entry() { return *Devices().GetDeviceEntry(0); }
  static wxString Cell(config::ConnListPage* page, long row, int column) {
    return page->List()->GetItemText(row, column);
  }
  static void SelectRow(config::ConnListPage* page, long row) {
    // The second pair of flags is the mask that names which states to change. The events are
    // processed at once, so that the page has seen the selection before a click on Edit or Delete
    // acts on it.
    page->List()->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    wxtest::ProcessEvents();
  }
};

TEST_F(ConnPagesTest, WithoutJoinTheListShowsPlcNumbersAndStoreWritesNothing) {
  ShowWithLists(3, 3);
  // A reference into the live table, so the lines below change what the page reads at its next
  // LoadDevice. The device was already shown with the old values, and hence the explicit load.
  auto& list = Entry().block3.Projected;
  list[2] = {};
  list[2].lPlcNr = 5;
  list[2].bLocResource = 0x10;
  list[2].bLocRackNr = 0;
  list[2].bLocSlotNr = 2;
  TestPanel* panel = Shown();
  wPageProjConn* page = panel->ProjConnPage();
  ASSERT_TRUE(page->LoadDevice(0));
  EXPECT_EQ(Cell(page, 2, 0), "2");
  EXPECT_EQ(Cell(page, 2, 1), "5");
  // The resource is written in hexadecimal, 0x10 as "10", followed by rack and slot, 0 and 2, as
  // "0/2".
  EXPECT_EQ(Cell(page, 2, 2), "10 / 0/2");
  EXPECT_EQ(Cell(page, 2, 3), "");
  EXPECT_EQ(Cell(page, 2, 4), config::CpuFamilyText(0));
  // Row 1 has no connection and its cells stay empty, even the CPU family. Row 2 does show the
  // text for family 0, so a family of 0 alone does not mean an empty row.
  EXPECT_EQ(Cell(page, 1, 1), "");
  EXPECT_EQ(Cell(page, 1, 4), "");
  EXPECT_EQ(page->List()->GetItemData(2), 2);  // the row index
  // No row was selected: the first is, and both buttons work.
  EXPECT_EQ(page->List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
  EXPECT_TRUE(page->FindWindow(config::ConnListPage::ID_EDIT)->IsEnabled());
  EXPECT_TRUE(page->FindWindow(config::ConnListPage::ID_DELETE)->IsEnabled());
  // Port columns hidden (no remote maintenance).
  EXPECT_EQ(page->List()->GetColumnWidth(5), 0);
  EXPECT_EQ(page->List()->GetColumnWidth(6), 0);

  // Changes the entry alone and leaves the edit as it was; without a join the PLC number in the
  // entry is what the list shows.
  script_.proj = [](config::ProjectedConnEntry* e, ConnEntryEdit&) {
    e->lPlcNr = 7;
    return config::kEntryDialogOk;
  };
  SelectRow(page, 2);
  wxtest::Click(page, config::ConnListPage::ID_EDIT);
  ASSERT_EQ(script_.seen.size(), 1u);
  EXPECT_EQ(script_.seen[0].row, 2);
  EXPECT_FALSE(script_.seen[0].ipMode);
  EXPECT_EQ(Cell(page, 2, 1), "7");
  EXPECT_TRUE(page->IsChanged());
  // A snapshot taken after the edit and before the store. The edit went into the table through the
  // entry pointer, so the store has nothing left to write, and comparing the whole entry shows
  // that it does not renumber the row either.
  const config::DeviceEntry before = Entry();
  EXPECT_TRUE(page->StoreDevice(0));
  EXPECT_EQ(std::memcmp(&before, &Entry(), sizeof before), 0);
  EXPECT_EQ(list[2].lPlcNr, 7);
}

TEST_F(ConnPagesTest, S7TcpipJoinShowsTheConnectionsAddressAndStoresByRow) {
  TestPanel* panel = ShowWithLists(1, 3, "<UseTSInet>1</UseTSInet>");
  auto& block = Entry().block1;
  // The join goes by PLC number and not by index: row 2 names number 5, which is found in Conn[7].
  // The number 9 in Conn[9] is named by no project connection and has to disappear on the store.
  block.Projected[2] = {};
  block.Projected[2].lPlcNr = 5;
  block.Projected[2].bRemRackNr = 0;
  block.Projected[2].bRemSlotNr = 3;
  block.Conn[7].wPlcNr = 5;
  std::strcpy(block.Conn[7].Address, "10.1.2.3");
  block.Conn[7].PortNr = 102;
  block.Conn[7].OwnAddress = 0;
  block.Conn[9].wPlcNr = 9;  // no project connection in row 9
  std::strcpy(block.Conn[9].Address, "10.9.9.9");
  wPageProjConn* page = panel->ProjConnPage();
  // The mode decides where LoadDevice takes the address from, so it must be set before the load.
  // The load made when the panel was shown ran without it.
  page->m_bS7TcpipMode = true;
  page->ShowPortColumns(true, true);
  ASSERT_TRUE(page->LoadDevice(0));
  EXPECT_EQ(page->List()->GetColumnWidth(5), 40);
  EXPECT_EQ(page->List()->GetColumnWidth(6), 100);
  EXPECT_EQ(Cell(page, 2, 1), "10.1.2.3");
  EXPECT_EQ(Cell(page, 2, 5), "");  // port 102 shows empty
  EXPECT_EQ(Cell(page, 2, 6), "");

  // The edit carries the joined values and not the cell texts: the port arrives as 102 although
  // its cell is empty. The local address goes back through the edit, because it belongs to the
  // joined entry.
  script_.proj = [](config::ProjectedConnEntry*, ConnEntryEdit& edit) {
    EXPECT_EQ(edit.address, "10.1.2.3");
    EXPECT_EQ(edit.port, 102);
    edit.localIp = "192.168.0.7";
    return config::kEntryDialogOk;
  };
  SelectRow(page, 2);
  wxtest::Click(page, config::ConnListPage::ID_EDIT);
  ASSERT_EQ(script_.seen.size(), 1u);
  EXPECT_TRUE(script_.seen[0].ipMode);
  EXPECT_TRUE(script_.seen[0].showPort);
  EXPECT_EQ(Cell(page, 2, 6), "192.168.0.7");
  EXPECT_TRUE(page->StoreDevice(0));
  // The store numbers by row: PLC number 5 in row 2 becomes 2, and the address moves from Conn[7]
  // to Conn[2]. Afterwards number, row and index of the joined entry are the same, and the old
  // place is cleared.
  EXPECT_EQ(block.Projected[2].lPlcNr, 2);
  EXPECT_STREQ(block.Conn[2].Address, "10.1.2.3");
  EXPECT_EQ(block.Conn[2].wPlcNr, 2);
  EXPECT_EQ(block.Conn[2].PortNr, 102);
  // The slot was never set in Conn; the store copies it from the project connection of the same
  // row.
  EXPECT_EQ(block.Conn[2].bRemSlotNr, 3);
  EXPECT_EQ(base::DottedAddressText(block.Conn[2].OwnAddress), "192.168.0.7");
  // Rows without a project connection clear their S7 TCP/IP entry.
  EXPECT_STREQ(block.Conn[9].Address, "");
  EXPECT_EQ(block.Conn[9].wPlcNr, 0);
  EXPECT_STREQ(block.Conn[7].Address, "");

  // Delete row 2: its joined entry is cleared on the next store.
  block.Conn[2].PortNr = 7777;
  SelectRow(page, 2);
  wxtest::Click(page, config::ConnListPage::ID_DELETE);
  EXPECT_EQ(Cell(page, 2, 1), "");
  EXPECT_TRUE(page->StoreDevice(0));
  EXPECT_STREQ(block.Conn[2].Address, "");
  EXPECT_EQ(block.Conn[2].PortNr, 102);
  EXPECT_EQ(block.Projected[2].lPlcNr, 0);
}

TEST_F(ConnPagesTest, PgPcJoinsReadTheirOwnListAndAnEditReachesTheReloadedTable) {
  TestPanel* panel = ShowWithLists(11, 4);
  auto& block = Entry().block11;
  // Row 4 names PLC number 3, and the address for it stands in PlcISO[0]. Index and number differ,
  // so a lookup by index would not find the address.
  block.Routing[4] = {};
  block.Routing[4].lPlcNr = 3;
  block.Routing[4].bConnType = 1;
  block.Routing[4].dwProjectID = 0;
  block.Routing[4].dwSubnetID = 0;
  block.Routing[4].nAddressLen = 2;
  block.Routing[4].bRackNr = 0;
  block.Routing[4].bSlotNr = 2;
  block.PlcISO[0].wPlcNr = 3;
  std::strcpy(block.PlcISO[0].Address, "08-00-06-01-02-03");
  wPageRouting* page = panel->RoutingPage();
  ASSERT_NE(page, nullptr);
  // Selects the PlcISO list as the partner of the join. As with the project connections, it has to
  // be set before the load.
  page->m_bPccpIsoMode = true;
  ASSERT_TRUE(page->LoadDevice(0));
  EXPECT_EQ(Cell(page, 4, 1), "08-00-06-01-02-03");
  EXPECT_EQ(Cell(page, 4, 2), "");  // both subnet IDs 0
  EXPECT_EQ(Cell(page, 4, 3), "");
  EXPECT_EQ(Cell(page, 4, 5), "0/2");
  EXPECT_EQ(Cell(page, 4, 4), config::ConnTypeText(1));
  block.Routing[4].dwSubnetID = 0x12;
  block.Routing[4].nAddressLen = 4;
  for (std::uint8_t i = 0; i < 4; ++i) block.Routing[4].abAddress[i] = static_cast<std::uint8_t>(i + 1);
  // FillList reads the entry again, so changes made directly in the table show up without another
  // LoadDevice.
  ASSERT_TRUE(page->FillList(0));
  EXPECT_EQ(Cell(page, 4, 2), "0000-0012");
  EXPECT_EQ(Cell(page, 4, 3), "1.2.3.4");

  // The table is reloaded (from the empty directory); an edit then
  // changes the reloaded entry.
  Devices().LoadAllDevices(para_.generic_string());
  // The reloaded device does not have type 11, and without this line the page would find no
  // routing list for it.
  Devices().SetDeviceType(0, 11);
  script_.route = [](config::RouteEntry* e, ConnEntryEdit& edit) {
    e->lPlcNr = 8;
    e->bConnType = 2;
    edit.address = "08-00-06-0A-0B-0C";
    return config::kEntryDialogOk;
  };
  SelectRow(page, 4);
  wxtest::Click(page, config::ConnListPage::ID_EDIT);
  EXPECT_EQ(Devices().GetDeviceEntry(0)->block11.Routing[4].lPlcNr, 8);
  // In this mode the edit is marked as one with a hardware address, so the dialog has to treat the
  // address text accordingly.
  EXPECT_TRUE(script_.seen.back().macMode);
  EXPECT_TRUE(page->StoreDevice(0));
  auto& reloaded = Devices().GetDeviceEntry(0)->block11;
  // The 8 set by the dialog does not last: the store numbers by row, so row 4 becomes PLC number 4
  // and its address moves to PlcISO[4].
  EXPECT_EQ(reloaded.Routing[4].lPlcNr, 4);
  EXPECT_STREQ(reloaded.PlcISO[4].Address, "08-00-06-0A-0B-0C");
  EXPECT_EQ(reloaded.PlcISO[4].wPlcNr, 4);
  EXPECT_EQ(reloaded.PlcISO[4].bRemSlotNr, 0);  // routing keeps rack and slot to itself

  // Cancel leaves entry and row.
  script_.route = [](config::RouteEntry* e, ConnEntryEdit&) {
    e->lPlcNr = 99;  // a dialog writes only on OK; this one says it did not
    return 5101;
  };
  const wxString before = Cell(page, 4, 1);
  wxtest::Click(page, config::ConnListPage::ID_EDIT);
  EXPECT_EQ(Cell(page, 4, 1), before);
}

TEST_F(ConnPagesTest, HiddenPortColumnsCannotBeDraggedOpen) {
  TestPanel* panel = ShowWithLists(3, 3);
  // The two pages are handled through their common base; the casts give the list one element type.
  for (config::ConnListPage* page :
       {static_cast<config::ConnListPage*>(panel->ProjConnPage()),
        static_cast<config::ConnListPage*>(panel->RoutingPage())}) {
    ASSERT_NE(page, nullptr);
    page->LoadDevice(0);
    // The port columns begin at 5 on the project-connection page and at 6 on the routing page,
    // which has one more column before them. The local address follows in the next column.
    const int port = page == panel->ProjConnPage() ? 5 : 6;
    // Sends the event that the list would send when a column's edge is grabbed. A handler that
    // vetoes it makes IsAllowed return false, and that is the result returned here.
    auto drag = [&](int column) {
      wxListEvent event(wxEVT_LIST_COL_BEGIN_DRAG, config::ConnListPage::ID_LIST);
      event.SetEventObject(page->List());
      event.m_col = column;
      page->List()->GetEventHandler()->ProcessEvent(event);
      return event.IsAllowed();
    };
    EXPECT_EQ(page->List()->GetColumnWidth(port), 0);
    EXPECT_FALSE(drag(port));
    EXPECT_FALSE(drag(port + 1));
    // An ordinary column stays movable, so the veto is limited to the port columns.
    EXPECT_TRUE(drag(1));
    page->ShowPortColumns(true, true);
    EXPECT_EQ(page->List()->GetColumnWidth(port), 40);
    EXPECT_EQ(page->List()->GetColumnWidth(port + 1), 100);
    EXPECT_FALSE(drag(port));  // still vetoed without remote maintenance
    page->ShowPortColumns(false, false);
    EXPECT_EQ(page->List()->GetColumnWidth(port), 0);
  }
  // The S7-200 column of the project-connection page follows its flag.
  wPageProjConn* proj = panel->ProjConnPage();
  proj->ShowPortColumns(false, false);
  EXPECT_EQ(proj->List()->GetColumnWidth(4), 0);
  // The second argument stays false in both calls, so it is the first one alone that takes column
  // 4 from 0 back to 80.
  proj->ShowPortColumns(true, false);
  EXPECT_EQ(proj->List()->GetColumnWidth(4), 80);
}

TEST_F(ConnPagesTest, TypeWithoutListsReportsFalse) {
  TestPanel* panel = ShowWithLists(3, 3);
  // The pages look at the entry's type on each call. With -1 there is neither list, although the
  // panel and its pages still exist.
  Devices().SetDeviceType(0, -1);
  EXPECT_FALSE(panel->ProjConnPage()->LoadDevice(0));
  EXPECT_FALSE(panel->RoutingPage()->StoreDevice(0));
  EXPECT_TRUE(panel->wDlgBase::LoadDevice(0));  // the base ignores its pages' results
}

// ---- options pages ----

TEST_F(PagesTest, LanguageAndDeviceCountTellOfTheRestart) {
  Start("", kTypes);
  auto* language = wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_LANGUAGE);
  auto* count = wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_DEVICE_COUNT);
  EXPECT_EQ(language->GetStringSelection(), "Deutsch");
  const wxString inEffect = wxString::Format("%d", Devices().GetDeviceCount());
  EXPECT_EQ(count->GetStringSelection(), inEffect);
  EXPECT_EQ(count->GetCount(), 7u);
  wxtest::ModalScript script;
  // Choosing the entry already in effect changes nothing and must not ask for a restart.
  wxtest::Choose(language, language->FindString("Deutsch"));
  EXPECT_TRUE(script.boxes.empty());
  wxtest::Choose(language, language->FindString("Englisch"));
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message,
            config::FromUtf8(app().Texts().Translate("msg_language_changed_after_restart")));
  EXPECT_EQ(script.boxes[0].caption, config::FromUtf8(app().Texts().Translate("msg_caption_info")));
  // The message depends on the language in effect and not on the previous choice: going back to
  // German needs no restart, so the count stays at 1. The device count below behaves in the same
  // way.
  wxtest::Choose(language, language->FindString("Deutsch"));
  EXPECT_EQ(script.boxes.size(), 1u);

  wxtest::Choose(count, count->FindString("128"));
  ASSERT_EQ(script.boxes.size(), 2u);
  EXPECT_EQ(script.boxes[1].message,
            config::FromUtf8(app().Texts().Translate("msg_device_count_changed_after_restart")));
  // The option takes the new number at once; the message only says when it will be applied.
  EXPECT_EQ(app().Options()->ConfiguredDeviceCount, 128);
  wxtest::Choose(count, count->FindString(inEffect));
  EXPECT_EQ(script.boxes.size(), 2u);

  // Save question and path use act at once.
  auto* ask = wxtest::Find<wxCheckBox>(Frame(), wFrmMain::ID_ASK_SAVE);
  // SetValue on a check box sends no event, so the test builds the click itself. Without it the
  // handler would not run and the option would keep its old value.
  ask->SetValue(!app().Options()->AskSaveCancel.value);
  wxCommandEvent click(wxEVT_CHECKBOX, wFrmMain::ID_ASK_SAVE);
  click.SetEventObject(ask);
  ask->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(app().Options()->AskSaveCancel.value, ask->GetValue());
  // Without the library only the program's version, the info field hidden.
  EXPECT_EQ(Frame()->FindWindow(wFrmMain::ID_VERSIONS_LABEL)->GetLabel(),
            config::FromUtf8(app().Texts().Translate("version")));
  EXPECT_TRUE(Frame()->FindWindow(wFrmMain::ID_VERSION)->GetLabel().EndsWith(config::kDefaultProgramVersion));
  EXPECT_FALSE(Frame()->FindWindow(wFrmMain::ID_INFO)->IsShown());
}

TEST_F(PagesTest, FixedPathDisablesTheDirectoryChoice) {
  config::CommandLineValues values;
  values.fixed = true;
  Start("", kTypes, values);
  EXPECT_FALSE(Frame()->FindWindow(wFrmMain::ID_PARA_PATH_SEL)->IsEnabled());
  EXPECT_FALSE(Frame()->FindWindow(wFrmMain::ID_ALWAYS_USE_PATH)->IsEnabled());
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_PARA_PATH)->GetValue(),
            config::FromUtf8(para_.generic_string()));
}

TEST_F(PagesTest, OpcOptionsStaticTextsHaveTheirIds) {
  StartOpc("");
  const struct {
    int id;
    const char* key;
  } texts[] = {{wFrmMain::ID_TRACE_ERROR_LABEL, "fehler"},
               {wFrmMain::ID_TRACE_WARNING_LABEL, "warnungen"},
               {wFrmMain::ID_TRACE_INFO_LABEL, "informationen"},
               {wFrmMain::ID_TRACE_DEBUG_LABEL, "debug"},
               {wFrmMain::ID_TRACE_FILE_NAME_LABEL, "name1"},
               {wFrmMain::ID_MAX_SIZE_LABEL, "max_datei_groesse"},
               {wFrmMain::ID_MAX_FILES_LABEL, "max_protokoll_backup"}};
  for (const auto& t : texts) {
    wxWindow* w = Frame()->FindWindow(t.id);
    ASSERT_NE(w, nullptr) << t.key;
    // The window's name is the untranslated key and its label the translated text, so the name can
    // be checked without regard to the language.
    EXPECT_EQ(w->GetName(), t.key);
    EXPECT_EQ(w->GetLabel(), config::Tr(t.key));
  }
}

TEST_F(PagesTest, OpcOptionsStoreTheirValues) {
  StartOpc("<EditAliasFile>0</EditAliasFile><EditOPCItems>0</EditOPCItems>");
  config::OpcSettings* s = app().Opc()->GetOpcSettings();
  ASSERT_NE(s, nullptr);
  // The texts are written into the settings directly and reach the fields only with
  // LoadOpcOptions, so that call must come after them.
  std::strcpy(s->AliasFile, "/data/alias.csv");
  std::strcpy(s->TraceError, "Eigener Text");
  s->TraceFileMaxSize = 1000;
  s->TraceFileMaxBackups = 3;
  Frame()->LoadOpcOptions();
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_ALIAS)->GetValue(), "/data/alias.csv");
  // Both edit options are off, which disables the controls of both groups. The alias path is still
  // shown, as checked above.
  for (int id : {wFrmMain::ID_ALIAS_BOX, wFrmMain::ID_ALIAS_SEL, wFrmMain::ID_ALIAS_CLEAR,
                 wFrmMain::ID_OPC_ITEMS_BOX, wFrmMain::ID_ALLOW_CHG_OPSTATE,
                 wFrmMain::ID_OLD_ARRAY_SYNTAX})
    EXPECT_FALSE(Frame()->FindWindow(id)->IsEnabled()) << id;
  auto* error = wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_TRACE_ERROR);
  EXPECT_EQ(error->GetValue(), "Eigener Text");
  EXPECT_EQ(error->GetCount(), 5u);

  auto* size = wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_MAX_SIZE);
  auto* files = wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_MAX_FILES);
  // The largest values that are accepted: 50 backups, 4294967295 as the top of an unsigned 32-bit
  // number, and 31 characters. The next test goes beyond each of these limits and is refused.
  files->SetValue("50");
  size->SetValue("4294967295");
  error->SetValue(wxString('x', 31));
  EXPECT_TRUE(Frame()->StoreOpcOptions());
  EXPECT_EQ(s->TraceFileMaxBackups, 50u);
  EXPECT_EQ(s->TraceFileMaxSize, 4294967295u);
  EXPECT_EQ(std::strlen(s->TraceError), 31u);
  Frame()->LoadOpcOptions();
  EXPECT_EQ(files->GetValue(), "50");
  EXPECT_EQ(size->GetValue(), "4294967295");

  Frame()->SetAliasFile("");
  EXPECT_EQ(s->AliasFile, std::string("/data/alias.csv"));  // only stores carry it
  EXPECT_TRUE(Frame()->StoreOpcOptions());
  EXPECT_EQ(s->AliasFile, std::string());
}

// Texts the settings' fields cannot hold (cut, or "?" in place of a
// letter) and numbers out of range used to change without a word: each is
// refused naming the field, and nothing of the page is stored or saved.
TEST_F(PagesTest, OpcOptionsRefuseWhatTheirFieldsCannotHoldNamingTheField) {
  StartOpc("");
  config::OpcSettings* s = app().Opc()->GetOpcSettings();
  ASSERT_NE(s, nullptr);
  std::strcpy(s->AliasFile, "/data/alias.csv");
  std::strcpy(s->TraceFileName, "/data/trace.log");
  s->TraceFileMaxSize = 1000;
  s->TraceFileMaxBackups = 3;
  Frame()->LoadOpcOptions();
  // Compared byte for byte after each refusal. That also catches a store which wrote the fields
  // ahead of the refused one before it stopped.
  const config::OpcSettings before = *s;
  // The expected messages name the field by its label as the window shows it, so these helpers can
  // be used only after Start. The messages are built together with the table of cases, while each
  // act runs later in the loop.
  auto label = [](int id) { return config::FieldLabelText(Frame()->FindWindow(id)); };
  auto tooLong = [&](int id, std::size_t chars) { return config::TooLongText(label(id), chars); };
  auto chars = [&](int id) { return config::CodePageCharsText(label(id)); };
  // The escapes are the UTF-8 bytes of letters that have no place in the code page, in an
  // otherwise ordinary path.
  const wxString unspellable = wxString::FromUTF8("D:/\xC5\x81\xC3\xB3\xC4\x91\xC5\xBA/trace.log");
  const struct {
    const char* what;
    std::function<void()> act;
    wxString message;
  } cases[] = {
      {"alias path of 310", [] { Frame()->SetAliasFile("/" + wxString('a', 309)); },
       tooLong(wFrmMain::ID_ALIAS_BOX, 259)},
      {"trace file outside the code page",
       [&] { wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_TRACE_FILE_NAME)->SetValue(unspellable); },
       chars(wFrmMain::ID_TRACE_FILE_NAME_LABEL)},
      {"alias outside the code page", [&] { Frame()->SetAliasFile(unspellable); },
       chars(wFrmMain::ID_ALIAS_BOX)},
      {"trace text of 32",
       [] { wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_TRACE_DEBUG)->SetValue(wxString('x', 32)); },
       tooLong(wFrmMain::ID_TRACE_DEBUG_LABEL, 31)},
      {"size beyond 32 bits",
       [] { wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_MAX_SIZE)->SetValue("4294967296"); },
       config::OutOfRangeText(label(wFrmMain::ID_MAX_SIZE_LABEL), "0", "4294967295")},
      {"size of letters",
       [] { wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_MAX_SIZE)->SetValue("abc"); },
       config::OutOfRangeText(label(wFrmMain::ID_MAX_SIZE_LABEL), "0", "4294967295")},
      {"negative size",
       [] { wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_MAX_SIZE)->SetValue("-5"); },
       config::OutOfRangeText(label(wFrmMain::ID_MAX_SIZE_LABEL), "0", "4294967295")},
      {"999 backups",
       [] { wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_MAX_FILES)->SetValue("999"); },
       config::OutOfRangeText(label(wFrmMain::ID_MAX_FILES_LABEL), "0", "50")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings all fields back to the stored values, so that just one of them is bad. A text left
    // over from the case before would raise its own message and upset the count.
    Frame()->LoadOpcOptions();
    c.act();
    wxtest::ModalScript boxes;
    EXPECT_FALSE(Frame()->StoreOpcOptions());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].message, c.message);
    EXPECT_EQ(std::memcmp(&before, s, sizeof before), 0) << "nothing stored";
    // Apply saves nothing; another page brings the options page back.
    EXPECT_FALSE(Frame()->ApplyAll());
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(Frame()->Notebook()->GetCurrentPage(), Frame()->FindWindow(wFrmMain::ID_PAGE_OPC_OPTIONS));
  }
  // After a reload the same page stores without refusal, so an earlier refusal leaves nothing
  // behind that blocks later stores.
  Frame()->LoadOpcOptions();
  EXPECT_TRUE(Frame()->StoreOpcOptions());
}

// A stored text holding a byte that the code page leaves undefined shows
// empty; the store leaves it as it is while the field is untouched.
TEST_F(PagesTest, OpcOptionsKeepStoredTextsTheFieldsCannotShow) {
  StartOpc("");
  config::OpcSettings* s = app().Opc()->GetOpcSettings();
  ASSERT_NE(s, nullptr);
  // The second byte of that letter, 0x81, is the same byte that is stored alone in TraceInfo
  // below, so none of the three texts can be shown in its field.
  const std::string stored = "D:/\xC5\x81/alias.csv";  // "\xC5\x81" is the UTF-8 form of a letter
  std::strcpy(s->AliasFile, stored.c_str());
  std::strcpy(s->TraceFileName, stored.c_str());
  std::strcpy(s->TraceInfo, "\x81");
  Frame()->LoadOpcOptions();
  wxtest::ModalScript boxes;
  // The three fields are empty at this point although the settings are not. Storing them as they
  // stand would wipe the texts, so the store has to tell an untouched field from one that was
  // changed.
  EXPECT_TRUE(Frame()->StoreOpcOptions());
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(std::string(s->AliasFile), stored);
  EXPECT_EQ(std::string(s->TraceFileName), stored);
  EXPECT_EQ(std::string(s->TraceInfo), "\x81");
  // A changed text is stored.
  wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_TRACE_FILE_NAME)->SetValue("/t.log");
  EXPECT_TRUE(Frame()->StoreOpcOptions());
  EXPECT_EQ(std::string(s->TraceFileName), "/t.log");
  // Whether a field was touched is decided for each field: the new trace file name is stored while
  // the alias path keeps its bytes.
  EXPECT_EQ(std::string(s->AliasFile), stored);
}

TEST_F(PagesTest, AliasClearFollowsThePath) {
  StartOpc("");
  Frame()->SetAliasFile("/a.csv");
  EXPECT_TRUE(Frame()->FindWindow(wFrmMain::ID_ALIAS_CLEAR)->IsEnabled());
  wxtest::Click(Frame(), wFrmMain::ID_ALIAS_CLEAR);
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_ALIAS)->GetValue(), "");
  // With no path there is nothing left to clear, so the button goes off with the text, while
  // choosing a new file stays possible.
  EXPECT_FALSE(Frame()->FindWindow(wFrmMain::ID_ALIAS_CLEAR)->IsEnabled());
  EXPECT_TRUE(Frame()->FindWindow(wFrmMain::ID_ALIAS_SEL)->IsEnabled());
}

TEST_F(PagesTest, DirectoryChangeAnsweredNoShowsTheNewDirectorysDevices) {
  Start("", kTypes);
  const fs::path other = root_.path() / "other";
  fs::create_directories(other);
  // The other directory gets device 0 of type 3 with a value.
  ASSERT_TRUE(app().SetParaPath(other.generic_string()));
  Devices().LoadAllDevices(other.generic_string());
  Devices().SetDeviceType(0, 3);
  *FirstWord(*Devices().GetDeviceEntry(0)) = 1234;
  ASSERT_TRUE(Devices().WriteChangedDevices());
  ASSERT_TRUE(app().SetParaPath(para_.generic_string()));
  Devices().LoadAllDevices(para_.generic_string());
  Frame()->RefreshDeviceRows();
  Frame()->ShowDevicePanel(0, Devices().GetDeviceType(0), true);
  // A precondition: if device 0 had type 3 in this directory too, finding type 3 at the end would
  // not show that the other directory was read.
  ASSERT_NE(Devices().GetDeviceType(0), 3);

  // Makes the table differ from its files. Without an unsaved change there would be no question to
  // answer.
  ChooseType(0, 1);  // unsaved
  ASSERT_TRUE(Devices().IsDevicesChanged());
  // The dialog's driver does nothing but click OK, so the directory it returns has to come from
  // the options set here.
  app().Options()->LastPath.value = other.generic_string();
  app().Options()->PathList.value = {para_.generic_string(), other.generic_string()};
  wxtest::ModalScript script;
  // No means that the change is dropped: type 1 must not turn up again, and the table counts as
  // unchanged once the other directory is loaded.
  script.answers.push_back(wxID_NO);
  script.driver = [](wxDialog& d) { wxtest::Click(&d, config::wDlgParaPath::ID_OK); };
  wxtest::Click(Frame(), wFrmMain::ID_PARA_PATH_SEL);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].message, config::FromUtf8(app().Texts().Translate("question_save_data")));
  EXPECT_EQ(script.dialogsShown, 1);
  EXPECT_EQ(app().GetParaPath(), other.generic_string());
  EXPECT_EQ(Devices().GetDeviceType(0), 3);
  EXPECT_FALSE(Devices().IsDevicesChanged());
  EXPECT_EQ(Frame()->DeviceCombo(0)->GetStringSelection(), config::DeviceTypeText(3));
  ASSERT_NE(Shown(), nullptr);
  // The 1234 was written to disk in the other directory, so it shows that the panel was loaded
  // anew and not merely switched to the new type.
  EXPECT_EQ(Shown()->value->GetValue(), "1234");
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_PARA_PATH)->GetValue(),
            config::FromUtf8(other.generic_string()));
}

// ---- device test against the library stand-in ----

class DeviceTestTest : public PagesTest {
 protected:
  DeviceTestTest() {
    // The library and the variable naming its scenario file have to be in place before a test
    // calls Start, as the window takes up the device test while it starts.
    fs::copy_file(fs::path(testpaths::kTarlin40Dir) / ZUV_TARLIN40_FILE, program_ / ZUV_TARLIN40_FILE,
                  fs::copy_options::overwrite_existing);
    scenario_ = root_.path() / "scenario.txt";
    platform::SetEnv("TARLIN40_SCENARIO", scenario_.string());
  }
  // The observer set in Run refers to this fixture, so it must be removed before the fixture goes
  // away. The variable is process-wide and would otherwise point later tests at a scenario file of
  // this one.
  ~DeviceTestTest() override {
    config::DeviceTestRun::SetProgressObserver(nullptr);
    platform::SetEnv("TARLIN40_SCENARIO", std::nullopt);
  }

  // Starts with the device test and the given devices typed and saved.
  void StartWith(const std::string& scenario, std::vector<std::pair<int, std::int32_t>> typed) {
    // The types are only set in the table and not written to disk. The first Run therefore meets
    // changed devices and causes one save question, which several tests count.
    configtest::WriteFile(scenario_, scenario);
    Start("<DeviceTest>1</DeviceTest>", kTypes);
    ASSERT_TRUE(app().IsDeviceTestEnabled());
    for (const auto& [device, type] : typed) Devices().SetDeviceType(device, type);
  }

  // Runs the test for the entry (0: all devices) and PLC text; the save
  // question is answered Yes. Returns the protocol's lines.
  std::vector<std::string> Run(int entry, const wxString& plc = "") {
    // Entry 0 stands for all devices and shifts the rest by one: entry 4 tests device 3. The PLC
    // text is set after the choice, since the choice decides whether that field is enabled.
    auto* combo = wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_TEST_DEVICE);
    wxtest::Choose(combo, entry);
    wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_TEST_PLC)->SetValue(plc);
    // Called with each update of the progress dialog while the test runs. The counter is raised
    // before the comparison, so cancelAt_ counts from 1, and its default of -1 matches no update.
    config::DeviceTestRun::SetProgressObserver([this](wxGenericProgressDialog& dialog, int value) {
      ++updates_;
      range_ = dialog.GetRange();
      maxValue_ = std::max(maxValue_, value);
      auto* cancel = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
      if (cancel != nullptr) cancelLabel_ = cancel->GetLabel();
      if (updates_ == cancelAt_ && cancel != nullptr) {
        // Presses the dialog's own button from within an update, so the run notices the abort at a
        // known step and not at some moment that depends on timing.
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(click);
      }
    });
    wxtest::ModalScript script;
    wxtest::Click(Frame(), wFrmMain::ID_TEST_RUN);
    // Set anew by each run, whereas updates_ and maxValue_ go on from the run before; a test that
    // aborts twice has to set updates_ back to 0 itself.
    questions_ = script.boxes.size();
    std::vector<std::string> lines;
    std::istringstream in(ToStd(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_TEST_STATUS)->GetValue()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string ToStd(const wxString& s) { return s.ToStdString(wxConvUTF8); }

  // The five columns as text: device, station, rack, slot, and the order number or, where none was
  // read, the text of the device's type.
  std::vector<std::vector<std::string>> Rows() {
    auto* list = wxtest::Find<wxListCtrl>(Frame(), wFrmMain::ID_TEST_LIST);
    std::vector<std::vector<std::string>> rows;
    for (long r = 0; r < list->GetItemCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < 5; ++c) row.push_back(ToStd(list->GetItemText(r, c)));
      rows.push_back(row);
    }
    return rows;
  }

  // Counts only matches at the very start of a line. The prefixes include the bracket so that
  // "TRL_PLCConnect(" does not count the lines of "TRL_PLCConnectEx(".
  static size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(prefix, 0) == 0;
    }));
  }

  fs::path scenario_;
  int updates_ = 0;
  int cancelAt_ = -1;
  int range_ = 0;
  int maxValue_ = -1;
  wxString cancelLabel_;
  size_t questions_ = 0;
};

TEST_F(DeviceTestTest, ProtocolLinesWordForWordAndTheRows) {
  // Three stations take different ways: 2 has an order number, 5 answers only the flag byte, with
  // 7, and 9 has no line of its own and is read as 255.
  StartWith("error 0 OK\\n\n"
            "error 0xFFF20001 Keine Station\n"
            "lifelist 3 2,5,9\n"
            "hasfunc 3 2 1\n"
            "mlfb 3 2 6ES7 315-2AG10-0AB0\n"
            "mb0 3 5 7\n",
            {{3, 3}});
  const auto lines = Run(4);
  EXPECT_EQ(questions_, 1u);  // the changed device is saved first
  // The connection number holds the device above the low byte and the station in it: device 3 and
  // station 2 give 0x302. Each station is disconnected before the next is tried, and the device's
  // stages are closed in reverse order at the end.
  const std::vector<std::string> expected = {
      "TRL_OpenDevice( DevNr=3 ) : OK",
      "TRL_DialUp( DevNr=3, boWait=true ) : OK",
      "TRL_InitAdapter( DevNr=3, boWait=true ) : OK",
      "TRL_GetLifeList( DevNr=3, List, boWait=true ) : [2] [5] [9] ",
      "TRL_PLCConnect( DevNr=3, PlcNr=2, boWait=true ) : OK",
      "TRL_ReadMLFBNr( ConnNr=0x302, MLFBNr, boWait=true ) : 6ES7 315-2AG10-0AB0",
      "TRL_PLCDisconnect( ConnNr=0x302, boWait=true ) : OK",
      "TRL_PLCConnect( DevNr=3, PlcNr=5, boWait=true ) : OK",
      "TRL_ReadFlagBytes( ConnNr=0x305, 0, 1, boWait=true ) : OK - " +
          ToStd(config::DeviceTypeText(3)) + " (MB0=7)",
      "TRL_PLCDisconnect( ConnNr=0x305, boWait=true ) : OK",
      "TRL_PLCConnect( DevNr=3, PlcNr=9, boWait=true ) : OK",
      "TRL_ReadFlagBytes( ConnNr=0x309, 0, 1, boWait=true ) : OK - " +
          ToStd(config::DeviceTypeText(3)) + " (MB0=255)",
      "TRL_PLCDisconnect( ConnNr=0x309, boWait=true ) : OK",
      "TRL_ExitAdapter( DevNr=3, boWait=true ) : OK",
      "TRL_HangUp( DevNr=3, boWait=true ) : OK",
      "TRL_CloseDevice( DevNr=3 ) : OK",
  };
  EXPECT_EQ(lines, expected);
  const std::string type = ToStd(config::DeviceTypeText(3));
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                        {"3", "2", "", "", "6ES7 315-2AG10-0AB0"},
                        {"3", "5", "", "", type},
                        {"3", "9", "", "", type}}));
  // One device has a range of 127 steps, one for each station address; a run over all devices
  // multiplies this by their number.
  EXPECT_EQ(range_, 127);
  EXPECT_LE(maxValue_, range_);
  EXPECT_EQ(cancelLabel_, config::FromUtf8(app().Texts().Translate("abbrechen")));
}

TEST_F(DeviceTestTest, EachFailureUndoesTheStagesBeforeItInReverse) {
  struct Case {
    const char* failing;
    // The expected calls contain the failing call itself and then only the counterparts of those
    // that succeeded. After a failed dial-up, for example, there is no hang-up, just the close.
    std::vector<std::string> calls;
  } cases[] = {
      {"TRL_OpenDevice", {"TRL_OpenDevice"}},
      {"TRL_DialUp", {"TRL_OpenDevice", "TRL_DialUp", "TRL_CloseDevice"}},
      {"TRL_InitAdapter",
       {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_HangUp", "TRL_CloseDevice"}},
      {"TRL_GetLifelist",
       {"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter", "TRL_GetLifeList", "TRL_ExitAdapter",
        "TRL_HangUp", "TRL_CloseDevice"}},
  };
  StartWith("", {{1, 1}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // Written again for each case while the window stays open, so the new scenario has to be
    // picked up by the next run without a restart.
    configtest::WriteFile(scenario_, std::string("lifelist 1 2\nresult ") + c.failing +
                                         " 0xFFF20001\nerror 0xFFF20001 kaputt\n");
    const auto lines = Run(2);
    std::vector<std::string> calls;
    for (const auto& l : lines) calls.push_back(l.substr(0, l.find('(')));
    EXPECT_EQ(calls, c.calls);
    // The failing call's line shows the library's text of its result.
    const std::string shown = std::string(c.failing) == "TRL_GetLifelist" ? "TRL_GetLifeList" : c.failing;
    const auto failing = std::find(calls.begin(), calls.end(), shown);
    ASSERT_NE(failing, calls.end());
    EXPECT_NE(lines[static_cast<size_t>(failing - calls.begin())].find(" : kaputt"), std::string::npos);
  }
}

TEST_F(DeviceTestTest, AbortAfterTheDialUpHangsUpAndClosesAndAbortWithAStationDisconnects) {
  StartWith("lifelist 1 2,3\nhasfunc 1 2 1\nmlfb 1 2 6ES7\n", {{1, 1}});
  cancelAt_ = 3;  // the device's message, after the open, after the dial-up
  auto lines = Run(2);
  std::vector<std::string> calls;
  for (const auto& l : lines) calls.push_back(l.substr(0, l.find('(')));
  // An abort is undone like a failure: what was opened and dialled is hung up and closed, and the
  // adapter, which was not yet initialised, does not appear.
  EXPECT_EQ(calls, (std::vector<std::string>{"TRL_OpenDevice", "TRL_DialUp", "TRL_HangUp",
                                             "TRL_CloseDevice"}));
  // An abort while station 2 is connected disconnects it first.
  updates_ = 0;
  // Updates 4, 5 and 6 are the three steps named here, following the three of the first abort.
  // They are counted from 1 again because updates_ was reset.
  cancelAt_ = 6;  // ..., after the init, station 2's message, after its connect
  lines = Run(2);
  calls.clear();
  for (const auto& l : lines) calls.push_back(l.substr(0, l.find('(')));
  EXPECT_EQ(calls, (std::vector<std::string>{"TRL_OpenDevice", "TRL_DialUp", "TRL_InitAdapter",
                                             "TRL_GetLifeList", "TRL_PLCConnect",
                                             "TRL_PLCDisconnect", "TRL_ExitAdapter",
                                             "TRL_HangUp", "TRL_CloseDevice"}));
  // The scenario does have an order number for station 2, but the abort comes right after its
  // connect, before the number is read, so no row is made.
  EXPECT_TRUE(Rows().empty());
}

TEST_F(DeviceTestTest, LowerCaseCpLeadsToItsCpuAtRackZeroSlotTwo) {
  StartWith("lifelist 0 4\nhasfunc 0 4 1\nmlfb 0 4 6gk7 343-1EX30\ncpu 0 4 0 2\n"
            "cpumlfb 0 4 6ES7 317-2EK14\n",
            {{0, 1}});
  const auto lines = Run(1);
  // Slot 1 does not answer and slot 2 does, which ends the search. The unsuccessful attempt leaves
  // nothing to disconnect, so the two disconnects below belong to the CP and to the CPU found.
  EXPECT_EQ(Count(lines, "TRL_PLCConnectEx("), 2u);  // slots 1 and 2 of rack 0
  EXPECT_EQ(Count(lines, "TRL_PLCConnectEx( DevNr=0, PlcNr=4, RackNr=0, SlotNr=2, boWait=true ) : "), 1u);
  // The row shows the CPU's order number with its rack and slot, not the number of the CP through
  // which it was found.
  EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{{"0", "4", "0", "2", "6ES7 317-2EK14"}}));
  // The CP's own connection is closed before the search, the CPU's after.
  EXPECT_EQ(Count(lines, "TRL_PLCDisconnect("), 2u);
  // The comparison ignores upper and lower case but needs all four characters, so "6GK" is refused
  // for being too short. A null pointer gives false.
  EXPECT_TRUE(config::IsCpMlfb("6Gk7"));
  EXPECT_FALSE(config::IsCpMlfb("6GK"));
  EXPECT_FALSE(config::IsCpMlfb(nullptr));
}

// One run per case: a run over all 127 addresses is slow under the
// sanitizers.
struct LifeListCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique among the cases.
  const char* name;
  // Further scenario lines, placed after a life list that always names stations 2 and 6. Empty
  // means that the list is delivered as it stands.
  const char* scenario;
  const char* plc;
  // The number of stations for which a connection is attempted, whether or not one answers.
  size_t connects;
};

class LifeListTest : public DeviceTestTest, public ::testing::WithParamInterface<LifeListCase> {};

TEST_P(LifeListTest, StationsTriedFollowTheLifeListCodeAndThePlcFilter) {
  const LifeListCase& c = GetParam();
  StartWith(std::string("lifelist 1 2,6\n") + c.scenario, {{1, 1}});
  const auto lines = Run(2, c.plc);
  EXPECT_EQ(Count(lines, "TRL_PLCConnect("), c.connects);
  // Holds in each case, also where the life list is refused and no station is tried: the device is
  // closed exactly once.
  EXPECT_EQ(Count(lines, "TRL_CloseDevice("), 1u);
  // Strictly below the range, even when all 127 addresses are tried, so the progress does not
  // reach its end while stations are still being tested.
  EXPECT_LT(maxValue_, range_);
}

// A PLC number replaces the list, so 40 is tried although the list names only 2 and 6. Without a
// number, two of the refusal codes lead to a trial of all 127 addresses, and any other one, as in
// the last case, ends the scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, LifeListTest,
    ::testing::Values(
        LifeListCase{"LifeListStations", "", "", 2},
        LifeListCase{"OnlyThePlcNumber", "", "2", 1},
        LifeListCase{"ThePlcNumberWhateverTheList", "", "40", 1},
        LifeListCase{"NotImplementedTriesEveryAddress", "result TRL_GetLifelist 0xFFF00000\n", "",
                     127},
        LifeListCase{"NoLowerLayerTriesEveryAddress", "result TRL_GetLifelist 0xFFF0000A\n", "",
                     127},
        LifeListCase{"OtherRefusalEndsTheScan", "result TRL_GetLifelist 0xFFF20001\n", "", 0}),
    [](const ::testing::TestParamInfo<LifeListCase>& param) { return std::string(param.param.name); });

TEST_F(DeviceTestTest, AllDevicesSkipTheUntypedAndAskNothingWhenSaved) {
  StartWith("lifelist 0 2\nlifelist 7 3\n", {{0, 1}, {7, 3}});
  ASSERT_EQ(Devices().GetDeviceCount(), 16);
  const auto lines = Run(0);
  // The range covers all 16 devices, 16 * 127 = 2032 steps, although the 14 without a type are
  // skipped and only two are opened.
  EXPECT_EQ(range_, 16 * 127);
  EXPECT_LE(maxValue_, range_);
  EXPECT_EQ(Count(lines, "TRL_OpenDevice("), 2u);
  EXPECT_EQ(Count(lines, "TRL_OpenDevice( DevNr=7 )"), 1u);
  // This scenario defines no text for result 0, so the protocol shows the number in its place.
  EXPECT_EQ(Count(lines, "TRL_PLCConnect( DevNr=7, PlcNr=3, boWait=true ) : 0x00000000"), 1u);
  EXPECT_EQ(questions_, 1u);
  Run(0);
  EXPECT_EQ(questions_, 0u);  // saved by the first run
  // The PLC field follows the entry.
  EXPECT_FALSE(Frame()->FindWindow(wFrmMain::ID_TEST_PLC)->IsEnabled());
}

TEST_F(DeviceTestTest, SwitchingToTheTestPageSelectsTheSelectedDevice) {
  StartWith("", {});
  // Sets the program's selected device without touching the test page. The page takes it over when
  // it is switched to.
  app().SetSelectedDevice(5);
  auto* combo = wxtest::Find<wxComboBox>(Frame(), wFrmMain::ID_TEST_DEVICE);
  ASSERT_EQ(combo->GetCount(), 17u);
  EXPECT_EQ(combo->GetString(0), config::FromUtf8(app().Texts().Translate("geraet_alle")));
  wxNotebook* book = Frame()->Notebook();
  ASSERT_EQ(book->GetPageCount(), 3u);
  book->SetSelection(1);
  wxtest::ProcessEvents();
  // Device 5 is entry 6, because the entry for all devices comes first; for the same reason the
  // box holds 17 entries for 16 devices.
  EXPECT_EQ(combo->GetSelection(), 6);
  EXPECT_TRUE(Frame()->FindWindow(wFrmMain::ID_TEST_PLC)->IsEnabled());
  // With the library: its path and version on the program options page.
  EXPECT_EQ(Frame()->FindWindow(wFrmMain::ID_VERSIONS_LABEL)->GetLabel(),
            config::FromUtf8(app().Texts().Translate("versionen")));
  auto* info = wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_INFO);
  EXPECT_TRUE(info->IsShown());
  EXPECT_TRUE(info->GetValue().Contains(config::FromUtf8(app().Texts().Translate("tarlin_version")) +
                                        "4.0.0.0 stand-in"))
      << info->GetValue();
  EXPECT_TRUE(info->GetValue().Contains(ZUV_TARLIN40_FILE));
}

// ---- save and reload ----

// Reads every file below the folder into one text.
std::string AllFiles(const fs::path& folder) {
  // The files come in no particular order, so the result suits a search for a text that must stand
  // somewhere, not a comparison with an expected whole.
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all += configtest::ReadFile(e.path());
  return all;
}

TEST_F(PagesTest, ChangesOnEachPageSurviveOkAndAFreshStart) {
  StartOpc("");
  // The changes are made on several pages without an apply in between, so the one click on OK
  // below has to store them all.
  ChooseType(0, 3);
  TestPanel* panel = Shown();
  ASSERT_NE(panel, nullptr);
  panel->value->SetValue("321");
  ASSERT_NE(panel->OpcServerPage(), nullptr);
  wxtest::Find<wxTextCtrl>(panel->OpcServerPage(), config::wPageOpcServer::ID_TIMEOUT)->SetValue("77");
  wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_TRACE_FILE_NAME)->SetValue("trace_77.log");
  auto* ask = wxtest::Find<wxCheckBox>(Frame(), wFrmMain::ID_ASK_SAVE);
  const bool asked = ask->GetValue();
  ask->SetValue(!asked);
  wxCommandEvent click(wxEVT_CHECKBOX, wFrmMain::ID_ASK_SAVE);
  click.SetEventObject(ask);
  ask->GetEventHandler()->ProcessEvent(click);
  {
    wxtest::ModalScript script;
    wxtest::Click(Frame(), wFrmMain::ID_OK);
    wxtest::ProcessEvents();
    EXPECT_TRUE(script.boxes.empty());
  }
  // The window closes only when everything was stored. A refused field would have kept it open,
  // and the checks of the files below would then say nothing about OK.
  ASSERT_EQ(Frame(), nullptr);
  const std::string files = AllFiles(para_);
  EXPECT_NE(files.find("trace_77.log"), std::string::npos);
  EXPECT_NE(files.find("77"), std::string::npos);
  EXPECT_TRUE(fs::exists(para_ / config::kOpcConfigFileName));
  // Drops what the first run held in memory, so the values found after the second start can have
  // come only from the files.
  app().ReleaseAll();

  StartOpc("");
  EXPECT_EQ(Devices().GetDeviceType(0), 3);
  EXPECT_EQ(Frame()->DeviceCombo(0)->GetStringSelection(), config::DeviceTypeText(3));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->value->GetValue(), "321");
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Shown()->OpcServerPage(), config::wPageOpcServer::ID_TIMEOUT)
                ->GetValue(),
            "77");
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_TRACE_FILE_NAME)->GetValue(),
            "trace_77.log");
  EXPECT_EQ(wxtest::Find<wxCheckBox>(Frame(), wFrmMain::ID_ASK_SAVE)->GetValue(), !asked);
}

// A parameter folder whose name is not ASCII (as a user's folders often
// are), given in the narrow encoding as the command line brings it (the
// ANSI code page on Windows, Windows-1252 here): the options page shows it
// as it is named, the devices are written into it and a fresh start reads
// them from there.
TEST_F(PagesTest, NonAsciiParameterFolderIsShownWrittenAndReadAgain) {
  // Has to exist before the conversion below and until the end of the test, since it determines
  // the narrow encoding used while the program converts its paths.
  configtest::NarrowAsWindows1252 narrow;
  const std::string leaf = "Ger\xC3\xA4te M\xC3\xBCller";
  std::string narrowLeaf;
  ASSERT_TRUE(platform::Utf8ToNarrow(leaf, narrowLeaf));
  // A precondition: the two letters outside ASCII take one byte each in the narrow form and two in
  // UTF-8. Were the forms equal, a missing conversion would go unnoticed.
  ASSERT_NE(narrowLeaf, leaf);
#ifdef _WIN32
  // Windows stores names as wide characters, so the folder is made from the UTF-8 form; elsewhere
  // a name is a row of bytes and has to match the narrow form byte for byte.
  const fs::path folder = root_.path() / fs::u8path(leaf);
#else
  const fs::path folder = root_.path() / fs::path(narrowLeaf);  // the bytes as the system names them
#endif
  fs::create_directories(folder);
  // The program names folders with "/" on every system.
  const std::string parent = root_.path().generic_string() + "/";
  config::CommandLineValues values;
  values.paraPath = parent + narrowLeaf;
  Start("", kTypes, values);
  EXPECT_EQ(wxtest::Find<wxTextCtrl>(Frame(), wFrmMain::ID_PARA_PATH)->GetValue(),
            wxString::FromUTF8((parent + leaf).c_str()));
  ChooseType(0, 3);
  ASSERT_NE(Shown(), nullptr);
  Shown()->value->SetValue("4711");
  {
    wxtest::ModalScript script;
    wxtest::Click(Frame(), wFrmMain::ID_OK);
    wxtest::ProcessEvents();
    EXPECT_TRUE(script.boxes.empty()) << script.boxes.front().message.utf8_str().data();
  }
  ASSERT_EQ(Frame(), nullptr);
  // Counting in the folder itself shows that the files went there; a path converted wrongly would
  // have put them into a folder of another name.
  int deviceFiles = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("Tarlin40CfgDev", 0) == 0) ++deviceFiles;
  EXPECT_GT(deviceFiles, 0) << "no device file written into the folder";
  app().ReleaseAll();

  // The same command line values are used again, so the second start has to convert the path in
  // the same way to find the files.
  Start("", kTypes, values);
  EXPECT_EQ(Devices().GetDeviceType(0), 3);
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->value->GetValue(), "4711");
}

// The notebook sizes its pages to its own client area afterwards; the
// devices page's list, separator and panel host all end 5 pixels above
// the page height that the layout worked out, within the page.
TEST_F(PagesTest, DevicesPageColumnsEndTogetherAboveThePageBottom) {
  Start("", kTypes);
  const wxWindow* page = Frame()->FindWindow(wFrmMain::ID_PAGE_DEVICES);
  std::vector<int> bottoms;
  for (int id : {wFrmMain::ID_DEVICE_SEPARATOR, wFrmMain::ID_DEVICE_LIST, wFrmMain::ID_PANEL_HOST}) {
    const wxWindow* w = Frame()->FindWindow(id);
    ASSERT_NE(w, nullptr) << id;
    // The bottom edge plus the margin of 5 pixels, which is the page height that the layout worked
    // with. The three results must agree even where the notebook has since given the page another
    // size.
    bottoms.push_back(w->GetPosition().y + w->GetSize().y + 5);
  }
  EXPECT_EQ(bottoms[0], bottoms[1]);
  EXPECT_EQ(bottoms[1], bottoms[2]);
  EXPECT_LE(bottoms[0], page->GetSize().y);
  // Keeps the columns from ending far too high, which the check above would let pass: the layout's
  // height may be smaller than the page by less than 30 pixels.
  EXPECT_GT(bottoms[0], page->GetSize().y - 30);
}

}  // namespace
