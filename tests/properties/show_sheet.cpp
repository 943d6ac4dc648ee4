// Shows the settings sheet of one interface type on a record made by the
// PG/PC stand-in, page by page, for screenshots (scripts/show-sheet); with
// "diag", the PRO family's diagnosis sheet read from a simulated adapter and
// its bus. For each page it writes "<marker>.<n>" once the page is shown and
// goes on when "<marker>.<n>.done" appears; a bus type's settings sheet then
// shows its bus parameter dialog the same way; at the end it cancels the
// sheet. Not a test.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bus_timing.h"
#include "properties/pages/module_state.h"
#include "properties/pages/sheet_builders.h"
#include "properties/records/data_exports.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "simulated_pro_bus.h"
#include "standins/adapters/pro_adapter_sim.h"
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

// The bus parameter button of a type's bus page; 0 for a type without one.
int BusParametersButton(std::uint32_t type) {
  switch (type) {
    case records::kTypeZV:
      return IDC_ZV_BUSPARAMS;
    case records::kTypeZVPro:
      return IDC_ZVPRO_BUSPARAMS;
    case records::kTypeZVUsb:
      return IDC_ZVUSB_BUSPARAMS;
    case records::kTypePrB:
      return IDC_PRB_BUSPARAMS;
    default:
      return 0;
  }
}

// A PROFIBUS record of a bus type gets the profile "User defined", so that
// its dialog shows the fields open for editing.
void MakeUserDefined(const std::string& device) {
  std::vector<std::uint8_t> bytes(records::kLargestSize);
  auto& r = *reinterpret_cast<records::SetInitData*>(bytes.data());
  r.head.size = records::kLargestSize;
  if (OrvixPlexonReadData(device.c_str(), &r) != 0 || r.head.cpType != records::kCpL2) return;
  r.bus.Busparam = bus::kProfileUserDefined;
  records::SetDefaultBusParameters(r);
  r.bus.UseDevPara = 0;
  r.bus.noSoftEntry = 1;
  OrvixPlexonWriteData(device.c_str(), &r);
}

}  // namespace

// show_sheet <folder with OrvixPlexonX.dll, QZPlexonB.dll, OrvixPlexonL4.dll> <type> <marker> [PPI|MPI|L2|diag]
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string bin = argv[1];
  const std::uint32_t type = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const std::string marker = argv[3];
  const std::string option = argc > 4 ? argv[4] : "";
  const bool diag = option == "diag";
  const std::string cpType = diag ? std::string() : option;
  const props::SheetBuilders* builders = props::FindSheetBuilders(type);
  if (builders == nullptr || (diag && type != records::kTypeZVPro)) return 2;

  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string folder = std::string(temp) + "zuvsheet" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string base = "QZPlexon02_x64";
  CopyFileA((bin + "QZPlexonB.dll").c_str(), (folder + base + "B.dll").c_str(), FALSE);
  // The family's communication DLL beside its properties DLL, for the diagnosis.
  CopyFileA((bin + "OrvixPlexonX.dll").c_str(), (folder + base + "X.dll").c_str(), FALSE);
  CopyFileA((bin + "OrvixPlexonL4.dll").c_str(), (folder + base + "L4.dll").c_str(), FALSE);
  SetEnvironmentVariableA(pgpc::kDataFolderVariable, folder.c_str());
  const HMODULE own = LoadLibraryExA((bin + "OrvixPlexonX.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!props::OnProcessAttach(own, (folder + base + "X.dll").c_str()) || props::SetLanguageRes() != 1) return 1;
  pgpc::CreateRegistrationKeys();

  // The lite adapter's records live in the registry only, as on 32-bit Windows.
  pgpc::Store store = pgpc::Store::Xml;
  if (type == records::kTypeZV) {
    records::PageServices services = records::GetPageServices();
    services.is64BitOs = 0;
    records::SetPageServices(std::move(services));
    store = pgpc::Store::Registry;
  }
  // A simulated PRO adapter with an active and a passive station on its bus.
  std::unique_ptr<sim::ProAdapterSim> adapter;
  std::uint16_t adapterPort = records::kDefaultStationPort;
  if (diag) {
    adapter = props_test::StartSimulatedProBus();
    if (adapter == nullptr) return 1;
    adapterPort = adapter->TcpPort(0);
  }

  pgpc::LogDevice device;
  device.name = "ZuvShowSheet" + std::to_string(type);
  device.type = type;
  device.tsAdr = diag ? 0 : 2;  // the own station beside the bus's stations 2 and 3
  if (type == records::kTypeZV || type == records::kTypeZVPro) {
    device.stations = {{props_test::kSimAdapterSerial, "127.0.0.1", adapterPort, diag}, {"Line 2", "192.168.0.11", 7777, false}};
  }
  if (!cpType.empty()) device.cpType = cpType;
  if (!pgpc::CreateLogDevice(device, store)) return 1;
  records::OrvixPlexonInitRegVars(static_cast<std::int32_t>(type));
  if (!diag) MakeUserDefined(device.name);
  // The adapter families' sheets show only with an owner window.
  const HWND owner = CreateWindowExA(0, "STATIC", "ZuvShowSheetOwner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);

  const std::string caption = (diag ? "Diagnosis of " : "Settings of ") + device.name;
  std::thread walker([&] {
    HWND sheet = nullptr;
    if (!WaitFor([&] { return (sheet = FindWindowA(nullptr, caption.c_str())) != nullptr && IsWindowVisible(sheet); }))
      return;
    const HWND tabs = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    const int pages = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int n = 0; n < pages; ++n) {
      SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(n), 0);
      if (diag) {
        const HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        CheckDlgButton(page, IDC_DIAG_READ_MLFB, BST_CHECKED);
        SendMessageA(GetDlgItem(page, n == 0 ? IDC_DIAG_MEMBERS_READ : IDC_DIAG_BUSPARAM_READ), BM_CLICK, 0, 0);
      }
      RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      const std::string shown = marker + "." + std::to_string(n);
      Touch(shown);
      if (!WaitFor([&] { return Exists(shown + ".done"); })) break;
    }
    const int button = diag ? 0 : BusParametersButton(type);
    if (button != 0) {
      SendMessageA(sheet, PSM_SETCURSEL, 0, 0);
      const HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      PostMessageA(page, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      HWND dialog = nullptr;
      if (WaitFor([&] {
            return (dialog = FindWindowA(nullptr, "Bus parameters")) != nullptr && IsWindowVisible(dialog);
          })) {
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        const std::string shown = marker + "." + std::to_string(pages);
        Touch(shown);
        WaitFor([&] { return Exists(shown + ".done"); });
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        WaitFor([&] { return !IsWindow(dialog); });
      }
    }
    Touch(marker + ".end");
    SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    PostMessageA(sheet, WM_NULL, 0, 0);
  });
  (diag ? builders->diagnosis : builders->settings)(owner, device.name.c_str(), caption.c_str());
  DestroyWindow(owner);
  walker.join();
  if (adapter != nullptr) adapter->Stop();
  pgpc::DeleteLogDevice(device.name, store);
  return 0;
}
