// The configuration program started as a process per mode, in a scratch
// program folder with its catalogues and configuration file (and the
// stand-in libraries where a case wants them). The program is its probe
// build, which reports what it showed and then closes its first window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/narrow_text.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_root.h"
#include "tests/support/test_paths.h"
#include "tests/support/wx_test_kit.h"

namespace fs = std::filesystem;

namespace {

// Below a case's time limit: the run that pictures and checks every page of
// the main window takes 45 s on a busy machine, more under a sanitizer.
constexpr auto kRunLimit = std::chrono::seconds(100);
// The program's file name, with the system's suffix of programs (the
// probe build's).
const std::string kProgramFile =
    "ZuvalonPro_Config" + fs::path(testpaths::kProbeExe).extension().string();

struct Line {
  std::string kind, a, b;
};

class ConfigProgramTest : public ::testing::Test {
 protected:
  ConfigProgramTest() : root_("cfgprog") {
    program_ = root_.path() / "program";
    para_ = root_.path() / "para";
    fs::create_directories(program_);
    fs::create_directories(para_);
    fs::copy_file(testpaths::kProbeExe, program_ / kProgramFile);
    for (const char* lang : {"de", "en"}) CopyBeside(std::string("ZuvalonPro_Config_") + lang + ".mo");
  }

  void CopyBeside(const std::string& name, const fs::path& from = testpaths::kBinDir) {
    fs::copy_file(from / name, program_ / name, fs::copy_options::overwrite_existing);
  }
  void WithLibrary() { CopyBeside(ZUV_TARLIN40_FILE, testpaths::kTarlin40Dir); }
  void WithGantreUtil() { CopyBeside(ZUV_GANTREUTIL_FILE, testpaths::kGantreUtilDir); }

  void Configure(const std::string& settings) {
    configtest::WriteFile(program_ / "ZuvalonPro_Config.xml",
                          "<ZuvalonPro_Config><Settings><Language>de</Language>"
                          "<DeviceList>S7_TCPIP,S7_ZVPRO</DeviceList><DeviceCount>16</DeviceCount>" +
                              settings + "</Settings></ZuvalonPro_Config>");
  }

  wxtest::ProgramRun Run(std::vector<std::string> args, const std::string& report = "report",
                         std::vector<std::pair<std::string, std::string>> env = {}) {
    env.emplace_back("ZUVALON_ROOT", (root_.path() / "root").string());
    env.emplace_back("ZUV_PROBE_REPORT", (root_.path() / report).string());
    return wxtest::RunProgram(platform::NarrowPath(program_ / kProgramFile), args, env, kRunLimit);
  }
  wxtest::ProgramRun RunWithPath(const std::string& report = "report") {
    return Run({"-p", platform::NarrowPath(para_)}, report);
  }

  // The program and what lies beside it move to this folder.
  void MoveProgramTo(const fs::path& folder) {
    fs::create_directories(folder.parent_path());
    fs::rename(program_, folder);
    program_ = folder;
  }

