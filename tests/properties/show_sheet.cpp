// Shows the settings sheet of one interface type on a record made by the
// PG/PC stand-in, page by page, for screenshots (scripts/show-sheet). For
// each page it writes "<marker>.<n>" once the page is shown and goes on when
// "<marker>.<n>.done" appears; at the end it cancels the sheet. Not a test.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "properties/pages/module_state.h"
#include "properties/pages/sheet_builders.h"
#include "properties/records/reg_vars.h"
#include "standins/pgpc/pgpc.h"

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr int kPollLimit = 1200;  // one minute of polls per wait

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f != nullptr) std::fclose(f);
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < kPollLimit; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

}  // namespace

// show_sheet <folder with OrvixPlexonX.dll, QZPlexonB.dll> <type> <marker>
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string bin = argv[1];
  const std::uint32_t type = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const std::string marker = argv[3];
  const props::SheetBuilders* builders = props::FindSheetBuilders(type);
  if (builders == nullptr) return 2;

  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "zuvsheet" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string base = "QZPlexon02_x64";
  CopyFileA((bin + "QZPlexonB.dll").c_str(), (folder + base + "B.dll").c_str(), FALSE);
  SetEnvironmentVariableA(pgpc::kDataFolderVariable, folder.c_str());
  const HMODULE own = LoadLibraryExA((bin + "OrvixPlexonX.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!props::OnProcessAttach(own, (folder + base + "X.dll").c_str()) || props::SetLanguageRes() != 1) return 1;
  pgpc::CreateRegistrationKeys();

  pgpc::LogDevice device;
  device.name = "ZuvShowSheet" + std::to_string(type);
  device.type = type;
  device.tsAdr = 2;
  if (!pgpc::CreateLogDevice(device, pgpc::Store::Xml)) return 1;
  records::OrvixPlexonInitRegVars(static_cast<std::int32_t>(type));

  const std::string caption = "Settings of " + device.name;
  std::thread walker([&] {
    HWND sheet = nullptr;
    if (!WaitFor([&] { return (sheet = FindWindowA(nullptr, caption.c_str())) != nullptr && IsWindowVisible(sheet); }))
      return;
    const HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    const int pages = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int n = 0; n < pages; ++n) {
      SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(n), 0);
      RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      const std::string shown = marker + "." + std::to_string(n);
      Touch(shown);
      if (!WaitFor([&] { return Exists(shown + ".done"); })) break;
    }
    Touch(marker + ".end");
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    PostMessageA(sheet, WM_NULL, 0, 0);
  });
  builders->settings(nullptr, device.name.c_str(), caption.c_str());
  walker.join();
  pgpc::DeleteLogDevice(device.name, pgpc::Store::Xml);
  return 0;
}
