// Shows the settings sheet of one interface type on a record made by the
// PG/PC stand-in, page by page, for screenshots (scripts/show-sheet); with
// "diag", the PRO family's diagnosis sheet read from a simulated adapter and
// its bus. For each page it writes "<marker>.<n>" once the page is shown and
// goes on when "<marker>.<n>.done" appears; a bus type's settings sheet then
// shows its bus parameter dialog the same way; at the end it cancels the
// sheet. With "adapter", the adapter dialogs of the type's family instead,
// against simulated adapters on loopback addresses: PRO (2) properties,
// password, password change and search list; lite (1) properties, address
// change and search list. Each window shown also goes through the layout
// check: its faults are written to "<marker>.<n>.layout" before the marker,
// for the script to print (and to fail on with $ZUV_LAYOUT_CHECK set). Not a
// test.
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
#include "properties/pages/adapter_rules.h"
#include "properties/pages/adapter_search.h"
#include "properties/pages/lite_properties.h"
#include "properties/pages/module_state.h"
#include "properties/pages/pro_properties.h"
#include "properties/pages/sheet_builders.h"
#include "properties/records/data_exports.h"
#include "properties/records/page_services.h"
#include "properties/records/reg_vars.h"
#include "properties/records/set_init_data.h"
#include "properties/resources/resource_ids.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/pgpc/pgpc.h"
#include "tests/properties/simulated_adapters.h"
#include "tests/properties/simulated_pro_bus.h"
#include "tests/properties/win_layout_check.h"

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
    case wire::kTypeZV:
      return IDC_ZV_BUSPARAMS;
    case wire::kTypeZVPro:
      return IDC_ZVPRO_BUSPARAMS;
    case wire::kTypeZVUsb:
      return IDC_ZVUSB_BUSPARAMS;
    case wire::kTypePrB:
      return IDC_PRB_BUSPARAMS;
    default:
      return 0;
  }
}

// A PROFIBUS record of a bus type gets the profile "User defined", so that
// its dialog shows the fields open for editing.
void MakeUserDefined(const std::string& device) {
  std::vector<std::uint8_t> bytes(wire::kLargestSize);
  auto& r = *reinterpret_cast<wire::SetInitData*>(bytes.data());
  r.head.size = wire::kLargestSize;
  if (OrvixPlexonReadData(device.c_str(), &r) != 0 || r.head.cpType != wire::kCpL2) return;
  r.bus.Busparam = bus::kProfileUserDefined;
  records::SetDefaultBusParameters(r);
  r.bus.UseDevPara = 0;
  r.bus.noSoftEntry = 1;
  OrvixPlexonWriteData(device.c_str(), &r);
}

// The layout check of the window shown as picture `shown`: its faults, if
// any, in "<shown>.layout".
void WriteLayoutFaults(HWND window, const std::string& shown) {
  const std::string report = props_test::WinLayoutReport(window);
  if (report.empty()) return;
  if (FILE* f = std::fopen((shown + ".layout").c_str(), "w")) {
    std::fputs(report.c_str(), f);
    std::fclose(f);
  }
}

// Short searches: the screenshot's list stays empty on loopback anyway.
constexpr int kShortSearchMs = 500;
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr UINT kRoundTripMs = 1000;
constexpr WORD kBitsPerPixel = 24;

// Whether a window and all its children have painted what they show.
bool Painted(HWND window) {
  if (GetUpdateRect(window, nullptr, FALSE) != FALSE) return false;
  bool painted = true;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM all) {
        if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE) != FALSE) {
          *reinterpret_cast<bool*>(all) = false;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&painted));
  return painted;
}

// Waits (bounded) until the window's thread has painted it and gone back to
// waiting for messages, which is when wine shows what was painted; then a
// moment more for the display.
void WaitPainted(HWND window) {
  WaitFor([&] {
    DWORD_PTR ignored = 0;
    // A round trip: the window's thread has handled what was sent before.
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kRoundTripMs, &ignored) != 0 &&
           Painted(window);
  });
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kRoundTripMs, &ignored);
  std::this_thread::sleep_for(kSettle);
}

// The window's picture (frame and children), as a 24-bit BMP file.
bool SavePicture(HWND window, const std::string& path) {
  RECT r{};
  if (GetWindowRect(window, &r) == FALSE) return false;
  const LONG width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as the file keeps it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = kBitsPerPixel;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr && bits != nullptr) {
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    // The window's own pixels, as wine keeps them for it.
    const HDC source = GetWindowDC(window);
    const bool copied = source != nullptr && BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
    if (source != nullptr) ReleaseDC(window, source);
    if (copied) {
      GdiFlush();
      const DWORD stride = ((static_cast<DWORD>(width) * kBitsPerPixel + 31) / 32) * 4;
      const DWORD imageSize = stride * static_cast<DWORD>(height);
      BITMAPFILEHEADER head{};
      head.bfType = 0x4D42;  // "BM"
      head.bfOffBits = sizeof head + sizeof info.bmiHeader;
      head.bfSize = head.bfOffBits + imageSize;
      info.bmiHeader.biSizeImage = imageSize;
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        saved = std::fwrite(&head, sizeof head, 1, f) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1 &&
                std::fwrite(bits, imageSize, 1, f) == 1;
        saved = std::fclose(f) == 0 && saved;
      }
    }
    SelectObject(memory, previous);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

// Shows one window after the other: `windows` names each caption and what
// to do once it was shot; `run` opens them on this thread.
struct Shot {
  const char* caption;
  std::function<void(HWND)> after;
};

