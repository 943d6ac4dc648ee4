// Feeds arbitrary bytes to the RFC1006 layer's receive path as TCPIP hands a
// TCP stream up (every eReadOK carries all bytes held, the consumed ones
// leave the front), in segments of a length the input chooses; on an index
// that sent its CR, one that is connected, or one that listens. Nothing may
// read or write outside its buffers, and the layer must never claim more
// bytes than it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/device_table.h"
#include "comm/layers/rfc1006.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 3;
constexpr std::int32_t kIndex = 0;
// TCPIP's receive buffer: a stream that fills it unread is closed there.
constexpr std::size_t kHeldLimit = 33280;

// The layer below: accepts everything, remembers a Disconnect.
class Lower : public Layer {
 public:
  Lower() : Layer(kDev) { m_IndexCount = 16; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 1; }
  trl::Result Disconnect(std::int32_t) override {
    closed = true;
    return 0;
  }
  trl::Result Send(std::int32_t, const void* data, std::int32_t count, std::int32_t) override {
    // Touch every byte of every piece, as TCPIP copies them.
    const auto* pieces = static_cast<const SendPiece*>(data);
    for (std::int32_t i = 0; i < count; ++i) {
      const auto* p = static_cast<const std::uint8_t*>(pieces[i].data);
      for (std::int32_t k = 0; k < pieces[i].length; ++k) sink += p[k];
    }
    return 0;
  }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
  bool closed = false;
  unsigned sink = 0;
};

// The layer above: TSAPs on request, every byte of what comes up read.
class Upper : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t event, void* data,
                       std::int32_t length) override {
    if (event == eTSAPReq && data != nullptr && length == sizeof(TsapPairBlock)) {
      TsapPairBlock b{};
      b.localTsapLength = b.remoteTsapLength = 2;
      b.localTsap[0] = 0x01;
      b.remoteTsap[0] = 0x01;
      b.remoteTsap[1] = 0x02;
      std::memcpy(data, &b, sizeof b);
      return 0;
    }
    if (event == eConnectReq) connectReq = true;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < length; ++k) sink += p[k];
    return event == eReadOK ? static_cast<trl::Result>(length) : 0;
  }
  bool connectReq = false;
  unsigned sink = 0;
};

const std::uint8_t kCc[] = {0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01, 0x00, 0x44, 0x00,
                            0xC0, 0x01, 0x0A, 0xC2, 0x02, 0x01, 0x02, 0xC1, 0x02, 0x01, 0x00};

}  // namespace

// Input: one byte of mode (bit 0 connected by a CC first, bit 1 a listening
// index), one byte of segment length (0: the whole rest at once), the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t segment = data[1] == 0 ? size : data[1];
  const std::uint8_t* stream = data + 2;
  const std::size_t streamSize = size - 2;

  Upper upper;
  auto* rfc = new RFC1006(kDev);
  auto* lower = new Lower;
  rfc->pDown = lower;
  lower->pUp = rfc;
  rfc->pUp = &upper;

  std::vector<std::uint8_t> held;
  auto feed = [&](const std::uint8_t* bytes, std::size_t n) {
    held.insert(held.end(), bytes, bytes + n);
    const trl::Result used =
        rfc->CallBack(kIndex, eReadOK, held.data(), static_cast<std::int32_t>(held.size()));
    if (used > held.size()) std::abort();
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(used));
  };

  if ((mode & 2) != 0) {
    char peer[] = "127.0.0.1";
    rfc->CallBack(kIndex, eConnectReq, peer, sizeof peer - 1);
  } else {
    rfc->CallBack(kIndex, eConnectOK, nullptr, 0);
    if ((mode & 1) != 0) feed(kCc, sizeof kCc);
  }
  for (std::size_t at = 0; at < streamSize && !lower->closed && held.size() < kHeldLimit;) {
    const std::size_t n = std::min(segment, streamSize - at);
    feed(stream + at, n);
    at += n;
    if (upper.connectReq) {
      upper.connectReq = false;
      rfc->DoFunc(kIndex, RFC1006::kFuncConnectAnswer, nullptr, 0);
    }
  }
  // Sending with whatever TPDU size the stream negotiated.
  std::vector<std::uint8_t> message(1 + (mode >> 2) * 97, 0x5A);
  rfc->Send(kIndex, message.data(), static_cast<std::int32_t>(message.size()), 0);
  delete rfc;
  return 0;
}