  std::vector<Line> Report(const std::string& name = "report") const {
    std::vector<Line> lines;
    std::ifstream in(root_.path() / name);
    for (std::string l; std::getline(in, l);) {
      Line line;
      std::istringstream fields(l);
      std::getline(fields, line.kind, '\t');
      std::getline(fields, line.a, '\t');
      std::getline(fields, line.b, '\t');
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> Values(const std::string& kind, const std::string& name = "report") const {
    std::vector<std::string> out;
    for (const auto& l : Report(name))
      if (l.kind == kind) out.push_back(l.a);
    return out;
  }
  std::string Message(const std::string& name = "report") const {
    for (const auto& l : Report(name))
      if (l.kind == "message") return l.a + "|" + l.b;
    return "";
  }

  testkit::ScratchRoot root_;
  fs::path program_, para_;
};

TEST_F(ConfigProgramTest, NormalModeWithTheDeviceTestShowsThreePages) {
  WithLibrary();
  Configure("<DeviceTest>1</DeviceTest>");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Values("window"), std::vector<std::string>{"wFrmMain"});
  EXPECT_EQ(Values("page"), (std::vector<std::string>{"Ger\xC3\xA4te", "Test", "Optionen Programm"}));
  EXPECT_EQ(Values("selected"), std::vector<std::string>{"Ger\xC3\xA4te"});
  EXPECT_EQ(Values("parapath"), std::vector<std::string>{para_.generic_string()});
  EXPECT_EQ(Values("exit").size(), 1u);
}

TEST_F(ConfigProgramTest, OpcModeWithoutTheLibraryShowsFourPagesFromConnections) {
  WithGantreUtil();
  Configure("<OpcConfig>1</OpcConfig><DeviceTest>1</DeviceTest>");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Values("page"), (std::vector<std::string>{"Verbindungen", "Ger\xC3\xA4te",
                                                      "Optionen OPC-Server", "Optionen Programm"}));
  EXPECT_EQ(Values("selected"), std::vector<std::string>{"Verbindungen"});
}

TEST_F(ConfigProgramTest, OpcModeWithoutGantreUtilSaysSo) {
  Configure("<OpcConfig>1</OpcConfig>");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Values("window").empty());
  EXPECT_NE(Message().find("GantreUtil"), std::string::npos) << Message();
  EXPECT_EQ(Message().rfind("Fehler / Error|", 0), 0u) << Message();
}

TEST_F(ConfigProgramTest, DeviceFromTheCommandLine) {
  struct Case {
    const char* device;
    const char* selected;
    const char* fixed;
  } cases[] = {{"3", "3", "fixed"}, {"20", "0", "free"}, {"300", "0", "free"}, {"-1", "0", "free"}};
  Configure("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const std::string report = std::string("report_") + c.device;
    const auto run = Run({"-p", para_.string(), "-f", "--device=" + std::string(c.device)}, report);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(Values("window", report).size(), 1u);
    for (const auto& l : Report(report)) {
      if (l.kind != "device") continue;
      EXPECT_EQ(l.a, c.selected);
      EXPECT_EQ(l.b, c.fixed);
    }
  }
}

TEST_F(ConfigProgramTest, RelativeParaPathBecomesAbsolute) {
  Configure("");
  // The child starts in the test's working folder; a path relative to it.
  const fs::path relative = fs::relative(para_, fs::current_path());
  const auto run = Run({"-p", relative.string() + "\\"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Values("parapath"), std::vector<std::string>{para_.generic_string()});
}

// A relative LastPath of the program files names the folder it names from
// the working folder; a folder the store refuses (longer than it takes) is
// told and another is asked for: cancelling ends the start.
TEST_F(ConfigProgramTest, RelativeLastPathBecomesAbsoluteARefusedFolderIsAskedFor) {
  const fs::path relative = fs::relative(para_, fs::current_path());
  Configure("<UseLastPath>1</UseLastPath><LastPath>" + relative.string() + "</LastPath>");
  auto run = Run({});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Values("parapath"), std::vector<std::string>{para_.generic_string()});
  EXPECT_TRUE(Values("dialog").empty());

  run = Run({"-p", para_.string() + "/" + std::string(300, 'x')}, "refused");
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(Message("refused").find("Einstellungsverzeichnis kann nicht verwendet werden"),
            std::string::npos)
      << Message("refused");
  EXPECT_EQ(Values("dialog", "refused"), std::vector<std::string>{"wDlgParaPath"});
  EXPECT_TRUE(Values("window", "refused").empty());
  EXPECT_NE(run.exitCode, 0);
}

TEST_F(ConfigProgramTest, MissingConfigurationFileEndsWithItsMessage) {
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Values("window").empty());
  EXPECT_EQ(Message().rfind("Fehler / Error|Programmkonfigurationsdatei", 0), 0u) << Message();
}

TEST_F(ConfigProgramTest, MissingCatalogueEndsWithTheBilingualMessage) {
  fs::remove(program_ / "ZuvalonPro_Config_de.mo");
  fs::remove(program_ / "ZuvalonPro_Config_en.mo");
  Configure("");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Values("window").empty());
  EXPECT_NE(Message().find("Could not find language files"), std::string::npos) << Message();
}

