// The simulated USB adapter of the PRO family, standing where the host's USB
// access stands (SetupAPI's search, the device, the DriverX requests,
// WinUSB's calls). Each bulk OUT transfer goes into the bus side of a
// simulated PRO adapter as one frame, and each frame that bus side sends
// comes back as one bulk IN transfer. Faults on demand: failing descriptor,
// serial or settings reads, failing reads and writes, bulk writes that end
// only when the test says so, an adapter pulled out. An IN frame longer than
// the read waiting for it is refused, not cut, as the USB stack does. Used by
// tests, the benchmark and the USB server's test build, never by a
// deliverable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb_host.h"
#include "standins/adapters/pro_adapter_sim.h"

namespace sim {

struct UsbSimDevice {
  std::uint16_t vendor = 0x077E;
  std::uint16_t product = 0x008A;
  std::string service = "drvxusb";  // "winusb", or empty: the device has none
  std::string serial = "ZVU000001";
  int pairs = 1;                 // bulk IN/OUT endpoint pairs
  bool interruptEndpoint = true;  // a non-bulk endpoint before the pairs
  int proAdapter = 0;            // whose bus side the device carries
};

class UsbAdapterSim final : public platform::usb::Host {
 public:
  explicit UsbAdapterSim(ProAdapterSim& pro);
  ~UsbAdapterSim() override;
  UsbAdapterSim(const UsbAdapterSim&) = delete;
  UsbAdapterSim& operator=(const UsbAdapterSim&) = delete;

  // Answers the device's number.
  int AddDevice(const UsbSimDevice& device);

  // Faults, for every device from now on.
  void FailDescriptorReads(bool fail);
  void FailSerialReads(bool fail);
  void FailWrites(bool fail);
  // Bulk reads fail to start.
  void FailReads(bool fail);
  // While held, bulk writes are taken and stay under way, aborts included:
  // their bytes are read from the caller's buffer and their end reported
  // only by CompleteWrites (or when the hold ends), as a slow device does.
  void HoldWrites(bool hold);
  // Ends the held writes in the order taken; answers how many.
  int CompleteWrites();
  int HeldWrites();
  // One frame from the bus side of a device's pair, as the adapter sends it.
  void SendIn(int device, int pair, std::vector<std::uint8_t> frame);
  // The device is pulled out: its reads under way end with 0 bytes, and it
  // can be neither opened nor used until plugged in again.
  void Unplug(int device);
  void Plug(int device);

  // What tests read: the DriverX requests received by code, the device
  // handles open now, the bulk transfers each way.
  int Requests(std::uint32_t code);
  int OpenHandles();
  int BulkOut();
  int BulkIn();
  // Every bulk OUT transfer's bytes, in order; IN frames refused as longer
  // than their read.
  std::vector<std::vector<std::uint8_t>> OutFrames();
  int RefusedIn();

