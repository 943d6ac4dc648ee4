// The installer's 64-bit test variant run silently under wine64, each case in
// a fresh copy of a prefix template that the first case makes and keeps in
// the build folder. Runs natively (it chooses the wine prefix of each run);
// the win64 build names the installer, its bin folder and the template.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kOamFolder[] = "C:\\OAM";
constexpr char kOamDataFolder[] = "C:\\OAMDATA";
constexpr char kRecordKey[] = "HKLM\\SOFTWARE\\Quendrix GmbH & Co. KG\\QZPlexon";
constexpr char kUninstallKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zuvalon-PLEXON";
constexpr char kLogNamesKey[] = "HKLM\\SOFTWARE\\SIEMENS\\SINEC\\LogNames";
constexpr int kExitOk = 0;
constexpr int kExitNoPgPc = 12;
// Wine has no driver package command: the USB driver step fails and says so.
constexpr int kExitDriverFailed = 20;
constexpr int kWineTimeoutSeconds = 180;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The prefix template: made once (under a lock) and copied for each case.
fs::path Template() {
  const fs::path dir = Env("ZUV_INSTALLER_TEMPLATE");
  fs::create_directories(dir.parent_path());
  const std::string lockPath = dir.string() + ".lock";
  FILE* lock = std::fopen(lockPath.c_str(), "w");
  if (lock == nullptr) return {};
  flock(fileno(lock), LOCK_EX);
  if (!fs::exists(dir / ".ready")) {
    fs::remove_all(dir);
    const std::string env = "WINEPREFIX=" + Quoted(dir.string()) + " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
    if (Shell(env + "timeout 300 wineboot -i >/dev/null 2>&1 && " + env + "timeout 300 wineserver -w") == 0) {
      std::ofstream(dir / ".ready") << "ok\n";
    }
  }
  flock(fileno(lock), LOCK_UN);
  std::fclose(lock);
  return fs::exists(dir / ".ready") ? dir : fs::path{};
}

// The lines only one of two texts has (at most a few of them): empty when
// both have the same lines.
std::string Differences(const std::string& before, const std::string& after) {
  constexpr int kShown = 30;
  std::map<std::string, int> count;
  std::istringstream a(before), b(after);
  std::string line;
  while (std::getline(a, line)) ++count[line];
  while (std::getline(b, line)) --count[line];
  std::string out;
  int shown = 0;
  for (const auto& [text, n] : count) {
    if (n == 0) continue;
    if (++shown > kShown) return out + "...\n";
    out += (n > 0 ? "- " : "+ ") + text + "\n";
  }
  return out;
}