// The program data folder lies below the scratch root only where the known
// folders follow ZUVALON_ROOT (POSIX); on Windows they are the system's.
#ifndef _WIN32
TEST_F(ConfigProgramTest, DataFileWithoutSettingsEndsWithAMessage) {
  Configure("<ProgDataDir>Maker</ProgDataDir><ProductDir>Product</ProductDir>");
  configtest::WriteFile(root_.path() / "root" / "ProgramData" / "Maker" / "ZuvalonPro_Config_Data_V2.xml",
                        "<Other/>");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(Values("window").empty());
  EXPECT_NE(Message().find("Program data file invalid"), std::string::npos) << Message();
}

// A data file that does not parse is told at the start, moved aside; the
// main window opens.
TEST_F(ConfigProgramTest, DamagedDataFileIsToldAtTheStart) {
  Configure("<ProgDataDir>Maker</ProgDataDir>");
  const fs::path data = root_.path() / "root" / "ProgramData" / "Maker" / "ZuvalonPro_Config_Data_V2.xml";
  configtest::WriteFile(data, "<ZuvalonPro_Config><Settings>");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Values("window"), std::vector<std::string>{"wFrmMain"});
  EXPECT_EQ(Message(), "Fehler|Die Programmdatendatei war besch\xC3\xA4" "digt und wurde umbenannt:\\n" +
                           data.string() + ".damaged");
  EXPECT_TRUE(fs::exists(data.string() + ".damaged"));
}
#endif

TEST_F(ConfigProgramTest, WithoutParaPathTheDirectoryDialogAsksAndCancelEnds) {
  Configure("");
  const auto run = Run({});
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(Values("dialog"), std::vector<std::string>{"wDlgParaPath"});
  EXPECT_TRUE(Values("window").empty());
}

TEST_F(ConfigProgramTest, SecondOpcInstanceEndsWithoutAWindow) {
  WithGantreUtil();
  Configure("<OpcConfig>1</OpcConfig>");
  const fs::path hold = root_.path() / "hold";
  // The first instance keeps its window until the hold file appears.
  std::vector<std::pair<std::string, std::string>> env = {
      {"ZUVALON_ROOT", (root_.path() / "root").string()},
      {"ZUV_PROBE_REPORT", (root_.path() / "first").string()},
      {"ZUV_PROBE_HOLD", hold.string()}};
  wxtest::ProgramRun first;
  std::thread runner([&] {
    first = wxtest::RunProgram((program_ / kProgramFile).string(), {"-p", para_.string()},
                               env, kRunLimit);
  });
  const bool shown = testkit::Eventually([&] { return !Values("window", "first").empty(); },
                                         std::chrono::seconds(30));
  wxtest::ProgramRun second;
  if (shown) second = RunWithPath("second");
  configtest::WriteFile(hold, "");
  runner.join();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(second.timedOut);
  EXPECT_TRUE(Values("window", "second").empty());
  EXPECT_EQ(Values("exit", "second").size(), 1u);
  EXPECT_EQ(first.exitCode, 0);
  // In the other modes two instances run side by side.
}

