// The client of the first-generation (classic) Ethernet adapters: search and
// address change by UDP broadcast, and on the adapter's TCP port the
// information block, the parameters (read, and saved as a patched parameter
// database image), firmware download and restart. Used through the
// ClassicAdapter_* functions by the configuration program and the properties
// DLL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapterclients/adapter_transport.h"
#include "adapterclients/classic_adapter_protocol.h"
#include "adapterclients/zv_para_image.h"
#include "platform/export.h"

namespace adapterclients {

// The caller's progress function of long transfers: (sent, total) after
// each acknowledged frame, (total, total) at the end, (0, -1) on failure.
using ClassicProgress = void(PLATFORM_STDCALL*)(std::int32_t sent, std::int32_t total);

// The bus timing index of the adapter's baud code, -1 for an unknown code.
// Each caller reads with its own table; without one the FDL table serves.
using BaudCodeToIndex = std::int32_t (*)(std::uint32_t code);

class ClassicAdapterClient : public AdapterTransport {
 public:
  static constexpr std::uint32_t kConnectTimeoutMs = 5000;
  static constexpr std::uint32_t kSetAddressTimeoutMs = 5000;
  static constexpr std::uint32_t kReplyTimeoutMs = 1000;
  static constexpr std::uint32_t kFirstFrameTimeoutMs = 10000;
  static constexpr std::uint32_t kLastFrameTimeoutMs = 15000;
  static constexpr std::uint32_t kRestartSettleMs = 2000;
  static constexpr std::uint32_t kRestartConnectedMs = 500;
  static constexpr std::size_t kFrameChunk = 240;
  static constexpr std::size_t kFirmwareHeadSize = 64;  // replaced by the download descriptor
  static constexpr std::size_t kFirmwareHeaderSize = 32;  // what callers show
  static constexpr std::size_t kFirmwareDescriptorSize = 65;
  static constexpr const char* kDefaultFirmwareName = "ZVMPI.E11";

  struct FirmwareFile {
    std::vector<std::uint8_t> data;
  };

  // A client whose sockets are all open, or none.
  static std::unique_ptr<ClassicAdapterClient> Create();

  ClassicAdapterClient();
  ~ClassicAdapterClient() override;

  // ---- search and address ----
  int Search(std::uint32_t timeoutMs);
  int GetResults(classic::ClassicAdapterRecord* records, int maximum) const;
  bool SetIpAddress(const classic::ClassicAdapterRecord& record);

  // ---- the TCP connection, kept open for further calls to the same address ----
  bool Connect(std::uint32_t address, std::uint16_t port);
  bool Disconnect();
  bool ReadInfo(std::uint32_t address, std::uint16_t port, classic::ZVAdapterInfo& info);

  // Stamps the message counter into the frame, counts it on and sends the
  // whole frame; answers the bytes sent (0 on failure).
  std::int32_t SendMessage(std::vector<std::uint8_t>& frame);
  // One whole reply frame of at most 288 bytes, or 0.
  std::uint32_t ReceiveMessage(std::uint8_t* buffer, std::uint32_t timeoutMs);
  bool RequestInformation(classic::ZVAdapterInfo& info);

  // ---- parameters, firmware, restart ----
  bool ReadParas(classic::ZVAdapterParas& record, std::uint16_t port, BaudCodeToIndex toIndex = nullptr);
  bool SaveParas(std::uint32_t address, std::uint16_t port, const classic::ZVAdapterParas& record,
                 ClassicProgress progress);
  bool DownloadFirmware(std::uint32_t address, std::uint16_t port, const char* fileName,
                        ClassicProgress progress);
  bool Restart(std::uint32_t address, std::uint16_t port);
  bool SendSubcommand17(std::uint8_t flag, std::uint32_t timeoutMs);

  // No name or an empty one means "ZVMPI.E11" in the folder of this program.
  static std::string FirmwarePath(const char* fileName);
  static bool ReadFileHeader(const char* fileName, std::uint8_t* header);
  static bool ReadFirmwareFile(const std::string& name, FirmwareFile& file);
  static void CloseFirmwareFile(FirmwareFile& file);
  // The 16-bit sum of the 31 words of descriptor bytes 3 to 64 and of the
  // file's words from offset 64 on, (size - 16448) / 2 of them.
  static std::uint16_t FirmwareChecksum(bytes::ConstBytes fileData, bytes::ConstBytes descriptor);

  const ZVParaImage& image() const { return image_; }

 private:
  // Sends a frame and waits for its reply with error 0.
  bool Exchange(std::vector<std::uint8_t> frame, std::uint32_t timeoutMs,
                std::uint8_t* reply = nullptr, std::uint32_t* replyLength = nullptr);
  bool SaveFrames(ClassicProgress progress);
  bool FirmwareFrames(FirmwareFile& file, ClassicProgress progress);

  std::vector<classic::ClassicAdapterRecord> results_;
  std::uint32_t hiniSequence_ = 0;
  std::uint8_t messageCounter_ = 0;
  // The adapter the client counts itself connected to; the channel itself
  // may have closed meanwhile (after a restart).
  bool adapterConnected_ = false;
  std::uint32_t adapterAddress_ = 0;
  ZVParaImage image_;
};

}  // namespace adapterclients