std::string Listing(const std::map<std::string, std::uintmax_t>& files) {
  std::string out;
  for (const auto& [name, size] : files) out += name + " " + std::to_string(size) + "\n";
  return out;
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_ = Env("ZUV_INSTALLER");
    later_ = Env("ZUV_INSTALLER_LATER");
    bin_ = Env("ZUV_BIN");
    source_ = Env("ZUV_INSTALLER_SOURCE");
    ASSERT_TRUE(fs::exists(installer_)) << installer_;
    const fs::path tmpl = Template();
    ASSERT_FALSE(tmpl.empty()) << "the wine prefix template could not be made";
    std::string pattern = (tmpl.parent_path() / "prefix-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    fs::remove(prefix_);
    // The system folder (nine tenths of the prefix) as hard links: the runs
    // only add files there or delete their own; the rest is copied.
    const std::string from = Quoted(tmpl.string()), to = Quoted(prefix_.string());
    ASSERT_EQ(Shell("mkdir " + to + " && tar -C " + from + " --exclude=./drive_c/windows/system32 -cf - . | tar -C " +
                    to + " -xf - && cp -al " + from + "/drive_c/windows/system32 " + to + "/drive_c/windows/"),
              0);
    drive_ = prefix_ / "drive_c";
  }
  void TearDown() override {
    if (prefix_.empty()) return;
    Shell(WineEnv() + "timeout 60 wineserver -k >/dev/null 2>&1");
    if (!HasFailure()) fs::remove_all(prefix_);
  }

  std::string WineEnv() const {
    return "WINEPREFIX=" + Quoted(prefix_.string()) + " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
  }
  // The PG/PC interface's folders and variables of a 64-bit machine.
  void MakePgPc() {
    for (const char* d : {"OAM/bin", "OAM/meta/Boards", "OAM/meta/DefaultLogDevices", "OAMDATA/data/LogDevices"})
      fs::create_directories(drive_ / d);
    pgpc_ = std::string("Simatic_OAM=") + Quoted(kOamFolder) + " Simatic_OAM_DATA=" + Quoted(kOamDataFolder) + " ";
  }
  // Runs a Windows program of the prefix and waits for every process of it.
  int Wine(const std::string& program, const std::string& args) {
    const int rc = Shell(WineEnv() + pgpc_ + "timeout " + std::to_string(kWineTimeoutSeconds) + " wine " +
                       Quoted(program) + " " + args + " </dev/null >/dev/null 2>&1");
    Shell(WineEnv() + "timeout 120 wineserver -w");
    return rc;
  }
  int Install(const std::string& args = "") { return Wine(installer_.string(), "/S " + args); }
  void Uninstall(const std::string& args = "") {
    Wine((drive_ / "Program Files/Quendrix/Zuvalon-PLEXON/uninstall.exe").string(), "/S " + args);
  }
  // The recording stand-in at a path of drive C; every copy ends with the
  // given code and records its command line into one log.
  void UseRecorder(const std::string& path, int result) {
    fs::create_directories((drive_ / path).parent_path());
    fs::copy_file(bin_ / "recording_standin.exe", drive_ / path, fs::copy_options::overwrite_existing);
    if (driverLog_.empty()) {
      driverLog_ = prefix_ / "recorded.log";
      pgpc_ += "ZUV_RECORD_LOG=" + Quoted(driverLog_.string()) + " ZUV_RECORD_RESULT=" + std::to_string(result) + " ";
    }
  }
  void UseDriverCommand(int result) { UseRecorder("windows/system32/pnputil.exe", result); }
  // Wine's Windows version for the prefix ("win7", "vista", ...).
  void UseWindowsVersion(const std::string& version) {
    Shell(WineEnv() + "timeout 60 wine reg add 'HKCU\\Software\\Wine' /v Version /d " + version +
          " /f >/dev/null 2>&1");
    Shell(WineEnv() + "timeout 120 wineserver -w");
  }
  std::string RegQuery(const std::string& key, const char* view = "/reg:32") {
    const std::string out = (prefix_ / "query.txt").string();
    Shell(WineEnv() + "timeout 60 wine reg query " + Quoted(key) + " " + view + " >" + Quoted(out) + " 2>/dev/null");
    std::string text = ReadFile(out);
    std::erase(text, '\r');
    return text;
  }
  // HKLM as text, without the values wine renews at each start.
  std::string HklmExport() {
    Shell(WineEnv() + "timeout 60 wine reg export HKLM 'C:\\hklm.reg' /y >/dev/null 2>&1");
    const fs::path file = drive_ / "hklm.reg";
    Shell("iconv -f utf-16 -t utf-8 " + Quoted(file.string()) + " >" + Quoted(file.string() + ".txt"));
    std::istringstream in(ReadFile(file.string() + ".txt"));
    fs::remove(file);
    fs::remove(file.string() + ".txt");
    // One line per key and per value, each value with its key; wine renews
    // the video keys and counts service starts.
    std::string line, key, out;
    bool skip = false;
    while (std::getline(in, line)) {
      std::erase(line, '\r');
      if (line.empty()) continue;
      if (line.front() == '[') {
        key = line;
        skip = line.find("\\Control\\Video\\") != std::string::npos ||
               line.find("\\Control\\ServiceCurrent]") != std::string::npos;
        if (!skip) out += key + "\n";
        continue;
      }
      if (skip || line.rfind("\"DriverDateData\"", 0) == 0) continue;
      out += key + " " + line + "\n";
    }
    return out;
  }
  // Every file of drive C outside the temporary folders, with its size.
  std::map<std::string, std::uintmax_t> Files() {
    std::map<std::string, std::uintmax_t> files;
    for (auto it = fs::recursive_directory_iterator(drive_); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), drive_).string();
      if (rel.find("/Temp") != std::string::npos || rel.rfind("windows/temp", 0) == 0) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && !it->is_symlink()) files[rel] = it->file_size();
    }
    return files;
  }
  void ExpectSame(const fs::path& installed, const fs::path& built) {
    ASSERT_TRUE(fs::exists(installed)) << installed;
    EXPECT_TRUE(ReadFile(installed) == ReadFile(built)) << installed << " differs from " << built;
  }

  // The setup's own log of this prefix (in the user's temporary folder).
  std::string SetupLog() {
    std::string text;
    for (const auto& u : fs::directory_iterator(drive_ / "users"))
      text += ReadFile(u.path() / "Temp/Zuvalon-PLEXON Setup.log");
    return text;
  }

  fs::path installer_, later_, bin_, source_, prefix_, drive_, driverLog_;
  std::string pgpc_;
};