TEST_F(ConfigProgramTest, AdapterModesOpenTheirSearchDialog) {
  struct Case {
    const char* setting;
    const char* window;
    const char* title;
  } cases[] = {
      {"<ZVConfig>1</ZVConfig>", "wDlgZVSearch", "Angeschlossene Zuvalons"},
      {"<ZVProConfig>1</ZVProConfig>", "wDlgZVProSearch", "Angeschlossene Zuvalons PRO"},
      // Both set: the classic dialog wins.
      {"<ZVConfig>1</ZVConfig><ZVProConfig>1</ZVProConfig>", "wDlgZVSearch",
       "Angeschlossene Zuvalons"}};
  // A short automatic search: no adapter answers here.
  const std::string shortScan = "<ZVScanTime>300</ZVScanTime>";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Configure(c.setting + shortScan);
    const std::string report = "report_" + std::to_string(n++);
    // "parapath" is ignored in these modes. The window's close box ends the
    // program (take-address stays disabled: AdapterStartModeTest).
    const auto run = Run({"-p", para_.string()}, report);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    for (const auto& l : Report(report)) {
      if (l.kind == "window") {
        EXPECT_EQ(l.a, c.window);
        EXPECT_EQ(l.b, c.title);
      }
      if (l.kind == "parapath") {
        EXPECT_EQ(l.a, "");
      }
    }
    EXPECT_EQ(Values("window", report).size(), 1u);

    // The close button ends the program too.
    const std::string closed = report + "_close";
    const auto closeRun = Run({}, closed, {{"ZUV_PROBE_CLICK", "5101"}});
    ASSERT_FALSE(closeRun.timedOut);
    EXPECT_EQ(closeRun.exitCode, 0);
    EXPECT_TRUE(Values("click", closed).empty()) << "the close button is there and enabled";
    EXPECT_EQ(Values("exit", closed).size(), 1u);
  }
}

// Folders whose names hold letters beyond ASCII (in the code page): the
// program finds its files beside itself, wherever it was installed.
TEST_F(ConfigProgramTest, ProgramInANonAsciiFolderStarts) {
  MoveProgramTo(root_.path() / fs::u8path("Pr\xC3\xB6g") / "program");
  Configure("");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Values("window"), std::vector<std::string>{"wFrmMain"});
}

// In OPC mode the OPC server's file is read and written in the parameter
// folder the user named, not in a folder named by its name's UTF-8 bytes
// read in the code page.
TEST_F(ConfigProgramTest, OpcModeWritesTheServerFileIntoANonAsciiParameterFolder) {
  WithGantreUtil();
  Configure("<OpcConfig>1</OpcConfig>");
  para_ = root_.path() / fs::u8path("Ger\xC3\xA4te M\xC3\xBCller");
  fs::create_directories(para_);
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Values("window"), std::vector<std::string>{"wFrmMain"});
  EXPECT_EQ(Values("parapath"), std::vector<std::string>{para_.generic_string()});
  EXPECT_TRUE(fs::is_regular_file(para_ / "gantre.xml"));
}

// Every window the program opens, through the layout check of its probe
// build (one "layout" line per fault), in both languages: the main window's
// pages after a start with every option on, and each dialog its buttons
// open or its start modes show. Each row is one start of the program.
struct WindowRow {
  const char* name;
  const char* settings;
  // The button of the main window that opens the dialog, 0 for none.
  int click;
  // The window or dialog class the row must show.
  const char* shows;
  bool withParaPath;
};

constexpr const char* kEveryOption =
    "<OpcConfig>1</OpcConfig><DeviceTest>1</DeviceTest><PLCOptimization>1</PLCOptimization>"
    "<Redundancy>1</Redundancy>";
// A short automatic search: no adapter answers here.
constexpr const char* kShortScan = "<ZVScanTime>300</ZVScanTime>";

const WindowRow kWindowRows[] = {
    {"main", kEveryOption, 0, "wFrmMain", true},
    {"opc_conn_new", kEveryOption, 1035, "wDlgOpcConn", true},
    {"opc_conn_edit", kEveryOption, 1036, "wDlgOpcConn", true},
    {"opc_scan", kEveryOption, 1038, "wDlgOpcScan", true},
    {"s7_import", kEveryOption, 1128, "wDlgOpcS7Import", true},
    {"inat_import", kEveryOption, 1142, "wDlgOpcInatImport", true},
    {"opc_options", kEveryOption, 1103, "wDlgOpcOpt", true},
    {"web", kEveryOption, 1129, "wDlgOpcWeb", true},
    {"tunnel", kEveryOption, 1130, "wDlgOpcTunnel", true},
    {"para_path", "", 0, "wDlgParaPath", false},
    {"zv_search", "<ZVConfig>1</ZVConfig>", 0, "wDlgZVSearch", true},
    {"zvpro_search", "<ZVProConfig>1</ZVProConfig>", 0, "wDlgZVProSearch", true},
};

