// usb_claim_holder <folder>: opens the simulated USB adapter of serial
// ZVU000042 (one endpoint pair) in its own process, writes "claimed" (or
// "refused") into the folder, and holds the claims until "release" appears
// there (or a while has passed); then closes and writes "done".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "usbaccess/kv_usb.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/usbadapter/usb_adapter_sim.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  constexpr auto kHold = std::chrono::seconds(30);
  constexpr auto kStep = std::chrono::milliseconds(20);
  sim::ProAdapterSim pro;
  sim::UsbAdapterSim usb(pro);
  sim::UsbSimDevice d;
  d.serial = "ZVU000042";
  usb.AddDevice(d);
  usbaccess::KV_USB::UseHost(&usb);
  int result = 1;
  {
    usbaccess::KV_USB k;
    const bool opened = k.Usb_Init(usbaccess::eDV_DriverX) == usbaccess::KV_USB_OK &&
                        k.Usb_OpenDriver() == usbaccess::KV_USB_OK;
    std::ofstream(folder / (opened ? "claimed" : "refused")) << "1";
    const auto until = std::chrono::steady_clock::now() + kHold;
    while (opened && !std::filesystem::exists(folder / "release") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(kStep);
    k.Usb_CloseDriver();
    k.Usb_Exit();
    result = opened ? 0 : 1;
  }
  usbaccess::KV_USB::UseHost(nullptr);
  std::ofstream(folder / "done") << "1";
  return result;
}
