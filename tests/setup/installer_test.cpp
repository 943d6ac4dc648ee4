// The installer's 64-bit test variant run under wine64, silently or with its
// windows on the test display (read and driven by installer_window_reader),
// each case in a fresh copy of a prefix template that the first case makes
// and keeps in the build folder. Runs natively (it chooses the wine prefix of each run);
// the win64 build names the installer, its bin folder and the template.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "installer_exit_codes.h"
#include "tests/support/eventually.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOamFolder[] = "C:\\OAM";
constexpr char kOamDataFolder[] = "C:\\OAMDATA";
constexpr char kRecordKey[] = "HKLM\\SOFTWARE\\Quendrix GmbH & Co. KG\\QZPlexon";
constexpr char kUninstallKey[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zuvalon-PLEXON";
constexpr char kLogNamesKey[] = "HKLM\\SOFTWARE\\SIEMENS\\SINEC\\LogNames";
constexpr char kSinecKey[] = "HKLM\\SOFTWARE\\SIEMENS\\SINEC";
// The PRO family's default logical device of the MPI bus, as installed.
constexpr char kProDevice[] = "Zuvalon PRO Family.MPI.1";
// The exit codes (kExitOk, ...) come from the setup's own table of them
// (installer_exit_codes.h, made from setup/installer/exit_codes.nsh). Wine has
// no driver package command: the USB driver step fails and ends with
// kExitDriverFailed.
constexpr int kWineTimeoutSeconds = 180;
// The named mutex that the running setup or removal holds.
constexpr char kSetupMutex[] = "Global\\Zuvalon-PLEXON Setup";
// The byte order mark of UTF-8, which begins the setup log.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
// A line of the setup log: local time, the writing run's process id, text.
const std::regex kLogLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(\d+)\] (.*))");
// How often a wine call whose answer a test needs (a registry query or
// export) is tried before the test gives up.
constexpr int kWineTries = 3;
// How long a stand-in that the test starts in the background may take to be ready.
constexpr std::chrono::seconds kStartBound{60};
constexpr std::chrono::milliseconds kStartPoll{50};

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

// The path wine's drive Z gives a file of this machine.
std::string WindowsPath(const fs::path& p) {
  std::string out = "Z:" + fs::absolute(p).string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The start of a program's output, for a failure message.
std::string Shown(std::string text) {
  constexpr std::size_t kShownBytes = 300;
  std::erase(text, '\r');
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.size() > kShownBytes) text = text.substr(0, kShownBytes) + "...";
  return text.empty() ? "(none)" : "\"" + text + "\"";
}

// A wine call that gave no answer in any try ends the test with what each
// try gave (gtest reports the text): taken as an empty answer it would
// compare as an empty registry or a missing key, and pass or fail for the
// wrong reason.
struct WineCallFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

// The value of a parameter of a logical-device file.
std::string ParameterValue(const std::string& xml, const std::string& name) {
  const auto at = xml.find("<Name>" + name + "</Name>");
  if (at == std::string::npos) return "";
  const auto from = xml.find("<Value>", at);
  const auto to = xml.find("</Value>", at);
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return xml.substr(from + 7, to - from - 7);
}

