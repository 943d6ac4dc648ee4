// The main window's pages and the parameter directory dialog through the
// layout check, in German and in English, in the normal and the OPC
// configuration mode: every text fits its control, no control lies on
// another or outside its parent, no button is blank. The panels and the
// dialogs are checked by their shot programs (layout_check.sh).
#include <gtest/gtest.h>
#include <wx/notebook.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "config/dialogs/wdlg_para_path.h"
#include "config/app/wfrm_main.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/wx_layout_check.h"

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

}  // namespace