void PrintTo(const WindowRow& row, std::ostream* out) { *out << row.name; }

class WindowLayoutTest : public ConfigProgramTest,
                         public ::testing::WithParamInterface<std::tuple<WindowRow, const char*>> {
 protected:
  // OPC connections with names, alias files and optimisation values for
  // the connection list and the dialogs.
  void WriteOpcConnections() {
    configtest::WriteFile(para_ / "gantre.xml",
                          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>"
                          "<Telvar><Settings><Item ID=\"MB0\"/></Settings><Devices>"
                          "<Device DevNr=\"0\"><PLCs>"
                          "<PLC PLCNr=\"2\" Name=\"Presse\" RackNr=\"0\" SlotNr=\"2\" Primary=\"true\">"
                          "<AliasFile Path=\"C:\\Alias\\presse.txt\"/></PLC>"
                          "<PLC PLCNr=\"3\" Name=\"Presse_R\"><Redundancy PrimaryPLC=\"Presse\"/></PLC>"
                          "<PLC PLCNr=\"5\"/></PLCs></Device>"
                          "<Device DevNr=\"1\"><PLCs><PLC PLCNr=\"4\" Name=\"Lager\" RackNr=\"0\" "
                          "SlotNr=\"3\"/></PLCs></Device>"
                          "</Devices></Telvar>");
  }
};

TEST_P(WindowLayoutTest, EveryWindowPassesTheLayoutCheck) {
  const WindowRow& row = std::get<0>(GetParam());
  const std::string lang = std::get<1>(GetParam());
  WithLibrary();
  WithGantreUtil();
  WriteOpcConnections();
  configtest::WriteFile(program_ / "ZuvalonPro_Config.xml",
                        "<ZuvalonPro_Config><Settings><Language>" + lang +
                            "</Language><DeviceList>S7_TCPIP,S7_ZVPRO,S7_ZVUSB</DeviceList>" +
                            row.settings + kShortScan + "</Settings></ZuvalonPro_Config>");
  const fs::path shots = root_.path() / "shots";
  fs::create_directories(shots);
  std::vector<std::pair<std::string, std::string>> env = {{"ZUV_PROBE_SHOTS", shots.string()},
                                                          {"ZUV_PROBE_DIALOG", "show"}};
  if (row.click != 0)
    env.emplace_back("ZUV_PROBE_CLICK", std::to_string(row.click));
  else
    env.emplace_back("ZUV_PROBE_PAGES", "1");
  std::vector<std::string> args;
  if (row.withParaPath) args = {"-p", para_.string()};
  const auto run = Run(args, "report", env);
  ASSERT_FALSE(run.timedOut);
  bool shown = false;
  std::string faults;
  for (const auto& l : Report()) {
    if ((l.kind == "window" || l.kind == "dialog") && l.a == row.shows) shown = true;
    if (l.kind == "layout") faults += "\n  " + l.a + ": " + l.b;
  }
  EXPECT_TRUE(shown) << row.name << " showed no " << row.shows;
  EXPECT_TRUE(Values("click").empty()) << "button " << row.click << " missing or disabled";
  EXPECT_TRUE(faults.empty()) << row.name << " (" << lang << "):" << faults;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowLayoutTest,
    ::testing::Combine(::testing::ValuesIn(kWindowRows), ::testing::Values("de", "en")),
    [](const ::testing::TestParamInfo<WindowLayoutTest::ParamType>& row) {
      return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param);
    });

TEST_F(ConfigProgramTest, WithoutTarlin40TheMainWindowOpens) {
  Configure("<DeviceTest>1</DeviceTest>");
  const auto run = RunWithPath();
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Values("window"), std::vector<std::string>{"wFrmMain"});
  EXPECT_EQ(Values("page"), (std::vector<std::string>{"Ger\xC3\xA4te", "Optionen Programm"}));
}

}  // namespace