int ShowAdapterDialogs(std::uint32_t type, const std::string& marker) {
  const HWND owner = CreateWindowExA(0, "STATIC", "ZuvShowAdapterOwner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
  props::SetSearchTimeoutsForTest(kShortSearchMs, kShortSearchMs);
  const auto press = [](HWND window, int id) {
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  };
  std::vector<Shot> shots;
  std::function<void()> run;
  std::unique_ptr<sim::ProAdapterSim> pro;
  std::unique_ptr<sim::ClassicAdapterSim> lite;
  if (type == wire::kTypeZVPro) {
    sim::ProSimAdapter a;
    a.serial = "ZVP000321";
    a.name = "Line 4";
    pro = props_test::StartProOnLoopback(a, 0);
    if (pro == nullptr) return 1;
    const std::string address = props_test::DottedText(props_test::ProAddress(*pro));
    const std::string port = std::to_string(pro->TcpPort(0));
    // A static address the save accepts, so that the password is asked.
    const auto typeStatic = [](HWND d) {
      SetDlgItemTextA(d, IDC_ZVPRO_IP_ADDRESS, "192.168.0.40");
      SetDlgItemTextA(d, IDC_ZVPRO_SUBNET_MASK, "255.255.255.0");
    };
    shots = {{"Zuvalon PRO Family properties", [&, typeStatic](HWND d) { typeStatic(d); press(d, IDC_ZVPRO_SAVE); }},
             {"Password", [&](HWND d) { press(d, IDCANCEL); }},
             {"Zuvalon PRO Family properties", [&](HWND d) { press(d, IDC_ZVPRO_CHANGE_PASSWORD); }},
             {"Change password", [&](HWND d) { press(d, IDCANCEL); }},
             {"Zuvalon PRO Family properties", [&](HWND d) { press(d, IDCLOSE); }},
             {"Connected Zuvalon PRO Family in local network", [&](HWND d) { press(d, IDC_ZVPRO_SEARCH_CLOSE); }}};
    run = [owner, address, port] {
      props::ShowProProperties(owner, address.c_str(), port.c_str(), nullptr);
      char found[props::kFoundStationSize] = {};
      props::SearchProAdapter(owner, found);
    };
  } else {
    sim::ClassicSimAdapter a;
    a.serial = 4711;
    a.subnetMask = props_test::LoopbackAddress(255, 0, 0, 0);
    lite = props_test::StartLiteOnLoopback({a});
    if (lite == nullptr) return 1;
    const std::uint32_t address = lite->Adapter(0).ipAddress;
    shots = {{"Zuvalon lite properties", [&](HWND d) { press(d, IDCLOSE); }},
             {"Change IP address", [&](HWND d) { press(d, IDC_CHANGE_IP_CLOSE); }},
             {"Connected Zuvalon lite in local network", [&](HWND d) { press(d, IDC_ZV_SEARCH_CLOSE); }}};
    run = [owner, address] {
      props::ShowLiteProperties(owner, props_test::DottedText(address).c_str());
      std::uint32_t changed = address;
      props::ChangeLiteIpAddress(owner, changed);
      char found[props::kFoundStationSize] = {};
      props::SearchLiteAdapter(owner, found);
    };
  }
  std::thread walker([&] {
    for (std::size_t n = 0; n < shots.size(); ++n) {
      HWND window = nullptr;
      if (!WaitFor([&] {
            window = FindWindowA(nullptr, shots[n].caption);
            return window != nullptr && IsWindowVisible(window);
          }))
        break;
      // A dialog opened from another one is found before it has painted:
      // the picture waits until it has.
      // A dialog opened from another one is found before it has painted:
      // the picture waits until it has, and is taken from the window
      // itself, since wine's display may still show a nested dialog black.
      WaitPainted(window);
      const std::string shown = marker + "." + std::to_string(n);
      SavePicture(window, shown + ".bmp");
      WriteLayoutFaults(window, shown);
      Touch(shown);
      if (!WaitFor([&] { return Exists(shown + ".done"); })) break;
      shots[n].after(window);
      // On when this window has gone or the next one has come over it.
      const char* next = n + 1 < shots.size() ? shots[n + 1].caption : nullptr;
      WaitFor([&] {
        if (IsWindow(window) == FALSE || IsWindowVisible(window) == FALSE) return true;
        const HWND other = next != nullptr ? FindWindowA(nullptr, next) : nullptr;
        return other != nullptr && other != window && IsWindowVisible(other) != FALSE;
      });
    }
    Touch(marker + ".end");
  });
  run();
  walker.join();
  DestroyWindow(owner);
  if (pro != nullptr) pro->Stop();
  if (lite != nullptr) lite->Stop();
  return 0;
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
  const bool adapterDialogs = option == "adapter";
  const std::string cpType = diag || adapterDialogs ? std::string() : option;
  const props::SheetBuilders* builders = props::FindSheetBuilders(type);
  if (builders == nullptr || (diag && type != wire::kTypeZVPro)) return 2;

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
  if (adapterDialogs) {
    if (type != wire::kTypeZV && type != wire::kTypeZVPro) return 2;
    return ShowAdapterDialogs(type, marker);
  }

  // The lite adapter's records live in the registry only, as on 32-bit Windows.
  pgpc::Store store = pgpc::Store::Xml;
  if (type == wire::kTypeZV) {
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
  if (type == wire::kTypeZV || type == wire::kTypeZVPro) {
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
      WriteLayoutFaults(sheet, shown);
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
        WriteLayoutFaults(dialog, shown);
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
