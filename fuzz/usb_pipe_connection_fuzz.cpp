// What a client sends the USB server over its pipe, cut into reads at the
// points the first byte chooses, handled by one connection with the
// simulated USB adapter behind it: every request, connect and frames to the
// adapter, exclusive mode, split and joined messages, bad lengths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "usbaccess/kv_usb.h"
#include "platform/known_folders.h"
#include "standins/adapters/pro_adapter_sim.h"
#include "standins/usbadapter/usb_adapter_sim.h"
#include "usbserver/usb_pipe_connection.h"
#include "usbserver/usb_server.h"
#include "platform/narrow_text.h"

namespace {

// The adapter every run talks to; made once for the process.
struct Adapter {
  Adapter() {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("usbconn-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    platform::SetKnownFolderRoot(platform::NarrowPath(root));
    sim::ProSimAdapter a;
    a.tcpPort = 0;
    a.ipAddress = 0x0100007F;
    pro.AddAdapter(a);
    sim::UsbSimDevice d;
    d.service = "winusb";
    d.pairs = 2;
    usb.AddDevice(d);
    usbaccess::KV_USB::UseHost(&usb);
  }
  sim::ProAdapterSim pro;
  sim::UsbAdapterSim usb{pro};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Adapter* adapter = new Adapter;  // lives as long as the process
  (void)adapter;
  if (size < 1) return 0;
  usbsvr::ServerOptions o;
  o.bulkWriteSpacingMs = 0;  // the spacing would only slow the runs
  o.exclusiveWaitMs = 0;
  usbsvr::ZVUsbSvr server(o);
  usbsvr::UsbPipeConnection connection(server, nullptr);
  if (!connection.Begin()) std::abort();  // the adapter has a driver
  const std::size_t step = 1 + data[0];  // the size of each read
  for (std::size_t at = 1; at < size;) {
    const std::size_t room = connection.Room();
    if (room == 0 || room > usbsvr::UsbPipeConnection::kReceiveSize) std::abort();
    const std::size_t n = std::min({step, size - at, room});
    if (!connection.Take(data + at, n)) break;
    at += n;
  }
  connection.Finish();
  return 0;
}