// The text of a logical-device file with its Unit value left out.
std::string WithoutUnit(std::string xml) {
  const std::string unit = ParameterValue(xml, "Unit");
  const auto at = xml.find("<Value>" + unit + "</Value>", xml.find("<Name>Unit</Name>"));
  if (at != std::string::npos) xml.erase(at + 7, unit.size());
  return xml;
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
    os32_ = Env("ZUV_INSTALLER_OS32");
    nativeBin_ = Env("ZUV_NATIVE_BIN");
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

  // The file of this prefix that a path of its drive C names.
  fs::path OnDriveC(std::string windowsPath) const {
    if (windowsPath.rfind("C:\\", 0) != 0) return {};
    std::replace(windowsPath.begin(), windowsPath.end(), '\\', '/');
    return drive_ / windowsPath.substr(3);
  }
  std::string WineEnv() const {
    return "WINEPREFIX=" + Quoted(prefix_.string()) + " WINEDEBUG=-all WINEDLLOVERRIDES=" + Quoted(overrides_) + " ";
  }
  // The PG/PC interface's folders and variables of a 64-bit machine (its
  // two folders on drive C).
  void MakePgPc(const std::string& oam = kOamFolder, const std::string& data = kOamDataFolder) {
    for (const char* d : {"bin", "meta/Boards", "meta/DefaultLogDevices"}) fs::create_directories(OnDriveC(oam) / d);
    fs::create_directories(OnDriveC(data) / "data/LogDevices");
    pgpc_ = "Simatic_OAM=" + Quoted(oam) + " Simatic_OAM_DATA=" + Quoted(data) + " ";
  }
  // Runs a Windows program of the prefix and waits for every process of it;
  // its standard output goes to *output when given.
  int Wine(const std::string& program, const std::string& args, std::string* output = nullptr) {
    const int rc = WineNoWait(program, args, output);
    WaitForWine();
    return rc;
  }
  // The same without waiting for the other processes of the prefix.
  // Without *output, what wine itself said goes to wineErrors_.
  int WineNoWait(const std::string& program, const std::string& args, std::string* output = nullptr) {
    const fs::path out = prefix_ / "output.txt", err = prefix_ / "wine.err";
    const int rc = Shell(WineEnv() + pgpc_ + "timeout " + std::to_string(kWineTimeoutSeconds) + " wine " +
                         Quoted(program) + " " + args + " </dev/null >" +
                         (output != nullptr ? Quoted(out.string()) + " 2>&1" : "/dev/null 2>" + Quoted(err.string())));
    if (output == nullptr) {
      wineErrors_ = ReadFile(err);
      fs::remove(err);
    } else {
      *output = ReadFile(out);
      std::erase(*output, '\r');
      fs::remove(out);
    }
    return rc;
  }
  void WaitForWine() { Shell(WineEnv() + "timeout 120 wineserver -w"); }
  // Runs a try of a wine call whose answer the test needs, up to kWineTries
  // times: a try returns what went wrong, or nothing once it has its answer.
  // Between tries the prefix's programs are waited for (a program started
  // while the last wine server is still shutting down may not run at all),
  // unless the test keeps one running.
  template <class Try>
  void Tried(const std::string& call, Try attempt) {
    std::string faults;
    for (int n = 1; n <= kWineTries; ++n) {
      const std::string fault = attempt();
      if (fault.empty()) {
        if (!faults.empty()) std::printf("note: %s answered at try %d after:%s\n", call.c_str(), n, faults.c_str());
        return;
      }
      faults += "\n  try " + std::to_string(n) + ": " + fault;
      if (!keptRunning_) WaitForWine();
    }
    throw WineCallFailed(call + ": no answer in " + std::to_string(kWineTries) + " tries:" + faults);
  }
  // A wine command's exit code and output, for a failure message.
  static std::string Ended(int rc, const fs::path& out, const fs::path& err) {
    return "exit code " + std::to_string(rc) + ", output " + Shown(ReadFile(out)) + ", errors " + Shown(ReadFile(err));
  }
  // Adds a key in a registry view ("/reg:64"; none for the user's keys), with
  // a value when given ("/v NAME /d DATA"), and waits until wine wrote it.
  void RegAdd(const std::string& key, const std::string& view, const std::string& value = "") {
    const fs::path out = prefix_ / "reg-add.txt", err = prefix_ / "reg-add.err";
    std::string args = Quoted(key);
    for (const std::string* part : {&value, &view})
      if (!part->empty()) args += " " + *part;
    Tried("wine reg add " + args, [&]() -> std::string {
      const int rc = Shell(WineEnv() + "timeout 60 wine reg add " + args + " /f >" + Quoted(out.string()) + " 2>" +
                           Quoted(err.string()));
      return rc == 0 ? "" : Ended(rc, out, err);
    });
    fs::remove(out);
    fs::remove(err);
    // A program kept running sees the key through the running wine server.
    if (!keptRunning_) WaitForWine();
  }
  // The engineering stand-in with the installed 64-bit communication DLL of
  // the PRO family; its output in *output. 0 when every command succeeded.
  // A run that said nothing did not run: it is tried again.
  int Engineering(const std::string& commands, std::string* output) {
    int rc = -1;
    Tried("engineering_host " + commands, [&]() -> std::string {
      rc = Wine((bin_ / "engineering_host.exe").string(),
                "--dll 'C:\\OAM\\bin\\QZPlexon02_x64L4.dll' --timeout 5 " + commands, output);
      return output->empty() ? "no output, exit code " + std::to_string(rc) : "";
    });
    return rc;
  }
  // The runs of the setup and of the uninstaller so far: each writes its
  // Start line into the setup log first.
  std::size_t Starts() {
    const std::string log = SetupLog();
    std::size_t n = 0;
    for (auto at = log.find(" Start: "); at != std::string::npos; at = log.find(" Start: ", at + 1)) ++n;
    return n;
  }
  // Runs the setup or the uninstaller (waiting for the prefix's programs
  // unless noWait) and returns its exit code. A run that wrote no Start line
  // did not run at all (wine may not start a program while the prefix's last
  // wine server shuts down): it is tried again, so that its exit code is
  // never taken for the setup's answer.
  int RunSetup(const fs::path& program, const std::string& args, bool noWait = false) {
    int rc = -1;
    Tried("wine " + program.filename().string() + " " + args, [&]() -> std::string {
      const std::size_t before = Starts();
      rc = noWait ? WineNoWait(program.string(), args) : Wine(program.string(), args);
      if (Starts() > before) return "";
      return "it did not run (no Start line in the setup log): exit code " + std::to_string(rc) + ", wine said " +
             Shown(wineErrors_);
    });
    return rc;
  }
  int Install(const std::string& args = "") { return RunSetup(installer_, "/S " + args); }
  int Uninstall(const std::string& args = "") {
    return RunSetup(drive_ / "Program Files/Quendrix/Zuvalon-PLEXON/uninstall.exe", "/S " + args);
  }
  // The uninstaller run in its folder (not from a temporary copy, whose
  // starter ends at once with 0): its own exit code, without waiting for
  // the prefix's other processes. It cannot delete itself so.
  int UninstallInPlace() { return RunSetup(Uninstaller(), "/S " + InPlace(), true); }
  // Runs a program of the prefix with its windows shown, in the background,
  // and the window reader beside it with the given steps; returns what the
  // reader found. With exitCode, *exitCode gets the program's exit code when
  // it ended by itself within kStartBound after the reader, else -1; the
  // program is then ended with the prefix's programs (at once without
  // exitCode). With meanwhile, that runs once the reader did its steps, and
  // the reader then does laterSteps.
  std::string WithWindows(const fs::path& program, const std::string& args, const std::string& steps,
                          int* exitCode = nullptr, const std::function<void()>& meanwhile = {},
                          const std::string& laterSteps = "") {
    EXPECT_NE(Env("DISPLAY"), "") << "the installer's windows need a display";
    const fs::path rc = prefix_ / "windows.rc";
    fs::remove(rc);
    // A program the test keeps running stays so.
    const bool kept = keptRunning_;
    // The program runs once it wrote its Start line; one that ended without
    // it did not run and is started again.
    Tried("wine " + program.filename().string() + " " + args + " (windows shown)", [&]() -> std::string {
      fs::remove(rc);
      const std::size_t before = Starts();
      keptRunning_ = true;
      Shell("(" + WineEnv() + pgpc_ + "timeout " + std::to_string(kWineTimeoutSeconds) + " wine " +
            Quoted(program.string()) + " " + args + " </dev/null >/dev/null 2>&1; echo $? >" + Quoted(rc.string() + ".new") +
            " && mv " + Quoted(rc.string() + ".new") + " " + Quoted(rc.string()) + ") &");
      testkit::Eventually([&] { return Starts() > before || fs::exists(rc); }, kStartBound, kStartPoll);
      if (Starts() > before) return "";
      keptRunning_ = kept;
      if (!fs::exists(rc)) throw WineCallFailed("wine " + program.filename().string() + " " + args + ": not started within the bound");
      return "it did not run: exit code " + ReadFile(rc);
    });
    std::string found;
    WineNoWait((bin_ / "installer_window_reader.exe").string(), steps, &found);
    if (meanwhile) {
      meanwhile();
      std::string more;
      WineNoWait((bin_ / "installer_window_reader.exe").string(), laterSteps, &more);
      found += more;
    }
    int code = -1;
    if (exitCode != nullptr && testkit::Eventually([&] { return fs::exists(rc); }, kStartBound, kStartPoll)) {
      code = std::atoi(ReadFile(rc).c_str());
    } else {
      Shell(WineEnv() + "timeout 60 wineserver -k >/dev/null 2>&1");
    }
    keptRunning_ = kept;
    if (!kept) WaitForWine();
    if (exitCode != nullptr) *exitCode = code;
    return found;
  }
  fs::path Uninstaller() const { return drive_ / "Program Files/Quendrix/Zuvalon-PLEXON/uninstall.exe"; }
  // The uninstaller's arguments for a run in its folder.
  static std::string InPlace() { return "'_?=C:\\Program' 'Files\\Quendrix\\Zuvalon-PLEXON'"; }
  // The USB server of the system folder started and holding its file, until
  // the prefix's programs end.
  bool HoldUsbServer() {
    keptRunning_ = true;
    Shell(WineEnv() + "timeout 120 wine 'C:\\windows\\system32\\ZVUSBSvr.exe' </dev/null >/dev/null 2>&1 &");
    // Running, the program cannot be opened for writing (cmd says so, and
    // ends with 0 all the same).
    return testkit::Eventually(
        [&] {
          std::string out;
          WineNoWait("cmd", "/c 'type nul >> C:\\windows\\system32\\ZVUSBSvr.exe'", &out);
          return out.find("Sharing violation") != std::string::npos;
        },
        kStartBound, kStartPoll);
  }
  // The PG/PC interface applet held open in rundll32 (the helper's stand-in
  // under the applet's name) until ReleaseApplet.
  bool HoldApplet() {
    keptRunning_ = true;
    fs::copy_file(bin_ / "S7EPATDX.CPL", drive_ / "S7EPATDX.CPL", fs::copy_options::overwrite_existing);
    std::ofstream(prefix_ / "applet.hold") << "hold\n";
    Shell(WineEnv() + "timeout 120 wine rundll32 'C:\\S7EPATDX.CPL',StandInHoldWhile " +
          Quoted(WindowsPath(prefix_ / "applet.hold")) + " </dev/null >/dev/null 2>&1 &");
    return testkit::Eventually([&] { return fs::exists(prefix_ / "applet.hold.held"); }, kStartBound, kStartPoll);
  }
  void ReleaseApplet() {
    fs::remove(prefix_ / "applet.hold");
    WaitForWine();
    keptRunning_ = false;
    fs::remove(drive_ / "S7EPATDX.CPL");
    fs::remove(prefix_ / "applet.hold.held");
  }
  // A setup running, as the one-setup mutex shows it: the stand-in holds the
  // mutex until ReleaseSetupMutex (loaded under another name than the
  // applet's, so that no run takes it for the applet open).
  bool HoldSetupMutex() {
    keptRunning_ = true;
    fs::copy_file(bin_ / "zuvotherapplet.dll", drive_ / "setupmutex.dll", fs::copy_options::overwrite_existing);
    std::ofstream(prefix_ / "mutex.hold") << "hold\n";
    Shell(WineEnv() + "timeout 120 wine rundll32 'C:\\setupmutex.dll',StandInHoldMutexWhile " +
          Quoted(std::string(kSetupMutex) + "|" + WindowsPath(prefix_ / "mutex.hold")) + " </dev/null >/dev/null 2>&1 &");
    return testkit::Eventually([&] { return fs::exists(prefix_ / "mutex.hold.held"); }, kStartBound, kStartPoll);
  }
  // True once the stand-in let go of the mutex.
  bool ReleaseSetupMutex() {
    fs::remove(prefix_ / "mutex.hold");
    return testkit::Eventually([&] { return !fs::exists(prefix_ / "mutex.hold.held"); }, kStartBound, kStartPoll);
  }
  // The recording stand-in at a path of drive C; every copy ends with the
  // given code and records its command line into one log.
  void UseRecorder(const std::string& path, int result) {
    fs::create_directories((drive_ / path).parent_path());
    // A program of the system folder is a link into the template: replaced,
    // not written through.
    fs::remove(drive_ / path);
    fs::copy_file(bin_ / "recording_standin.exe", drive_ / path);
    if (driverLog_.empty()) {
      driverLog_ = prefix_ / "recorded.log";
      pgpc_ += "ZUV_RECORD_LOG=" + Quoted(driverLog_.string()) + " ZUV_RECORD_RESULT=" + std::to_string(result) + " ";
    }
  }
  void UseDriverCommand(int result) { UseRecorder("windows/system32/pnputil.exe", result); }
  // Wine's Windows version for the prefix ("win7", "vista", ...).
  void UseWindowsVersion(const std::string& version) { RegAdd("HKCU\\Software\\Wine", "", "/v Version /d " + version); }
  // A key's values and subkeys as reg lists them; empty when the key does
  // not exist (reg says so and ends with 1).
  std::string RegQuery(const std::string& key, const char* view = "/reg:32") {
    const fs::path out = prefix_ / "query.txt", err = prefix_ / "query.err";
    // reg names the key first, its root written out in full.
    const std::string named = key.substr(key.find('\\')) + "\n";
    std::string text;
    Tried("wine reg query " + key + " " + view, [&]() -> std::string {
      const int rc = Shell(WineEnv() + "timeout 60 wine reg query " + Quoted(key) + " " + view + " >" +
                           Quoted(out.string()) + " 2>" + Quoted(err.string()));
      text = ReadFile(out);
      std::erase(text, '\r');
      if (rc == 0 && text.find(named) != std::string::npos) return "";
      if (rc == 1 && text.find("Unable to find the specified registry key") != std::string::npos) {
        text.clear();
        return "";
      }
      return Ended(rc, out, err);
    });
    fs::remove(out);
    fs::remove(err);
    return text;
  }
  // HKLM as text, without the values wine renews at each start.
  std::string HklmExport() {
    const fs::path file = drive_ / "hklm.reg", text = prefix_ / "hklm.txt";
    const fs::path output = prefix_ / "export.txt", err = prefix_ / "export.err";
    Tried("wine reg export HKLM", [&]() -> std::string {
      // No earlier try's file taken for this one's.
      fs::remove(file);
      const int rc = Shell(WineEnv() + "timeout 60 wine reg export HKLM 'C:\\hklm.reg' /y >" + Quoted(output.string()) +
                           " 2>" + Quoted(err.string()));
      if (rc != 0) return Ended(rc, output, err);
      if (!fs::exists(file)) return "no file written; " + Ended(rc, output, err);
      if (fs::file_size(file) == 0) return "an empty file written; " + Ended(rc, output, err);
      if (const int conv = Shell("iconv -f utf-16 -t utf-8 " + Quoted(file.string()) + " >" + Quoted(text.string()) +
                                 " 2>" + Quoted(err.string()));
          conv != 0)
        return "iconv ended with " + std::to_string(conv) + ": " + Shown(ReadFile(err));
      if (ReadFile(text).find("\n[HKEY_LOCAL_MACHINE\\") == std::string::npos)
        return "a file without keys: " + Shown(ReadFile(text));
      return "";
    });
    std::istringstream in(ReadFile(text));
    for (const fs::path& f : {file, text, output, err}) fs::remove(f);
    // One line per key and per value, each value with its key; wine renews
    // the video keys, counts service starts and links the interfaces of its
    // own input devices (HID; the package has none) whenever its device
    // manager gets to them.
    std::string line, key, out;
    bool skip = false;
    while (std::getline(in, line)) {
      std::erase(line, '\r');
      if (line.empty()) continue;
      if (line.front() == '[') {
        key = line;
        skip = line.find("\\Control\\Video\\") != std::string::npos ||
               line.find("\\Control\\ServiceCurrent]") != std::string::npos ||
               (line.find("\\Control\\DeviceClasses\\") != std::string::npos &&
                line.find("##?#hid#") != std::string::npos);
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

  // The setup's own log of this prefix (in the user's temporary folder): its
  // text, UTF-8 after the byte order mark that begins the file (its bytes,
  // the mark included, with withMark).
  std::string SetupLog(bool withMark = false) {
    std::string text;
    for (const auto& u : fs::directory_iterator(drive_ / "users")) {
      std::string file = ReadFile(u.path() / "Temp/Zuvalon-PLEXON Setup.log");
      if (!withMark && file.starts_with(kUtf8Mark)) file.erase(0, std::strlen(kUtf8Mark));
      text += file;
    }
    return text;
  }

  fs::path installer_, later_, os32_, nativeBin_, bin_, source_, prefix_, drive_, driverLog_;
  std::string pgpc_;
  // Wine's load order: programs of its own that a test replaces go native.
  std::string overrides_ = "mscoree,mshtml=";
  // A program of the prefix kept running in the background: waiting for
  // the prefix's programs would wait for it.
  bool keptRunning_ = false;
  // What wine said on its error output at the last run without output.
  std::string wineErrors_;
};

TEST_F(InstallerTest, WithoutPgPcEnvironmentNothingChanges) {
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(Install(), kExitNoPgpc);
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// The PG/PC interface applet open in rundll32 (the helper's stand-in under
// the applet's name): the setup ends with its own code and changes nothing.
// The uninstaller makes the same check.
TEST_F(InstallerTest, OpenAppletEndsTheSetup) {
  MakePgPc();
  UseDriverCommand(0);
  for (const bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "removal" : "installation");
    if (removal) {
      ASSERT_EQ(Install(), kExitOk);
    }
    const auto files = Files();
    const std::string hklm = HklmExport();
    ASSERT_TRUE(HoldApplet()) << "the applet stand-in did not start";
    const int rc = removal ? UninstallInPlace() : RunSetup(installer_, "/S", true);
    ReleaseApplet();
    EXPECT_EQ(rc, kExitAppletOpen);
    EXPECT_NE(SetupLog().find("runningprocess: PG/PC-Interface"), std::string::npos) << SetupLog();
    EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
    EXPECT_EQ(Differences(hklm, HklmExport()), "");
  }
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
        const fs::path device = data / (fam + "." + b + ".1.xml");
        const fs::path source = source_ / (withPath ? "with_path" : "without_path") / (fam + "." + b + ".1.xml");
        if (withPath) {
          // The Unit names the communication DLL where this installation put it.
          const std::string unit = ParameterValue(ReadFile(device), "Unit");
          EXPECT_EQ(unit, std::string(kOamFolder) + "\\bin\\QZPlexon" + n + "_x64L4.dll") << device;
          EXPECT_TRUE(fs::exists(OnDriveC(unit))) << unit;
          EXPECT_EQ(WithoutUnit(ReadFile(device)), WithoutUnit(ReadFile(source))) << device;
        } else {
          ExpectSame(device, source);
        }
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
    for (const char* f : {"ZuvalonPro_Config_de.mo", "ZuvalonPro_Config_en.mo", "de/wxstd.mo"})
      ExpectSame(target / f, bin_ / f);
    ExpectSame(target / "USBDriver/x64/ZVUSBSvr.exe", bin_ / "ZVUSBSvr.exe");
    // Where the communication DLL starts the server: the real system folder.
    ExpectSame(drive_ / "windows/system32/ZVUSBSvr.exe", bin_ / "ZVUSBSvr.exe");
    ExpectSame(target / "USBDriver/ZV_USB.inf", source_ / "driver/ZV_USB.inf");
    EXPECT_TRUE(fs::exists(target / "uninstall.exe"));
    ExpectSame(user / "SetupPlexonXmlAcess.bat", source_ / "files/SetupPlexonXmlAcess.bat");

    // The record in the native view, the uninstall entry below Wow6432Node.
    const std::string record = RegQuery(kRecordKey, "/reg:64");
    EXPECT_EQ(RegQuery(kRecordKey, "/reg:32").find("InstallDir"), std::string::npos);
    for (const char* v : {"InstallDir    REG_SZ    C:\\Program Files\\Quendrix\\Zuvalon-PLEXON",
                          "Version    REG_SZ    3.5.0.3", "VersionOS    REG_DWORD    0x601",
                          "Language    REG_DWORD    0x2", "InstalledZuvalonPro    REG_DWORD    0x1",
                          "InstalledZuvalonUsb    REG_DWORD    0x1", "InstalledZuvalonUsbDriver    REG_DWORD    0x1"})
      EXPECT_NE(record.find(v), std::string::npos) << v << " in\n" << record;
    // The group is the Programs folder of the setup's user.
    const auto group = record.find("InstallGroup    REG_SZ    ");
    ASSERT_NE(group, std::string::npos) << record;
    const std::string groupLine = record.substr(group, record.find('\n', group) - group);
    EXPECT_EQ(groupLine.find("C:\\users\\"), groupLine.find("C:\\")) << groupLine;
    EXPECT_TRUE(groupLine.ends_with("\\Start Menu\\Programs")) << groupLine;
    const std::string entry = RegQuery(kUninstallKey);
    for (const char* v : {"UninstallString    REG_SZ    \"C:\\Program Files\\Quendrix\\Zuvalon-PLEXON\\uninstall.exe\"",
                          "DisplayVersion    REG_SZ    3.5.0.3", "VersionMajor    REG_DWORD    0x3",
                          "VersionMinor    REG_DWORD    0x5", "NoModify    REG_DWORD    0x1"})
      EXPECT_NE(entry.find(v), std::string::npos) << v << " in\n" << entry;
  }
}

// The removal leaves the machine as it was before the installation, by the
// uninstaller and by a silent run of the installed version's setup with
// /REMOVE, which starts that uninstaller in place (no folder left behind).
TEST_F(InstallerTest, RemovalRestoresTheMachine) {
  for (const bool bySetup : {false, true}) {
    SCOPED_TRACE(bySetup ? "setup /REMOVE" : "uninstaller");
    if (bySetup) {
      TearDown();
      SetUp();
    }
    MakePgPc();
    const auto files = Files();
    const std::string hklm = HklmExport();
    EXPECT_EQ(Install(), kExitDriverFailed);
    ASSERT_NE(Differences(Listing(files), Listing(Files())), "");
    EXPECT_EQ(bySetup ? Install("/REMOVE") : Uninstall(), kExitOk);
    EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
    EXPECT_EQ(Differences(hklm, HklmExport()), "");
    EXPECT_FALSE(fs::exists(drive_ / "Program Files/Quendrix"));
    EXPECT_FALSE(fs::exists(drive_ / "ProgramData/QUENDRIX"));
  }
}

// A silent run of the installed version changes nothing and says so (tools
// run "setup /S" to make sure the package is there); an older setup refuses
// to replace a newer version.
TEST_F(InstallerTest, RunOverAnInstalledVersionChangesNothing) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(RunSetup(later_, "/S"), kExitOk);
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(RunSetup(later_, "/S"), kExitOk);
  EXPECT_NE(SetupLog().find("3.5.0.4 is already installed: nothing changed."), std::string::npos) << SetupLog();
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
  EXPECT_EQ(Install(), kExitNewerInstalled);
  EXPECT_NE(SetupLog().find("Version 3.5.0.4 of Zuvalon-PLEXON is installed, newer than 3.5.0.3"), std::string::npos)
      << SetupLog();
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// A removal while a program holds one of the package's files (the USB
// server started from the system folder) is refused before anything goes:
// files, record and uninstall entry stay. Once it ended, the removal runs.
TEST_F(InstallerTest, RemovalWithAFileInUseRemovesNothing) {
  MakePgPc();
  UseDriverCommand(0);
  const auto before = Files();
  ASSERT_EQ(Install(), kExitOk);
  ASSERT_TRUE(HoldUsbServer()) << "the server did not start";
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(UninstallInPlace(), kExitFilesInUse);
  EXPECT_NE(SetupLog().find("C:\\windows\\system32\\ZVUSBSvr.exe"), std::string::npos) << SetupLog();
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
  // The server ends with the session.
  Shell(WineEnv() + "timeout 60 wineserver -k >/dev/null 2>&1");
  keptRunning_ = false;
  EXPECT_EQ(Uninstall(), kExitOk);
  EXPECT_EQ(Differences(Listing(before), Listing(Files())), "");
}

// The user settings folder below ProgramData: a link or a folder of another
// owner made there before the installation is refused before anything is
// written; a plain folder of the setup's own is used. The rights batch
// grants on that folder only, with icacls from the system folder.
struct FolderCase {
  const char* name;
  const char* made;  // the part made before: "QUENDRIX" or "QUENDRIX/QZPLEXON"
  bool link;         // a symbolic link to a folder outside
  bool otherOwner;   // a folder of another user
  int exitCode;
  const char* refused;  // the folder the log names as refused
};

class InstallerFolderTest : public InstallerTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(InstallerFolderTest, UserSettingsFolder) {
  const FolderCase& c = GetParam();
  MakePgPc();
  UseDriverCommand(0);
  UseRecorder("windows/system32/icacls.exe", 0);
  overrides_ += ";icacls.exe=n";
  const fs::path elsewhere = prefix_ / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path made = drive_ / "ProgramData" / c.made;
  fs::create_directories(made.parent_path());
  if (c.link) {
    fs::create_directory_symlink(elsewhere, made);
  } else {
    fs::create_directories(made);
    if (c.otherOwner && chown(made.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "no other owner can be given here";
  }
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(Install(), c.exitCode);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  if (c.exitCode != kExitOk) {
    EXPECT_NE(SetupLog().find(std::string("The folder ") + c.refused +
                              " is a link or does not belong to the administrators."),
              std::string::npos)
        << SetupLog();
    EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
    EXPECT_EQ(Differences(hklm, HklmExport()), "");
    return;
  }
  const std::string recorded = ReadFile(driverLog_);
  EXPECT_NE(recorded.find("C:\\windows\\System32\\icacls.exe\" \"C:\\ProgramData\\QUENDRIX\\QZPLEXON\" /grant "),
            std::string::npos)
      << recorded;
  EXPECT_EQ(recorded.find(" /T"), std::string::npos) << recorded;
  // The batch installed beside the files is the administrators' alone
  // (not inheriting the users' right to change the folder's files), set
  // once the folder's grant is made.
  const auto own = recorded.find(
      "icacls.exe\" \"C:\\ProgramData\\QUENDRIX\\QZPLEXON\\SetupPlexonXmlAcess.bat\" /inheritance:r /grant:r "
      "*S-1-5-32-544:F *S-1-5-18:F *S-1-5-32-545:RX");
  EXPECT_NE(own, std::string::npos) << recorded;
  EXPECT_GT(own, recorded.find("/grant ")) << recorded;
  EXPECT_TRUE(fs::exists(drive_ / "ProgramData/QUENDRIX/QZPLEXON/Zuvalon USB.MPI.1.xml"));
  // A link put there later is not followed by the removal.
  const fs::path user = drive_ / "ProgramData/QUENDRIX/QZPLEXON";
  fs::remove_all(user);
  std::ofstream(elsewhere / "Zuvalon USB.MPI.1.xml") << "someone's";
  fs::create_directory_symlink(elsewhere, user);
  EXPECT_EQ(Uninstall(), kExitOk);
  EXPECT_EQ(ReadFile(elsewhere / "Zuvalon USB.MPI.1.xml"), "someone's");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerFolderTest,
    ::testing::Values(
        FolderCase{"OwnFolder", "QUENDRIX/QZPLEXON", false, false, kExitOk, ""},
        FolderCase{"Link", "QUENDRIX/QZPLEXON", true, false, kExitUserXmlFolderUnsafe, "C:\\ProgramData\\QUENDRIX\\QZPLEXON"},
        FolderCase{"ParentLink", "QUENDRIX", true, false, kExitUserXmlFolderUnsafe, "C:\\ProgramData\\QUENDRIX"},
        FolderCase{"OtherOwner", "QUENDRIX/QZPLEXON", false, true, kExitUserXmlFolderUnsafe,
                   "C:\\ProgramData\\QUENDRIX\\QZPLEXON"}),
    [](const ::testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

// The simulated PRO adapter (the native program) on loopback, on a free
// port it names, with an active S7 station behind it; it runs until its
// input closes, which its end waits for (bounded): a stand-in left running
// fails the test and is stopped.
class ProAdapter {
 public:
  ProAdapter(const fs::path& program, const fs::path& output, const std::string& serial, int station)
      : output_(output) {
    // Only the stand-in gets the input's read end, and no other program
    // (a wine server the test starts) its write end, so that closing it ends the stand-in.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string path = program.string(), stationText = std::to_string(station);
    std::vector<std::string> args = {path,     "--no-search", "--address", "127.0.0.1", "--port", "0",
                                     "--serial", serial,      "--active",  stationText};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    input_ = fds[1];
  }
  ~ProAdapter() {
    if (input_ >= 0) close(input_);
    if (pid_ <= 0) return;
    const bool ended = testkit::Eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, kEndBound, kStartPoll);
    if (!ended) {
      ADD_FAILURE() << "zvpro_sim was still running " << kEndBound.count() << " ms after its input closed";
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ProAdapter(const ProAdapter&) = delete;
  ProAdapter& operator=(const ProAdapter&) = delete;
  // Its TCP port, once it says it listens; 0 when it does not.
  int Port() const {
    int port = 0;
    testkit::Eventually(
        [&] {
          const std::string text = ReadFile(output_);
          const std::string label = "TCP port ";
          const auto at = text.find(label);
          if (at != std::string::npos) port = std::atoi(text.c_str() + at + label.size());
          // Its first line says where it listens, or why it does not.
          return text.find('\n') != std::string::npos || pid_ <= 0;
        },
        kStartBound, kStartPoll);
    return port;
  }

 private:
  static constexpr std::chrono::milliseconds kEndBound{10000};
  fs::path output_;
  pid_t pid_ = -1;
  int input_ = -1;
};

// As a new user would after a fresh install: the engineering software loads
// the installed 64-bit communication DLL from the OAM bin folder, the
// installed PRO logical device gets its adapter through the installed
// properties DLL's data exports, and an S7 exchange with a PLC behind the
// simulated PRO adapter goes through.
TEST_F(InstallerTest, NewUserReachesThePlcThroughAnInstalledDevice) {
  constexpr int kStation = 2;
  const std::string serial = "ZVP000077";
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  ProAdapter adapter(nativeBin_ / "zvpro_sim", prefix_ / "zvpro_sim.txt", serial, kStation);
  const int port = adapter.Port();
  ASSERT_NE(port, 0) << ReadFile(prefix_ / "zvpro_sim.txt");
  const std::string device = Quoted(kProDevice);
  std::string out;
  EXPECT_EQ(Engineering("station " + device + " " + serial + " 127.0.0.1 " + std::to_string(port) + " , record " +
                            device + " , open " + device + " , s7open , connect " + std::to_string(kStation) +
                            " 0 2 , setup , szl 0x0111 1 , read MB 0 0 4 , s7close , close",
                        &out),
            0)
      << out;
  EXPECT_NE(out.find("< station: written"), std::string::npos) << out;
  EXPECT_NE(out.find("< record: type 2, cp 2, TS_ADR 0, station " + serial + " 127.0.0.1 port " + std::to_string(port)),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("< connect: response 1,"), std::string::npos) << out;
  EXPECT_NE(out.find("< read: response"), std::string::npos) << out;
  EXPECT_EQ(out.find("failed"), std::string::npos) << out;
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
  const std::string record = RegQuery(kRecordKey, "/reg:64");
  EXPECT_NE(record.find("InstalledZuvalonUsb    REG_DWORD    0x1"), std::string::npos) << record;
  EXPECT_EQ(record.find("InstalledZuvalonUsbDriver") != std::string::npos, c.driverInstalled) << record;
  EXPECT_EQ(fs::exists(target / "USBDriver/ZV_USB.inf"), c.driverInstalled);
  // The server in the real system folder is replaced by this build's with
  // the driver, and stays as it was without.
  if (c.driverInstalled) {
    ExpectSame(oldServer, bin_ / "ZVUSBSvr.exe");
  } else {
    EXPECT_EQ(ReadFile(oldServer), "old server");
  }
  EXPECT_TRUE(fs::exists(drive_ / "OAM/bin/QZPlexon03_x64X.dll"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerDriverTest,
    ::testing::Values(DriverCase{"Windows7", "win7", 0, "", kExitOk, true, true},
                      DriverCase{"Windows7Failure", "win7", 5, "", kExitDriverFailed, true, true},
                      DriverCase{"Vista", "vista", 0, "", kExitOk, false, true},
                      DriverCase{"Deselected", "win7", 0, "/NODRIVER", kExitOk, false, false}),
    [](const ::testing::TestParamInfo<DriverCase>& param) { return std::string(param.param.name); });

// The removal takes the driver package away by the name the package store
// gave it (its copy of the INF, "oem<n>.inf"), and no other package: neither
// another maker's nor another build of this one.
TEST_F(InstallerTest, DriverPackageRemovedByItsStoreName) {
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  const std::string inf = ReadFile(drive_ / "Program Files/Quendrix/Zuvalon-PLEXON/USBDriver/ZV_USB.inf");
  ASSERT_FALSE(inf.empty());
  // The store's copies, as the package command would have made them.
  const fs::path store = drive_ / "windows/inf";
  fs::create_directories(store);
  const std::string thisBuild = "3.5.0.3";
  std::string olderBuild = inf;
  const auto version = olderBuild.find(thisBuild);
  ASSERT_NE(version, std::string::npos);
  olderBuild.replace(version, thisBuild.size(), "3.4.0.1");
  const std::pair<const char*, std::string> copies[] = {
      {"oem3.inf", "[Version]\r\nProvider = \"Other Maker\"\r\n"}, {"oem4.inf", olderBuild}, {"oem7.inf", inf}};
  for (const auto& [name, text] : copies) std::ofstream(store / name, std::ios::binary) << text;
  const std::string installed = ReadFile(driverLog_);
  Uninstall();
  const std::string removal = ReadFile(driverLog_).substr(installed.size());
  EXPECT_NE(removal.find("pnputil.exe\" -f -d oem7.inf"), std::string::npos) << removal;
  for (const char* other : {"oem3.inf", "oem4.inf", "ZV_USB.inf"})
    EXPECT_EQ(removal.find(other), std::string::npos) << other << " in\n" << removal;
}

// The branch of 32-bit Windows (the test variant's /OS32): the PG/PC
// interface is its LogNames key; the DLLs go into the system folder, the
// user settings files have the 32-bit names, nothing goes to the OAM folders,
// and the removal takes it all away again.
TEST_F(InstallerTest, ThirtyTwoBitWindowsBranch) {
  MakePgPc();
  UseDriverCommand(0);
  const auto files = Files();
  EXPECT_EQ(Install("/OS32"), kExitNoPgpc);
  RegAdd(kLogNamesKey, "/reg:64");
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

// The branch of 32-bit Windows with properties DLLs that take the machine
// for 32-bit Windows: Create registers both families in the PG/PC interface's
// keys, Delete at the removal takes the registrations away again.
TEST_F(InstallerTest, ThirtyTwoBitWindowsRegistersTheFamilies) {
  ASSERT_TRUE(fs::exists(os32_)) << os32_;
  MakePgPc();
  UseDriverCommand(0);
  const std::string sinec = kSinecKey;
  for (const char* key : {"\\LogNames", "\\DefDevices\\DeviceID", "\\DefDevices\\DefaultLogDevices", "\\LogDevices"})
    RegAdd(sinec + key, "/reg:64");
  // Another program's uninstall entry, as on every machine of this kind.
  RegAdd("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OtherProduct", "/reg:64");
  const std::string hklm = HklmExport();
  ASSERT_NE(hklm.find("SINEC\\DefDevices\\DefaultLogDevices]"), std::string::npos);
  EXPECT_EQ(RunSetup(os32_, "/S /OS32"), kExitOk);
  for (const char* id : {"*SIEQZ02", "*SIEQZ03"}) {
    SCOPED_TRACE(id);
    const std::string key = sinec + "\\DefDevices\\DeviceID\\" + id;
    EXPECT_NE(RegQuery(key, "/reg:64").find(key.substr(5)), std::string::npos) << RegQuery(key, "/reg:64");
  }
  const std::string defaults = RegQuery(sinec + "\\DefDevices\\DefaultLogDevices", "/reg:64");
  for (const char* device : {"Zuvalon PRO Family(MPI)", "Zuvalon USB(PROFIBUS)"})
    EXPECT_NE(defaults.find(device), std::string::npos) << defaults;

  Uninstall("/OS32");
  // The registrations are gone; what remains is the empty key of the DLL
  // entries, which Create makes when the PG/PC software has none and Delete
  // leaves.
  std::string after = HklmExport();
  const std::string dlls = "[HKEY_LOCAL_MACHINE\\Software\\SIEMENS\\SINEC\\DLLs]\n";
  if (const auto at = after.find(dlls); at != std::string::npos) after.erase(at, dlls.size());
  EXPECT_EQ(Differences(hklm, after), "");
}

// An update from 3.5.0.3 to a later build: the settings of a default logical
// device are carried over through the new properties DLL, the older version
// is removed by its own uninstaller, and the device keeps its settings.
TEST_F(InstallerTest, UpdateKeepsTheLogicalDevices) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  // The record written through the installed properties DLL's data exports.
  const std::string name = Quoted(kProDevice);
  std::string out;
  ASSERT_EQ(Engineering("station " + name + " ZVP000123 192.168.9.7 7777 7 , record " + name, &out), 0) << out;
  const auto recordLine = [](const std::string& text) {
    const auto at = text.find("< record: ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string before = recordLine(out);
  ASSERT_EQ(before, "< record: type 2, cp 2, TS_ADR 7, station ZVP000123 192.168.9.7 port 7777") << out;
  const fs::path device = drive_ / "OAMDATA/data/LogDevices" / (std::string(kProDevice) + ".xml");
  ASSERT_EQ(ParameterValue(ReadFile(device), "TS_ADR"), "7") << ReadFile(device);

  EXPECT_EQ(RunSetup(later_, "/S"), kExitOk);
  // Read back through the new version's data exports, and as file bytes.
  ASSERT_EQ(Engineering("record " + name, &out), 0) << out;
  EXPECT_EQ(recordLine(out), before) << out;
  EXPECT_EQ(ParameterValue(ReadFile(device), "TS_ADR"), "7") << ReadFile(device);
  // The kept device names the communication DLL that this version put there.
  EXPECT_TRUE(fs::exists(OnDriveC(ParameterValue(ReadFile(device), "Unit")))) << ReadFile(device);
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
  RegAdd(key, "/reg:32", "/v UninstallString /d " + Quoted(c.uninstallString));
  RegAdd(key, "/reg:32", "/v DisplayVersion /d 3.2");
  // Old driver packages in the driver store: this maker's and another's.
  UseDriverCommand(c.uninstallerResult);
  // Each with its copy under the name the store gave it in the INF folder;
  // the store's folders nest.
  const fs::path store = drive_ / "windows/system32/DriverStore/FileRepository";
  fs::create_directories(drive_ / "windows/inf");
  const std::tuple<const char*, const char*, const char*> packages[] = {
      {"zv_usb.inf_amd64_ours", "Quendrix GmbH & Co. KG", "oem3.inf"},
      {"zv_usb.inf_amd64_theirs", "Other Maker", "oem4.inf"},
      {"zv_usb.inf_amd64_deep/x64", "Quendrix GmbH & Co. KG", "oem5.inf"}};
  for (const auto& [folder, provider, published] : packages) {
    fs::create_directories(store / folder);
    const std::string inf = std::string("[Version]\r\nProvider = %strProvider%\r\n[Strings]\r\nstrProvider = \"") +
                            provider + "\"\r\n; " + folder + "\r\n";
    std::ofstream(store / folder / "zv_usb.inf", std::ios::binary) << inf;
    std::ofstream(drive_ / "windows/inf" / published, std::ios::binary) << inf;
  }
  // The older version's PRO properties DLL in the 32-bit system folder.
  std::ofstream(drive_ / "windows/syswow64/QZPlexon02X.dll") << "older";
  EXPECT_EQ(Install("/NODRIVER"), c.exitCode);
  const std::string recorded = ReadFile(driverLog_);
  if (*c.recorded != 0) {
    EXPECT_NE(recorded.find(c.recorded), std::string::npos) << recorded;
  } else {
    EXPECT_EQ(recorded, "");
  }
  // After the uninstaller: only this maker's old packages are removed, by their store names.
  EXPECT_EQ(recorded.find("-f -d oem3.inf") != std::string::npos, c.exitCode == kExitOk) << recorded;
  EXPECT_EQ(recorded.find("-f -d oem5.inf") != std::string::npos, c.exitCode == kExitOk) << recorded;
  EXPECT_EQ(recorded.find("oem4.inf"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("theirs"), std::string::npos) << recorded;
  // The settings are carried over while the older version is still there.
  const std::string log = SetupLog();
  const auto transfer = log.find("Transfer Settings for Zuvalon PRO Family");
  EXPECT_NE(transfer, std::string::npos) << log;
  if (const auto uninstalling = log.find("Uninstalling previous version"); uninstalling != std::string::npos) {
    EXPECT_LT(transfer, uninstalling) << log;
  }
  // Installed only when the old version went.
  EXPECT_EQ(fs::exists(drive_ / "OAM/bin/QZPlexon02_x64X.dll"), c.exitCode == kExitOk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerPreviousTest,
    ::testing::Values(
        PreviousCase{"Quoted", "\"C:\\Old Setup\\UNWISE.EXE\" C:\\Old Setup\\INSTALL.LOG", 0, kExitOk,
                     "\"C:\\Old Setup\\UNWISE.EXE\" C:\\Old Setup\\INSTALL.LOG"},
        PreviousCase{"Failing", "\"C:\\Old Setup\\UNWISE.EXE\" /A", 3,
                     kExitPreviousInstallerUninstallerFailed, "UNWISE.EXE\" /A"},
        PreviousCase{"UnquotedBlank", "C:\\Old Setup\\UNWISE.EXE /A", 0,
                     kExitPreviousInstallerUninstallerMissing, ""},
        PreviousCase{"Relative", "UNWISE.EXE /A", 0, kExitPreviousInstallerUninstallerMissing, ""}),
    [](const ::testing::TestParamInfo<PreviousCase>& param) { return std::string(param.param.name); });

// Each message box the setup shows on a supported path, read off the screen
// (caption | text, line breaks as \n): its text must show whole.
enum class BoxSetting {
  Plain,
  DriverFails,
  PreviousUninstallerFails,
  NewerInstalled,
  FileInUse,
  UpdateFileInUse,
  FolderAtFile,
  UninstallerMissing
};

struct BoxCase {
  const char* name;
  BoxSetting setting;
  const char* args;
  const char* steps;  // the window reader's; the box of the case is the last
  const char* box;
  int exitCode;  // -1: the setup goes on after the box (and is ended by the test)
};

class InstallerBoxTest : public InstallerTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(InstallerBoxTest, MessageText) {
  const BoxCase& c = GetParam();
  MakePgPc();
  // Every recording stand-in of the prefix ends with the first one's code.
  UseDriverCommand(c.setting == BoxSetting::DriverFails                ? 5
                   : c.setting == BoxSetting::PreviousUninstallerFails ? 3
                                                                        : 0);
  fs::path program = installer_;
  std::string args = c.args;
  switch (c.setting) {
    case BoxSetting::Plain:
    case BoxSetting::DriverFails:
      break;
    case BoxSetting::PreviousUninstallerFails:
      UseRecorder("Old Setup/UNWISE.EXE", 3);
      RegAdd(kUninstallKey, "/reg:32", "/v UninstallString /d " + Quoted("\"C:\\Old Setup\\UNWISE.EXE\" /A"));
      RegAdd(kUninstallKey, "/reg:32", "/v DisplayVersion /d 3.2");
      break;
    case BoxSetting::NewerInstalled:
      ASSERT_TRUE(fs::exists(later_)) << later_;
      ASSERT_EQ(RunSetup(later_, "/S"), kExitOk);
      break;
    case BoxSetting::FileInUse:
      ASSERT_EQ(Install(), kExitOk);
      ASSERT_TRUE(HoldUsbServer()) << "the server did not start";
      program = Uninstaller();
      args += " " + InPlace();
      break;
    case BoxSetting::UpdateFileInUse:
      ASSERT_TRUE(fs::exists(later_)) << later_;
      ASSERT_EQ(Install(), kExitOk);
      ASSERT_TRUE(HoldUsbServer()) << "the server did not start";
      program = later_;
      break;
    case BoxSetting::FolderAtFile: {
      ASSERT_EQ(Install(), kExitOk);
      const fs::path history = drive_ / "Program Files/Quendrix/Zuvalon-PLEXON/History.txt";
      fs::remove(history);
      fs::create_directories(history / "Notes");
      program = Uninstaller();
      args += " " + InPlace();
      break;
    }
    case BoxSetting::UninstallerMissing:
      ASSERT_EQ(Install(), kExitOk);
      fs::remove(Uninstaller());
      break;
  }
  int rc = 0;
  const std::string found = WithWindows(program, args, c.steps, c.exitCode >= 0 ? &rc : nullptr);
  const auto last = found.rfind("box: ");
  ASSERT_NE(last, std::string::npos) << found;
  EXPECT_EQ(found.substr(last, found.find('\n', last) - last), c.box) << found;
  if (c.exitCode >= 0) {
    EXPECT_EQ(rc, c.exitCode);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerBoxTest,
    ::testing::Values(
        BoxCase{"Rights", BoxSetting::Plain, "/ASUSER", "box 1",
                "box: Zuvalon-PLEXON Setup Error | This product requires at least User Account Control "
                "Elevation.\\n\\nSetup cannot continue.",
                kExitNoRights},
        BoxCase{"DriverFailure", BoxSetting::DriverFails, "", "next-until-box box 1",
                "box: Driver installation failed | The driver for Zuvalon USB could not be installed. Please try to "
                "install it manualy. Make sure the devices was pluged in before installation.The driver files where "
                "installed to \"C:\\Program Files\\Quendrix\\Zuvalon-PLEXON\\USBDriver\". ",
                -1},
        BoxCase{"OldVersionNotRemoved", BoxSetting::PreviousUninstallerFails, "", "box 1 box 1",
                "box: Zuvalon-PLEXON Setup | Unable to uninstall old version of Zuvalon-PLEXON. Please uninstall it "
                "yourself using Control Panel Add-Remove Programs before attempting to install this product.\\n",
                kExitPreviousInstallerUninstallerFailed},
        BoxCase{"NewerInstalled", BoxSetting::NewerInstalled, "", "box 1",
                "box: Zuvalon-PLEXON Setup | A newer version of Zuvalon-PLEXON (3.5.0.4) is already "
                "installed.\\n\\nSetup cannot continue.",
                kExitNewerInstalled},
        BoxCase{"FilesInUse", BoxSetting::FileInUse, "", "box 6 box 1",
                "box: Zuvalon-PLEXON Setup Project | These files of Zuvalon-PLEXON are in "
                "use:\\n\\nC:\\windows\\system32\\ZVUSBSvr.exe\\n\\nPlease close the programs that use them, then "
                "remove Zuvalon-PLEXON again. Nothing was removed.",
                kExitFilesInUse},
        // The update names the files that keep the older version from going,
        // before it changes anything, and does not advise a removal (which
        // would lose the settings).
        BoxCase{"UpdateFilesInUse", BoxSetting::UpdateFileInUse, "", "box 1",
                "box: Zuvalon-PLEXON Setup | These files of Zuvalon-PLEXON 3.5.0.3 are in "
                "use:\\n\\nC:\\windows\\system32\\ZVUSBSvr.exe\\n\\nPlease close the programs that use them, then "
                "run setup again. Nothing was changed.",
                kExitOldVersionNotRemoved},
        BoxCase{"FolderAtFile", BoxSetting::FolderAtFile, "", "box 6 box 1",
                "box: Zuvalon-PLEXON Setup Project | A folder stands where Zuvalon-PLEXON has these files (the folders "
                "are not part of Zuvalon-PLEXON):\\n\\nC:\\Program Files\\Quendrix\\Zuvalon-PLEXON\\History.txt\\n\\n"
                "Please move the folders away (and close the programs that use files of Zuvalon-PLEXON), then remove "
                "Zuvalon-PLEXON again. Nothing was removed.",
                kExitFilesInUse},
        BoxCase{"UninstallerMissing", BoxSetting::UninstallerMissing, "/REMOVE", "box 1",
                "box: Zuvalon-PLEXON Setup | The uninstaller of Zuvalon-PLEXON 3.5.0.3 is missing:\\nC:\\Program "
                "Files\\Quendrix\\Zuvalon-PLEXON\\uninstall.exe\\n\\nZuvalon-PLEXON cannot be removed without it. "
                "Nothing was removed.",
                kExitInstalledUninstallerMissing}),
    [](const ::testing::TestParamInfo<BoxCase>& param) { return std::string(param.param.name); });

// The removal's start page: its Back button says so and asks the removal
// question again; Yes comes back to the page, No ends the removal without
// changes.
TEST_F(InstallerTest, RemovalBackAsksTheQuestionAgain) {
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  const auto files = Files();
  const std::string hklm = HklmExport();
  int rc = 0;
  const std::string found =
      WithWindows(Uninstaller(), InPlace(), "box 6 button 3 click 3 box 6 button 3 click 3 box 7", &rc);
  const std::string question =
      "box: Zuvalon-PLEXON Setup Project |  Are you sure you want to uninstall the selected application and all of "
      "its components?\n";
  const std::string back = "button 3: shown, enabled, < &Back\n";
  EXPECT_EQ(found, question + back + question + back + question);
  EXPECT_EQ(rc, kExitCancelled);
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// The component tree shows each component's whole name.
TEST_F(InstallerTest, ComponentTreeShowsWholeNames) {
  MakePgPc();
  const std::string found = WithWindows(installer_, "", "next next tree");
  EXPECT_NE(found.find("tree: fits\n"), std::string::npos) << found;
  for (const char* name : {"Zuvalon-PLEXON PRO Family", "Zuvalon-PLEXON USB", "Install USB driver"})
    EXPECT_NE(found.find(std::string("item: ") + name + "\n"), std::string::npos) << name << " in\n" << found;
}

// Whether a text is valid UTF-8 (shortest forms, no surrogates).
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    unsigned min = 0, cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, min = 0x10000, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= text.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// The PG/PC interface in folders whose names have a letter beyond ASCII:
// the logical-device files stay UTF-8, as they declare, and their Unit names
// the installed communication DLL.
TEST_F(InstallerTest, LogicalDevicesStayUtf8InAFolderBeyondAscii) {
  const std::string oam = "C:\\Automatisierung\\Ger\xC3\xA4te";
  const std::string data = "C:\\Automatisierung\\Ger\xC3\xA4te\\Daten";
  MakePgPc(oam, data);
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  for (const auto& [num, name] : {std::pair{"02", "Zuvalon PRO Family"}, std::pair{"03", "Zuvalon USB"}}) {
    for (const char* bus : {"MPI", "PPI", "PROFIBUS"}) {
      const fs::path device = OnDriveC(data) / "data/LogDevices" / (std::string(name) + "." + bus + ".1.xml");
      const std::string xml = ReadFile(device);
      ASSERT_FALSE(xml.empty()) << device;
      EXPECT_TRUE(IsUtf8(xml)) << device << ":\n" << xml;
      const std::string unit = ParameterValue(xml, "Unit");
      EXPECT_EQ(unit, oam + "\\bin\\QZPlexon" + num + "_x64L4.dll") << device;
      EXPECT_TRUE(fs::exists(OnDriveC(unit))) << unit;
      const fs::path source = source_ / "with_path" / (std::string(name) + "." + bus + ".1.xml");
      EXPECT_EQ(WithoutUnit(xml), WithoutUnit(ReadFile(source))) << device;
    }
  }
}

// An unattended removal through the setup (/S /REMOVE) waits for the
// uninstaller and ends with its exit code: a refused removal (a file in use)
// says so; once the file is free the removal runs and takes the uninstaller
// and its folder too. (The uninstall entry's command starts a copy of the
// uninstaller and ends at once with 0.)
TEST_F(InstallerTest, SetupRemoveEndsWithTheRemovalsExitCode) {
  MakePgPc();
  UseDriverCommand(0);
  const auto before = Files();
  ASSERT_EQ(Install(), kExitOk);
  ASSERT_TRUE(HoldUsbServer()) << "the server did not start";
  EXPECT_EQ(RunSetup(installer_, "/S /REMOVE", true), kExitFilesInUse);
  EXPECT_TRUE(fs::exists(Uninstaller()));
  // The server ends with the session.
  Shell(WineEnv() + "timeout 60 wineserver -k >/dev/null 2>&1");
  keptRunning_ = false;
  EXPECT_EQ(Install("/REMOVE"), kExitOk);
  EXPECT_EQ(Differences(Listing(before), Listing(Files())), "");
  EXPECT_FALSE(fs::exists(drive_ / "Program Files/Quendrix"));
}

// /REMOVE never installs: it removes what is installed of this product (the
// same version, an older or a newer one) through that version's own
// uninstaller, and with nothing installed ends with its own code. Each
// leaves the machine as it was before anything was installed.
struct RemoveOnlyCase {
  const char* name;
  bool installedLater;  // which build is installed (none: nothing is)
  bool installed;
  bool removedByLater;  // which build's setup runs with /REMOVE
  int exitCode;
};

class InstallerRemoveOnlyTest : public InstallerTest, public ::testing::WithParamInterface<RemoveOnlyCase> {};

TEST_P(InstallerRemoveOnlyTest, SetupRemoveNeverInstalls) {
  const RemoveOnlyCase& c = GetParam();
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  const auto files = Files();
  const std::string hklm = HklmExport();
  if (c.installed) {
    ASSERT_EQ(RunSetup(c.installedLater ? later_ : installer_, "/S"), kExitOk);
  }
  EXPECT_EQ(RunSetup(c.removedByLater ? later_ : installer_, "/S /REMOVE"), c.exitCode);
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
  EXPECT_FALSE(fs::exists(drive_ / "Program Files/Quendrix"));
  if (!c.installed) {
    EXPECT_NE(SetupLog().find("Zuvalon-PLEXON is not installed: nothing removed."), std::string::npos) << SetupLog();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallerRemoveOnlyTest,
                         ::testing::Values(RemoveOnlyCase{"NothingInstalled", false, false, false, kExitNothingToRemove},
                                           RemoveOnlyCase{"OlderInstalled", false, true, true, kExitOk},
                                           RemoveOnlyCase{"NewerInstalled", true, true, false, kExitOk}),
                         [](const ::testing::TestParamInfo<RemoveOnlyCase>& param) {
                           return std::string(param.param.name);
                         });

// One setup at a time: a later build started silently while a wizard is
// open ends with its own code and changes nothing. The open wizard, clicked
// on after a newer version was installed beside it (by a setup that did
// not wait for it), finds that version right before writing and leaves it.
TEST_F(InstallerTest, TwoSetupsRunOneAtATime) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  const auto files = Files();
  int rc = -1, second = -1;
  const std::string found = WithWindows(
      installer_, "", "button 1", &rc,
      [&] {
        const std::string hklm = HklmExport();
        second = RunSetup(later_, "/S", true);
        EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
        EXPECT_EQ(Differences(hklm, HklmExport()), "");
        // The entry a newer version's setup writes.
        if (RegQuery(kUninstallKey).empty()) {
          RegAdd(kUninstallKey, "/reg:32", "/v UninstallString /d " + Quoted("\"C:\\Newer\\uninstall.exe\""));
          RegAdd(kUninstallKey, "/reg:32", "/v DisplayVersion /d 3.5.0.4");
        }
      },
      "next-until-box box 1");
  EXPECT_EQ(second, kExitAnotherSetup);
  EXPECT_NE(SetupLog().find("Another setup of Zuvalon-PLEXON is running."), std::string::npos) << SetupLog();
  EXPECT_NE(found.find("box: Zuvalon-PLEXON Setup | A newer version of Zuvalon-PLEXON (3.5.0.4) is already "
                       "installed.\\n\\nSetup cannot continue."),
            std::string::npos)
      << found;
  EXPECT_EQ(rc, kExitNewerInstalled);
  EXPECT_FALSE(fs::exists(drive_ / "Program Files/Quendrix/Zuvalon-PLEXON"));
  EXPECT_FALSE(fs::exists(drive_ / "OAM/bin/QZPlexon02_x64X.dll"));
}

// An update refused because a program holds a file of the older version
// names the file and changes nothing: not even the older version's logical
// devices are rewritten (the checks come before the settings transfer).
TEST_F(InstallerTest, UpdateWithAFileInUseChangesNothing) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  const fs::path device = drive_ / "OAMDATA/data/LogDevices" / (std::string(kProDevice) + ".xml");
  const auto written = fs::last_write_time(device);
  ASSERT_TRUE(HoldUsbServer()) << "the server did not start";
  const auto files = Files();
  const std::string hklm = HklmExport();
  const std::size_t before = SetupLog().size();
  EXPECT_EQ(RunSetup(later_, "/S", true), kExitOldVersionNotRemoved);
  const std::string log = SetupLog().substr(before);
  EXPECT_NE(log.find("Files of version 3.5.0.3 in use: C:\\windows\\system32\\ZVUSBSvr.exe"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Transfer Settings"), std::string::npos) << log;
  EXPECT_TRUE(fs::last_write_time(device) == written);
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// The setup log: every line with its local time and the run's process id,
// a first line with the version and the command line, a line naming each
// file that could not be written (a folder stands where a DLL goes:
// kExitFilesFailed), and a last line with the exit code.
TEST_F(InstallerTest, SetupLogSaysWhenWhatAndHowItEnded) {
  MakePgPc();
  UseDriverCommand(0);
  fs::create_directories(drive_ / "OAM/bin/QZPlexon02_x64L4.dll");
  EXPECT_EQ(Install(), kExitFilesFailed);
  std::vector<std::string> lines;
  std::istringstream in(SetupLog());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 3u);
  std::vector<std::string> texts;
  std::set<std::string> runs;
  for (const std::string& line : lines) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLogLine)) << line;
    texts.push_back(m.size() > 2 ? m[2].str() : line);
    if (m.size() > 2) runs.insert(m[1].str());
  }
  EXPECT_EQ(runs.size(), 1u) << SetupLog();
  EXPECT_EQ(texts.front().rfind("Start: Zuvalon-PLEXON Setup 3.5.0.3, command line: ", 0), 0u) << texts.front();
  EXPECT_NE(texts.front().find(" /S"), std::string::npos) << texts.front();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Could not write C:\\OAM\\bin\\QZPlexon02_x64L4.dll."), texts.end())
      << SetupLog();
  EXPECT_EQ(texts.back(), "End: exit code " + std::to_string(kExitFilesFailed));
}

// The finish page as the window reader's "texts" step tells it: the label
// of the given text holds it whole (the height the text needs at the
// label's width is at most the label's), and the two restart choices stand
// below it.
void ExpectWholeFinishText(const std::string& found, const std::string& text) {
  const std::string line = "text: " + text + "\n";
  const auto at = found.find(line);
  ASSERT_NE(at, std::string::npos) << found;
  int top = 0, bottom = 0, needed = 0, height = 0;
  ASSERT_EQ(
      std::sscanf(found.c_str() + at + line.size(), "at: %d %d\nheight: %d of %d", &top, &bottom, &needed, &height), 4)
      << found;
  EXPECT_GT(needed, 0) << found;
  EXPECT_LE(needed, height) << found;
  for (const std::string name : {"Reboot now", "I want to manually reboot later"}) {
    const std::string choice = "text: " + name + "\n";
    const auto c = found.find(choice, at);
    ASSERT_NE(c, std::string::npos) << choice << " in\n" << found;
    int choiceTop = 0;
    ASSERT_EQ(std::sscanf(found.c_str() + c + choice.size(), "at: %d", &choiceTop), 1) << found;
    EXPECT_GE(choiceTop, bottom) << choice << " in\n" << found;
  }
}

// After the driver package failed, the finish page says that the driver
// was not installed, and where its files are, and asks whether to restart,
// all of it shown.
TEST_F(InstallerTest, FinishPageSaysTheDriverWasNotInstalled) {
  MakePgPc();
  UseDriverCommand(5);
  ExpectWholeFinishText(WithWindows(installer_, "", "next-until-box box 1 next texts"),
                        "The driver for Zuvalon USB was not installed; its files are in \"C:\\Program "
                        "Files\\Quendrix\\Zuvalon-PLEXON\\USBDriver\".\\n\\nYour computer must be restarted in order "
                        "to complete the installation of Zuvalon-PLEXON. Do you want to reboot now?");
}

// The removal's finish page asks whether to restart, its text whole too.
TEST_F(InstallerTest, RemovalFinishPageShowsItsWholeText) {
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  ExpectWholeFinishText(WithWindows(Uninstaller(), InPlace(), "box 6 next next texts"),
                        "Your computer must be restarted in order to complete the uninstallation of Zuvalon-PLEXON. "
                        "Do you want to reboot now?");
}

// The uninstaller takes part in the one-setup rule. Started on its own while
// a setup runs (here the setup's own call of the installed version's
// uninstaller, whose question is open), it ends with the setup's code for
// another setup and removes nothing; the setup's own call, marked as such,
// does not wait for the setup. And while an uninstaller started on its own
// asks its question, a setup ends so too.
TEST_F(InstallerTest, UninstallerRunsOneAtATime) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  const auto files = Files();
  const std::string hklm = HklmExport();
  const std::string question =
      "box: Zuvalon-PLEXON Setup Project |  Are you sure you want to uninstall the selected application and all of "
      "its components?\n";
  for (const bool uninstallerFirst : {false, true}) {
    SCOPED_TRACE(uninstallerFirst ? "a setup beside the uninstaller" : "the uninstaller beside a setup");
    int rc = -1, second = -1;
    const std::string found = WithWindows(
        uninstallerFirst ? Uninstaller() : installer_, uninstallerFirst ? InPlace() : "", "box 0", &rc,
        [&] {
          second = uninstallerFirst ? RunSetup(later_, "/S", true) : UninstallInPlace();
          EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
          EXPECT_EQ(Differences(hklm, HklmExport()), "");
        },
        "box 7");
    EXPECT_EQ(found, question + question);
    EXPECT_EQ(second, kExitAnotherSetup);
    EXPECT_EQ(rc, kExitCancelled);
    EXPECT_NE(SetupLog().find("Another setup of Zuvalon-PLEXON is running."), std::string::npos) << SetupLog();
    EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  }
}

// Setups started side by side write into one log: each line names its run
// (the process id), every run's lines are there from its Start line to its
// End line, and no line is lost or broken by another's.
TEST_F(InstallerTest, SetupLogKeepsEveryRunsLines) {
  constexpr int kRuns = 6;
  MakePgPc();
  std::string started;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path rc = prefix_ / ("run" + std::to_string(i) + ".rc");
    started += "(" + WineEnv() + pgpc_ + "timeout " + std::to_string(kWineTimeoutSeconds) + " wine " +
               Quoted(installer_.string()) + " /S /REMOVE </dev/null >/dev/null 2>&1; echo $? >" + Quoted(rc.string()) +
               ") & ";
  }
  Shell("(" + started + "wait)");
  WaitForWine();
  std::multiset<int> codes;
  for (int i = 0; i < kRuns; ++i) {
    const int code = std::atoi(ReadFile(prefix_ / ("run" + std::to_string(i) + ".rc")).c_str());
    // Another setup's or its own answer; a run that did not start at all
    // (wine, with the prefix's server shutting down) has neither.
    if (code == kExitNothingToRemove || code == kExitAnotherSetup) codes.insert(code);
  }
  ASSERT_GE(codes.size(), 2u) << "fewer than two setups ran";
  std::map<std::string, std::vector<std::string>> runs;
  std::istringstream in(SetupLog());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLogLine)) << line;
    if (m.size() > 2) runs[m[1].str()].push_back(m[2].str());
  }
  std::multiset<int> logged;
  for (const auto& [run, texts] : runs) {
    SCOPED_TRACE("run " + run);
    ASSERT_GE(texts.size(), 2u) << SetupLog();
    EXPECT_EQ(texts.front().rfind("Start: Zuvalon-PLEXON Setup 3.5.0.3, command line: ", 0), 0u) << SetupLog();
    EXPECT_EQ(texts.back().rfind("End: exit code ", 0), 0u) << SetupLog();
    logged.insert(std::atoi(texts.back().c_str() + std::strlen("End: exit code ")));
  }
  EXPECT_EQ(logged, codes) << SetupLog();
}

// /S /REMOVE whose installed version's uninstaller is missing says so as a
// removal (its own exit code, the uninstaller named) and changes nothing.
TEST_F(InstallerTest, SetupRemoveWithoutTheUninstallerRemovesNothing) {
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(Install(), kExitOk);
  fs::remove(Uninstaller());
  const auto files = Files();
  const std::string hklm = HklmExport();
  EXPECT_EQ(Install("/REMOVE"), kExitInstalledUninstallerMissing);
  EXPECT_NE(SetupLog().find("The installed version's uninstaller 'C:\\Program Files\\Quendrix\\Zuvalon-PLEXON\\"
                            "uninstall.exe' is not an existing program."),
            std::string::npos)
      << SetupLog();
  EXPECT_EQ(Differences(Listing(files), Listing(Files())), "");
  EXPECT_EQ(Differences(hklm, HklmExport()), "");
}

// A run that loses to a running setup holds nothing that a later setup
// needs, while its box stays open: the setup that held the mutex ends, and a
// setup started then runs in full. First a losing setup, beside which the
// older build installs; then a losing removal, started in place from the
// installed uninstaller (as an older setup or an administrator starts it),
// beside which the later build updates and writes its own uninstaller over
// the one the removal was started from. Each box says what to run again.
TEST_F(InstallerTest, ALosingRunHoldsNothing) {
  ASSERT_TRUE(fs::exists(later_)) << later_;
  MakePgPc();
  UseDriverCommand(0);
  std::string older;
  for (const bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "a losing removal" : "a losing setup");
    if (removal) older = ReadFile(Uninstaller());
    ASSERT_TRUE(HoldSetupMutex()) << "the mutex stand-in did not start";
    int loser = -1, later = -1;
    std::size_t logged = 0;
    const std::string found = WithWindows(
        removal ? Uninstaller() : installer_, removal ? InPlace() : "", "box 0", &loser,
        [&] {
          EXPECT_TRUE(ReleaseSetupMutex()) << "the mutex stand-in did not end";
          logged = SetupLog().size();
          later = RunSetup(removal ? later_ : installer_, "/S", true);
        },
        "box 1");
    keptRunning_ = false;
    WaitForWine();
    const std::string box =
        removal ? "box: Zuvalon-PLEXON Setup Project | Another setup of Zuvalon-PLEXON is running.\\n\\nPlease let it "
                  "finish, then remove Zuvalon-PLEXON again. Nothing was removed.\n"
                : "box: Zuvalon-PLEXON Setup | Another setup of Zuvalon-PLEXON is running.\\n\\nPlease let it finish, "
                  "then run setup again. Setup cannot continue.\n";
    EXPECT_EQ(found, box + box);
    EXPECT_EQ(loser, kExitAnotherSetup);
    ASSERT_EQ(later, kExitOk) << SetupLog().substr(logged);
  }
  EXPECT_EQ(SetupLog().find("Could not write"), std::string::npos) << SetupLog();
  const std::string written = ReadFile(Uninstaller());
  EXPECT_NE(written, older);
  // The later build's uninstaller, as a fresh installation writes it.
  TearDown();
  SetUp();
  MakePgPc();
  UseDriverCommand(0);
  ASSERT_EQ(RunSetup(later_, "/S"), kExitOk);
  EXPECT_TRUE(written == ReadFile(Uninstaller())) << "the update left another uninstaller than its own";
}

// The log is UTF-8, begun by its byte order mark: a setup started from a
// folder whose name has letters beyond the ANSI code page is logged with
// its path as it is.
TEST_F(InstallerTest, SetupLogKeepsAPathBeyondAscii) {
  MakePgPc();
  // "Ωμέγα Ä"
  const std::string folder = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xC3\x84";
  fs::create_directories(drive_ / folder);
  fs::copy_file(installer_, drive_ / folder / "setup.exe");
  EXPECT_EQ(RunSetup(drive_ / folder / "setup.exe", "/S /REMOVE"), kExitNothingToRemove);
  const std::string log = SetupLog(true);
  EXPECT_TRUE(log.starts_with(kUtf8Mark)) << Shown(log);
  EXPECT_TRUE(IsUtf8(log)) << log;
  EXPECT_NE(log.find("command line: \"C:\\" + folder + "\\setup.exe\" /S /REMOVE\r\n"), std::string::npos) << log;
  // Only the file's beginning has the mark.
  EXPECT_EQ(log.find(kUtf8Mark, 1), std::string::npos) << log;
}

}  // namespace