  // platform::usb::Host.
  std::int32_t LoadSetupApi() override { return 0; }
  void FreeSetupApi() override {}
  std::int32_t LoadWinUsb() override { return 0; }
  void FreeWinUsb() override {}
  platform::usb::DevInfoSet GetClassDevs(const platform::usb::Guid& interfaceClass) override;
  bool EnumDeviceInterfaces(platform::usb::DevInfoSet set, const platform::usb::Guid& cls,
                            std::uint32_t index, std::uint32_t* error) override;
  bool GetDeviceInterfaceDetail(platform::usb::DevInfoSet set, const platform::usb::Guid& cls,
                                std::uint32_t index, std::string* devicePath,
                                std::uint32_t* error) override;
  bool GetDeviceRegistryProperty(platform::usb::DevInfoSet set, const platform::usb::Guid& cls,
                                 std::uint32_t index, std::uint32_t property, std::string* text,
                                 std::uint32_t* error) override;
  void DestroyDeviceInfoList(platform::usb::DevInfoSet set) override;
  platform::usb::DeviceHandle OpenDevice(const std::string& devicePath) override;
  void CloseDevice(platform::usb::DeviceHandle device) override;
  platform::usb::Io IoControl(platform::usb::DeviceHandle device, std::uint32_t code,
                              const void* input, std::uint32_t inputLength, void* output,
                              std::uint32_t outputLength, std::uint32_t* returned,
                              platform::usb::Completion* completion) override;
  bool WinUsbInitialize(platform::usb::DeviceHandle device,
                        platform::usb::InterfaceHandle* handle) override;
  void WinUsbFree(platform::usb::InterfaceHandle handle) override;
  platform::usb::Io WinUsbReadPipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId,
                                   void* buffer, std::uint32_t length,
                                   platform::usb::Completion* completion) override;
  platform::usb::Io WinUsbWritePipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId,
                                    const void* buffer, std::uint32_t length,
                                    std::uint32_t* written,
                                    platform::usb::Completion* completion) override;
  bool WinUsbAbortPipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId) override;
  bool WinUsbResetPipe(platform::usb::InterfaceHandle handle, std::uint8_t pipeId) override;
  bool WinUsbQueryPipe(platform::usb::InterfaceHandle handle, std::uint8_t alternate,
                       std::uint8_t index, platform::usb::PipeInformation* info) override;
  bool WinUsbGetDescriptor(platform::usb::InterfaceHandle handle, std::uint8_t type,
                           std::uint8_t index, std::uint16_t language, std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t* got) override;
  bool WinUsbQueryInterfaceSettings(platform::usb::InterfaceHandle handle,
                                    std::uint8_t alternate, std::uint8_t* descriptor) override;

 private:
  struct Read {
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    platform::usb::Completion* completion = nullptr;
  };
  struct Pair {
    int link = -1;  // the bus side's link; -1 until the first frame
    std::deque<std::vector<std::uint8_t>> in;  // frames not yet read
    bool reading = false;
    Read read;
  };
  struct Device {
    UsbSimDevice config;
    bool plugged = true;
    int handles = 0;
    int interfaces = 0;
    std::vector<std::uint8_t> settings;
    std::vector<Pair> pairs;
  };
  struct Handle {
    int device = -1;
  };
  struct Ended {
    platform::usb::Completion* completion;
    std::uint32_t transferred;
  };
  struct HeldWrite {
    int device;
    int pair;
    const void* data;
    std::uint32_t length;
    platform::usb::Completion* completion;
  };

  // Endpoints: the optional interrupt endpoint first, then IN and OUT of
  // each pair. The pair of an endpoint index or pipe id; -1 for none.
  int PairOfIndex(const Device& d, std::uint32_t index, bool in) const;
  int PairOfPipe(const Device& d, std::uint8_t pipeId, bool in) const;
  int Endpoints(const Device& d) const;
  void EndpointAt(const Device& d, int n, std::uint8_t* address, std::uint8_t* attributes) const;
  std::vector<std::uint8_t> DeviceDescriptor(const Device& d) const;
  std::vector<std::uint8_t> ConfigurationDescriptor(const Device& d) const;
  std::vector<std::uint8_t> SerialDescriptor(const Device& d) const;
  std::string PathOf(int device) const;
  int DeviceOf(void* handle) const;

  // With the lock held.
  platform::usb::Io StartRead(Device& d, int pair, void* buffer, std::uint32_t length,
                              platform::usb::Completion* completion);
  void ServeRead(Pair& p);
  void AbortPair(Device& d, int pair);
  void Report(platform::usb::Completion* completion, std::uint32_t transferred);
  // Outside the lock: one bulk OUT transfer into the bus side.
  platform::usb::Io Write(int device, int pair, const void* data, std::uint32_t length,
                          std::uint32_t* written, platform::usb::Completion* completion);
  // Carries a taken write's bytes into the bus side and reports its end.
  void FinishWrite(int device, int pair, const void* data, std::uint32_t length,
                   std::uint32_t* written, platform::usb::Completion* completion);
  void Deliver(int device, int pair, int link, std::vector<std::uint8_t> frame);
  void Run();

  ProAdapterSim& pro_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Device> devices_;
  std::map<void*, std::unique_ptr<Handle>> handles_;
  std::map<void*, std::unique_ptr<std::vector<int>>> sets_;
  std::map<std::uint32_t, int> requests_;
  std::deque<Ended> ended_;
  bool failDescriptors_ = false;
  bool failSerial_ = false;
  bool failWrites_ = false;
  bool failReads_ = false;
  bool holdWrites_ = false;
  std::deque<HeldWrite> held_;
  std::vector<std::vector<std::uint8_t>> outFrames_;
  int refusedIn_ = 0;
  int bulkOut_ = 0;
  int bulkIn_ = 0;
  bool stop_ = false;
  std::thread reporter_;
};

}  // namespace sim
