// The main window in OPC configuration mode with the library, utility and
// demo client stand-ins beside the program and a "gantre.xml" of the test's
// own: the fixture of the OPC connection page's and dialog's tests.
#pragma once

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/model/opc_data.h"
#include "config/frame/wx_texts.h"
#include "platform/env.h"
#include "tests/config/frame_test_kit.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/test_paths.h"
#include "platform/narrow_text.h"

namespace configtest {

// Four devices; on device 0: "A" (PLC 1), "B" (PLC 7, the reserve of A),
// an unnamed one (PLC 6) and one at rack -1, slot 5 (PLC 4); on device 1
// the primary connection "P" (PLC 5).
inline constexpr const char* kOpcConns =
    "<Device DevNr=\"0\"><PLCs>"
    "<PLC PLCNr=\"1\" Name=\"A\" RackNr=\"0\" SlotNr=\"2\"/>"
    "<PLC PLCNr=\"7\" Name=\"B\"><Redundancy PrimaryPLC=\"A\"/></PLC>"
    "<PLC PLCNr=\"4\" Name=\"Rs\" RackNr=\"-1\" SlotNr=\"5\"/>"
    "<PLC PLCNr=\"6\"/>"
    "</PLCs></Device>"
    "<Device DevNr=\"1\"><PLCs><PLC PLCNr=\"5\" Name=\"P\" Primary=\"true\"/></PLCs></Device>";

class OpcWindowTest : public MainWindowTest {
 protected:
  OpcWindowTest() {
    namespace fs = std::filesystem;
    for (const auto& [dir, file] : {std::pair{testpaths::kGantreUtilDir, ZUV_GANTREUTIL_FILE},
                                    std::pair{testpaths::kTarlin40Dir, ZUV_TARLIN40_FILE}})
      fs::copy_file(fs::path(dir) / file, program_ / file, fs::copy_options::overwrite_existing);
    scenario_ = root_.path() / "scenario.txt";
    log_ = root_.path() / "tarlin40.log";
    WriteFile(scenario_, "");
    platform::SetEnv("TARLIN40_SCENARIO", platform::NarrowPath(scenario_));
    platform::SetEnv("TARLIN40_LOG", platform::NarrowPath(log_));
  }
  ~OpcWindowTest() override {
    platform::SetEnv("TARLIN40_SCENARIO", std::nullopt);
    platform::SetEnv("TARLIN40_LOG", std::nullopt);
  }

  // Starts with the connections (Device elements) in "gantre.xml" and the
  // settings given.
  void StartOpc(const std::string& settings, const std::string& devices = kOpcConns) {
    WriteFile(para_ / config::kOpcConfigFileName,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
              "<Telvar><Settings><Server URL=\"opcda://localhost/Telvar.Gantre.DA.1\"/>"
              "<Item ID=\"MB0\"/><Item ID=\"DB1.DBW2\"/></Settings><Devices>" +
                  devices + "</Devices></Telvar>\n");
    Start("<OpcConfig>1</OpcConfig><DeviceCount>4</DeviceCount>" + settings,
          "S7_TCPIP,S7_ZVPRO");
  }

  static config::OpcData& Opc() { return *app().Opc(); }
  static wxListCtrl* List() {
    return wxtest::Find<wxListCtrl>(Frame(), config::wFrmMain::ID_CONN_LIST);
  }
  static std::string Text(const wxString& s) { return s.ToStdString(wxConvUTF8); }
  // The translation of a key as the windows show it.
  static wxString Says(const char* key) { return config::FromUtf8(app().Texts().Translate(key)); }

  static std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> rows;
    wxListCtrl* list = List();
    for (long r = 0; r < list->GetItemCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < list->GetColumnCount(); ++c) row.push_back(Text(list->GetItemText(r, c)));
      rows.push_back(row);
    }
    return rows;
  }

  // Selects the row of the record index; false when it is not listed.
  static bool SelectConn(std::int32_t index) {
    wxListCtrl* list = List();
    for (long r = 0; r < list->GetItemCount(); ++r)
      if (static_cast<std::int32_t>(list->GetItemData(r)) == index) {
        list->SetItemState(r, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        wxtest::ProcessEvents();
        return true;
      }
    return false;
  }

  // The library calls logged since the last look, each "name(args)".
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::string text = ReadFile(log_);
    WriteFile(log_, "");
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      const std::size_t arrow = line.find(" -> ");
      if (line.rfind("TRL_GetErrorMsg", 0) != 0)
        calls.push_back(arrow == std::string::npos ? line : line.substr(0, arrow));
      pos = end + 1;
    }
    return calls;
  }

  // The records as a fresh reader finds them in "gantre.xml".
  struct FileView {
    NullOpcUtility utility;
    BracketTranslator texts;
    RecordingMessages messages;
    config::OpcData opc{true, utility, texts, messages};
  };
  std::unique_ptr<FileView> ReadBack() {
    auto view = std::make_unique<FileView>();
    EXPECT_TRUE(view->opc.AllocOpcData(app().Devices()->GetDeviceCount()));
    EXPECT_TRUE(view->opc.ReloadOpcConfigFile(para_.generic_string()));
    return view;
  }

  std::filesystem::path scenario_, log_;
};

inline std::string NameOf(const config::OpcConnRecord* r) {
  return r == nullptr ? std::string() : std::string(r->Name, strnlen(r->Name, sizeof r->Name));
}
inline std::string PartnerOf(const config::OpcConnRecord* r) {
  return r == nullptr ? std::string()
                      : std::string(r->PrimaryPLC, strnlen(r->PrimaryPLC, sizeof r->PrimaryPLC));
}

}  // namespace configtest
