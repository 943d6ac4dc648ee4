// The main window's pages and the parameter directory dialog through the
// layout check, in German and in English, in the normal and the OPC
// configuration mode: every text fits its control, no control lies on
// another or outside its parent, no button is blank. The panels and the
// dialogs are checked by their shot programs (layout_check.sh).
#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/frame.h>
#include <wx/notebook.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>

#include "config/dialogs/wdlg_para_path.h"
#include "config/app/wfrm_main.h"
#include "config/frame/clear_image.h"
#include "config/frame/window_functions.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/wx_layout_check.h"
#include "tests/support/wx_test_kit.h"

namespace {

using config::wFrmMain;

// language, settings
class LayoutTest : public configtest::MainWindowTest,
                   public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

TEST_P(LayoutTest, EveryPageAndTheDirectoryDialogFitTheirTexts) {
  language_ = std::get<0>(GetParam());
  // The OPC configuration mode needs the OPC utility library beside the program.
  std::filesystem::copy_file(std::filesystem::path(testpaths::kGantreUtilDir) / ZUV_GANTREUTIL_FILE,
                             program_ / ZUV_GANTREUTIL_FILE,
                             std::filesystem::copy_options::overwrite_existing);
  Start(std::string("<DeviceTest>1</DeviceTest>") + std::get<1>(GetParam()),
        "S7_TCPIP,S7_ZVPRO,S7_ZVUSB,S7_TS_AT,S7_TS_TAPI,S7_MPI_SER");
  wFrmMain* frame = Frame();
  auto* book = wxtest::Find<wxNotebook>(frame, wFrmMain::ID_NOTEBOOK);
  ASSERT_NE(book, nullptr);
  for (size_t i = 0; i < book->GetPageCount(); ++i) {
    book->SetSelection(i);
    wxtest::ProcessEvents();
    const std::string report = wxtest::LayoutReport(frame);
    EXPECT_TRUE(report.empty()) << "page " << book->GetPageText(i).utf8_str().data() << ": "
                                << report;
  }

  wxtest::ModalScript script;
  script.driver = [](wxDialog& d) {
    wxtest::ProcessEvents();
    const std::string report = wxtest::LayoutReport(&d);
    EXPECT_TRUE(report.empty()) << report;
    d.EndModal(wxID_CANCEL);
  };
  std::string path;
  config::AskParameterDirectory(*app().Options(), path);
  EXPECT_EQ(script.dialogsShown, 1);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndModes, LayoutTest,
                         ::testing::Combine(::testing::Values("de", "en"),
                                            ::testing::Values("", "<OpcConfig>1</OpcConfig>")));

// Each device type chosen in turn for a device, as a user picks them: the
// panel each makes may widen the window, but the window stays on the
// screen and no wider or taller than it (at 125 % in German the Softing
// board's panel widened it past the screen and moved it off its left edge,
// where the device list could no longer be reached).
class TypeChangeTest : public configtest::MainWindowTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(TypeChangeTest, EachTypeChangeKeepsTheWindowOnTheScreen) {
  language_ = GetParam();
  Start("", "S7_TCPIP,S7_ZV,S7_ZV50,S7_ZVPRO,S7_ZVUSB,S7_SOFTING,S7_CIF,S7_CIFX,S7_MPI_SER,S7_PPI,"
            "S7_TS_AT,S7_TS_TAPI,RK,S5_AS511,S7_TCPIP_TIA,S7_PCCP,S7CONN_IE,S5_TCPIP,S7_RED_CONN,"
            "RFC_1006");
  wFrmMain* frame = Frame();
  wxComboBox* combo = frame->DeviceCombo(0);
  ASSERT_NE(combo, nullptr);
  SelectDevice(0);
  const wxRect area = wxDisplay(frame).GetClientArea();
  const auto inside = [&] { return area.Contains(frame->GetRect()); };
  for (unsigned int item = 0; item < combo->GetCount(); ++item) {
    wxtest::Choose(combo, static_cast<int>(item));
    wxtest::ProcessEvents();
    // The toolkit applies a size and a move some time later: the fitted
    // size, or the display's where that is smaller.
    const wxSize fitted = config::FittedClientSize(frame);
    const auto settled = [&] {
      return frame->GetClientSize() == fitted || frame->GetSize().x == area.width ||
             frame->GetSize().y == area.height;
    };
    wxStopWatch watch;
    while ((!settled() || !inside()) && watch.Time() < 2000) {
      wxtest::ProcessEvents();
      wxMilliSleep(5);
    }
    const wxRect r = frame->GetRect();
    EXPECT_TRUE(inside()) << combo->GetString(item).utf8_str().data() << ": window at " << r.x
                          << "," << r.y << ", " << r.width << "x" << r.height
                          << " on a display area at " << area.x << "," << area.y << ", "
                          << area.width << "x" << area.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, TypeChangeTest, ::testing::Values("de", "en"));

// The window tests share one display: another test's window can lie on a
// window's image buttons, whose images then read as that window's colour.
// The wait for their painting is bounded per window, not per button, so
// that the check of a window with many of them still ends well within the
// time a dialog is given (ModalScript's watchdog), and nothing is reported.
TEST(LayoutCheckTest, ImageButtonsUnderAnotherWindowCostOneBoundedWaitForTheWholeWindow) {
  constexpr int kButtons = 8;
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "covered", wxPoint(40, 40), wxSize(420, 120));
  for (int i = 0; i < kButtons; ++i)
    new wxBitmapButton(dialog, wxID_ANY, config::ClearImage(), wxPoint(10 + 50 * i, 20),
                       wxSize(40, 40));
  dialog->Show();
  wxtest::ProcessEvents();
  dialog->Update();
  auto* cover = new wxFrame(nullptr, wxID_ANY, "cover", dialog->GetScreenPosition() - wxPoint(20, 20),
                            dialog->GetSize() + wxSize(40, 80),
                            wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE);
  cover->SetBackgroundColour(wxColour(0x40, 0x80, 0xC0));
  cover->Show();
  cover->Raise();
  wxtest::ProcessEvents();
  cover->Update();

  const auto start = std::chrono::steady_clock::now();
  const std::string report = wxtest::LayoutReport(dialog, true);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(report.empty()) << report;
  EXPECT_LT(took, std::chrono::seconds(10))
      << "the check took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms for "
      << kButtons << " covered image buttons";
  cover->Destroy();
  dialog->Destroy();
  wxtest::ProcessEvents();
}

}  // namespace