TEST_F(InstallerTest, WithoutPgPcEnvironmentNothingChanges) {
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(Install(), kExitNoPgPc);
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// Both families on a fresh 64-bit machine; the logical-device files come
// from with_path or without_path as the helper decides from the machine's
// logical-device folder.
TEST_F(InstallerTest, FreshInstallOfBothFamilies) {
  for (const bool withPath : {true, false}) {
    SCOPED_TRACE(withPath ? "with_path" : "without_path");
    if (withPath) {
      MakePgPc();
    } else {
      TearDown();
      SetUp();
      MakePgPc();
      // A device of another maker naming its stack DLL without a folder.
      std::ofstream(drive_ / "OAMDATA/data/LogDevices/Other.xml")
          << "<?xml version=\"1.0\"?>\n<LogDevice DeviceID=\"*ACME01\"><Busparameter><LocalSettings>"
             "<Parameter><Name>Unit</Name><Value>s7onlinx.dll</Value></Parameter>"
             "</LocalSettings></Busparameter></LogDevice>\n";
    }
    EXPECT_EQ(Install(), kExitDriverFailed);
    const fs::path oam = drive_ / "OAM", data = drive_ / "OAMDATA/data/LogDevices";
    const fs::path sys32 = drive_ / "windows/syswow64", target = drive_ / "Program Files/Quendrix/Zuvalon-PLEXON";
    const fs::path user = drive_ / "ProgramData/QUENDRIX/QZPLEXON";
    const std::pair<const char*, const char*> families[] = {{"02", "Zuvalon PRO Family"}, {"03", "Zuvalon USB"}};
    for (const auto& [num, name] : families) {
      const std::string n = num, fam = name;
      ExpectSame(oam / "meta/Boards" / ("Automation-OnlineAccess-BT-SIEQZ" + n + ".xml"),
                 source_ / "pgpc" / ("Automation-OnlineAccess-BT-SIEQZ" + n + ".xml"));
      for (const char* bus : {"MPI", "PPI", "PROFIBUS"}) {
        const std::string b = bus;
        ExpectSame(oam / "meta/DefaultLogDevices" / ("Automation-OnlineAccess-LDT-" + fam + "." + b + ".xml"),
                   source_ / "pgpc" / ("Automation-OnlineAccess-LDT-" + fam + "." + b + ".xml"));
        ExpectSame(data / (fam + "." + b + ".1.xml"),
                   source_ / (withPath ? "with_path" : "without_path") / (fam + "." + b + ".1.xml"));
        ExpectSame(user / (fam + "." + b + ".1.xml"), source_ / "user64" / (fam + "." + b + ".1.xml"));
      }
      for (const char* letter : {"B", "L4", "X"}) {
        ExpectSame(oam / "bin" / ("QZPlexon" + n + "_x64" + letter + ".dll"),
                   bin_ / ("QZPlexon" + n + "_x64" + letter + ".dll"));
        // The test variant carries the 64-bit builds under the 32-bit names.
        ExpectSame(sys32 / ("QZPlexon" + n + letter + ".dll"), bin_ / ("QZPlexon" + n + "_x64" + letter + ".dll"));
      }
    }
    for (const char* f : {"readme.English.txt", "readme.German.txt", "History.txt"})
      ExpectSame(target / f, source_ / "files" / f);
    for (const char* f : {"ZuvalonPro_Config_de.mo", "ZuvalonPro_Config_en.mo"}) ExpectSame(target / f, bin_ / f);
    ExpectSame(target / "USBDriver/x64/ZVUSBSvr.exe", bin_ / "ZVUSBSvr.exe");
    ExpectSame(target / "USBDriver/ZV_USB.inf", source_ / "driver/ZV_USB.inf");
    EXPECT_TRUE(fs::exists(target / "uninstall.exe"));
    ExpectSame(user / "SetupPlexonXmlAcess.bat", source_ / "files/SetupPlexonXmlAcess.bat");

    const std::string record = RegQuery(kRecordKey);
    for (const char* v : {"InstallDir    REG_SZ    C:\\Program Files\\Quendrix\\Zuvalon-PLEXON",
                          "Version    REG_SZ    3.5.0.3", "VersionOS    REG_DWORD    0x601",
                          "Language    REG_DWORD    0x2", "InstalledZuvalonPro    REG_DWORD    0x1",
                          "InstalledZuvalonUsb    REG_DWORD    0x1", "InstalledZuvalonUsbDriver    REG_DWORD    0x1"})
      EXPECT_NE(record.find(v), std::string::npos) << v << " in\n" << record;
    const std::string entry = RegQuery(kUninstallKey);
    for (const char* v : {"UninstallString    REG_SZ    \"C:\\Program Files\\Quendrix\\Zuvalon-PLEXON\\uninstall.exe\"",
                          "DisplayVersion    REG_SZ    3.5.0.3", "VersionMajor    REG_DWORD    0x3",
                          "VersionMinor    REG_DWORD    0x5", "NoModify    REG_DWORD    0x1"})
      EXPECT_NE(entry.find(v), std::string::npos) << v << " in\n" << entry;
  }
}

// The removal leaves the machine as it was before the installation.
TEST_F(InstallerTest, RemovalRestoresTheMachine) {
  MakePgPc();
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(Install(), kExitDriverFailed);
  ASSERT_NE(Differences(Listing(files), Listing(Files())), "");
  Uninstall();
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// The USB driver step: the package command from Windows 7 on (its failure
// reported by its own exit code), skipped on Vista, and nothing of the
// driver when its sub-component is deselected.
struct DriverCase {
  const char* name;
  const char* windows;
  int commandResult;
  const char* args;
  int exitCode;
  bool commandRun;
  bool driverInstalled;
};

class InstallerDriverTest : public InstallerTest, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(InstallerDriverTest, DriverStep) {
  const DriverCase& c = GetParam();
  MakePgPc();
  UseWindowsVersion(c.windows);
  UseDriverCommand(c.commandResult);
  const fs::path oldServer = drive_ / "windows/system32/ZVUSBSvr.exe";
  std::ofstream(oldServer) << "old server";
  EXPECT_EQ(Install(c.args), c.exitCode);
  const std::string commands = ReadFile(driverLog_);
  const fs::path target = drive_ / "Program Files/Quendrix/Zuvalon-PLEXON";
  if (c.commandRun) {
    EXPECT_NE(commands.find("-i -a \"C:\\Program Files\\Quendrix\\Zuvalon-PLEXON\\USBDriver\\ZV_USB.inf\""),
              std::string::npos)
        << commands;
  } else {
    EXPECT_EQ(commands, "");
  }
  const std::string record = RegQuery(kRecordKey);
  EXPECT_NE(record.find("InstalledZuvalonUsb    REG_DWORD    0x1"), std::string::npos) << record;
  EXPECT_EQ(record.find("InstalledZuvalonUsbDriver") != std::string::npos, c.driverInstalled) << record;
  EXPECT_EQ(fs::exists(target / "USBDriver/ZV_USB.inf"), c.driverInstalled);
  // The previous package's server in the real system folder goes with a new driver only.
  EXPECT_EQ(fs::exists(oldServer), !c.driverInstalled);
  EXPECT_TRUE(fs::exists(drive_ / "OAM/bin/QZPlexon03_x64X.dll"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerDriverTest,
    ::testing::Values(DriverCase{"Windows7", "win7", 0, "", kExitOk, true, true},
                      DriverCase{"Windows7Failure", "win7", 5, "", kExitDriverFailed, true, true},
                      DriverCase{"Vista", "vista", 0, "", kExitOk, false, true},
                      DriverCase{"Deselected", "win7", 0, "/NODRIVER", kExitOk, false, false}),
    [](const ::testing::TestParamInfo<DriverCase>& param) { return std::string(param.param.name); });

// The branch of 32-bit Windows (the test variant's /OS32): the PG/PC
// interface is its LogNames key; the DLLs go into the system folder, the
// user settings files have the 32-bit names, nothing goes to the OAM folders,
// and the removal takes it all away again.
TEST_F(InstallerTest, ThirtyTwoBitWindowsBranch) {
  MakePgPc();
  UseDriverCommand(0);
  const auto files = Files();
  EXPECT_EQ(Install("/OS32"), kExitNoPgPc);
  Shell(WineEnv() + "timeout 60 wine reg add " + Quoted(kLogNamesKey) + " /reg:64 /f >/dev/null 2>&1");
  Shell(WineEnv() + "timeout 120 wineserver -w");
  EXPECT_EQ(Install("/OS32"), kExitOk);
  const fs::path sys = drive_ / "windows/system32", user = drive_ / "ProgramData/QUENDRIX/QZPLEXON";
  for (const char* num : {"02", "03"}) {
    for (const char* letter : {"B", "L4", "X"}) {
      const std::string n = num, l = letter;
      ExpectSame(sys / ("QZPlexon" + n + l + ".dll"), bin_ / ("QZPlexon" + n + "_x64" + l + ".dll"));
      EXPECT_FALSE(fs::exists(drive_ / "windows/syswow64" / ("QZPlexon" + n + l + ".dll")));
    }
  }
  for (const char* fam : {"Zuvalon PRO Family", "Zuvalon USB"}) {
    for (const char* bus : {"MPI", "PPI", "PROFIBUS"}) {
      const std::string name = std::string(fam) + "(" + bus + ").xml";
      ExpectSame(user / name, source_ / "user32" / name);
    }
  }
  EXPECT_TRUE(fs::is_empty(drive_ / "OAM/bin"));
  EXPECT_TRUE(fs::is_empty(drive_ / "OAMDATA/data/LogDevices"));
  const std::string record = RegQuery(kRecordKey, "/reg:64");
  EXPECT_NE(record.find("InstalledZuvalonPro    REG_DWORD    0x1"), std::string::npos) << record;
  EXPECT_NE(RegQuery(kUninstallKey, "/reg:64").find("VersionMinor    REG_DWORD    0x5"), std::string::npos);

  Uninstall("/OS32");
  auto after = Files();
  EXPECT_EQ(Differences(Listing(files), Listing(after)), "");
  EXPECT_EQ(RegQuery(kRecordKey, "/reg:64").find("InstallDir"), std::string::npos);
}

// The value of a parameter of a logical-device file.
std::string ParameterValue(const std::string& xml, const std::string& name) {
  const auto at = xml.find("<Name>" + name + "</Name>");
  if (at == std::string::npos) return "";
  const auto from = xml.find("<Value>", at);
  const auto to = xml.find("</Value>", at);
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return xml.substr(from + 7, to - from - 7);
}

// An update from 3.5.0.3 to a later build: the settings of a default logical
// device are carried over through the new properties DLL, the older version
// is removed by its own uninstaller, and the device keeps its settings.
TEST_F(InstallerTest, UpdateKeepsTheLogicalDevices) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  const fs::path device = drive_ / "OAMDATA/data/LogDevices/Zuvalon PRO Family.MPI.1.xml";
  std::string xml = ReadFile(device);
  const std::string from = "<Name>TS_ADR</Name><Value>0</Value>";
  const auto at = xml.find(from);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, from.size(), "<Name>TS_ADR</Name><Value>7</Value>");
  std::ofstream(device, std::ios::binary | std::ios::trunc) << xml;

  EXPECT_EQ(Wine(later_.string(), "/S"), kExitOk);
  EXPECT_EQ(ParameterValue(ReadFile(device), "TS_ADR"), "7") << ReadFile(device);
  const std::string log = SetupLog();
  EXPECT_NE(log.find("Transfer Settings for Zuvalon PRO Family"), std::string::npos) << log;
  EXPECT_NE(log.find("Transfer Settings for Zuvalon USB"), std::string::npos) << log;
  EXPECT_EQ(log.find("were not carried over"), std::string::npos) << log;
  const std::string entry = RegQuery(kUninstallKey);
  EXPECT_NE(entry.find("DisplayVersion    REG_SZ    3.5.0.4"), std::string::npos) << entry;
  EXPECT_TRUE(fs::exists(drive_ / "Program Files/Quendrix/Zuvalon-PLEXON/uninstall.exe"));
  EXPECT_TRUE(fs::exists(drive_ / "OAM/bin/QZPlexon02_x64X.dll"));
}

// A previous installer's entry (no version values): its uninstaller runs as
// the entry names it, split by the quoting rules, and its exit code counts.
struct PreviousCase {
  const char* name;
  const char* uninstallString;
  int uninstallerResult;
  int exitCode;
  const char* recorded;  // the uninstaller's command line; empty: not run
};

class InstallerPreviousTest : public InstallerTest, public ::testing::WithParamInterface<PreviousCase> {};

TEST_P(InstallerPreviousTest, PreviousInstallerUninstaller) {
  const PreviousCase& c = GetParam();
  MakePgPc();
  UseRecorder("Old Setup/UNWISE.EXE", c.uninstallerResult);
  const std::string key = std::string(kUninstallKey);
  Shell(WineEnv() + "timeout 60 wine reg add " + Quoted(key) + " /v UninstallString /d " + Quoted(c.uninstallString) +
        " /reg:32 /f >/dev/null 2>&1 && " + WineEnv() + "timeout 60 wine reg add " + Quoted(key) +
        " /v DisplayVersion /d 3.2 /reg:32 /f >/dev/null 2>&1");
  Shell(WineEnv() + "timeout 120 wineserver -w");
  // Old driver packages in the driver store: this maker's and another's.
  UseDriverCommand(c.uninstallerResult);
  const fs::path store = drive_ / "windows/system32/DriverStore/FileRepository";
  for (const char* provider : {"ours", "theirs"}) {
    fs::create_directories(store / ("zv_usb.inf_amd64_" + std::string(provider)));
    std::ofstream(store / ("zv_usb.inf_amd64_" + std::string(provider)) / "zv_usb.inf")
        << "[Version]\r\nProvider = %strProvider%\r\n[Strings]\r\nstrProvider = \""
        << (std::string(provider) == "ours" ? "Quendrix GmbH & Co. KG" : "Other Maker") << "\"\r\n";
  }
  EXPECT_EQ(Install("/NODRIVER"), c.exitCode);
  const std::string recorded = ReadFile(driverLog_);
  if (*c.recorded != 0) {
    EXPECT_NE(recorded.find(c.recorded), std::string::npos) << recorded;
  } else {
    EXPECT_EQ(recorded, "");
  }
  // After the uninstaller: only this maker's old package is removed.
  EXPECT_EQ(recorded.find("zv_usb.inf_amd64_ours\\zv_usb.inf") != std::string::npos, c.exitCode == kExitOk)
      << recorded;
  EXPECT_EQ(recorded.find("theirs"), std::string::npos) << recorded;
  // Installed only when the old version went.
  EXPECT_EQ(fs::exists(drive_ / "OAM/bin/QZPlexon02_x64X.dll"), c.exitCode == kExitOk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerPreviousTest,
    ::testing::Values(
        PreviousCase{"Quoted", "\"C:\\Old Setup\\UNWISE.EXE\" C:\\Old Setup\\INSTALL.LOG", 0, kExitOk,
                     "\"C:\\Old Setup\\UNWISE.EXE\" C:\\Old Setup\\INSTALL.LOG"},
        PreviousCase{"Failing", "\"C:\\Old Setup\\UNWISE.EXE\" /A", 3, 15, "UNWISE.EXE\" /A"},
        PreviousCase{"UnquotedBlank", "C:\\Old Setup\\UNWISE.EXE /A", 0, 14, ""},
        PreviousCase{"Relative", "UNWISE.EXE /A", 0, 14, ""}),
    [](const ::testing::TestParamInfo<PreviousCase>& param) { return std::string(param.param.name); });

}  // namespace
