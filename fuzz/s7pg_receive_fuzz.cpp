// Feeds arbitrary packets to the S7PG and S7PGPlus receive paths, one FDL
// telegram per eReadOK as layer 3 delivers them, in each of the four
// connection modes, mixed with confirmations from below, sends from above
// and ticks. Nothing may read or write outside its buffers, and the layer
// must never claim more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/device_table.h"
#include "comm/layers/s7pg.h"
#include "comm/layers/tsap_blocks.h"
#include "fuzz/layer_ops.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 4;
constexpr std::int32_t kIndex = 1;

// The layer below: takes everything, touches every byte it is given.
class Lower : public Layer {
 public:
  Lower() : Layer(kDev) { m_IndexCount = 16; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 1; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void* data, std::int32_t n, std::int32_t) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < n; ++k) sink += p[k];
    return 0;
  }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
  unsigned sink = 0;
};

// The layer above: no TSAPs, every byte of what comes up read.
class Upper : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t, void* data, std::int32_t length) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < length; ++k) sink += p[k];
    return 0;
  }
  unsigned sink = 0;
};

// A layer between its neighbours, for the whole run.
struct Stack {
  explicit Stack(bool plus) : s7(plus ? new S7PGPlus(kDev) : new S7PG(kDev)), lower(new Lower) {
    s7->pDown = lower;
    lower->pUp = s7.get();
    s7->pUp = &upper;
  }
  Upper upper;
  std::unique_ptr<S7PG> s7;
  Lower* lower;  // owned by s7
};

}  // namespace

// Input: one byte of set-up (bits 0-1 the mode, bit 2 S7PGPlus), then
// records of one length byte and that many bytes. A record's first byte
// chooses: below 0xF0 a packet from below (the whole record); 0xF0 a
// confirmation of the last send; 0xF1 a send from above of the record's
// length; 0xF2 a tick a second later; 0xF3 a disconnect.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  // One layer of each kind serves every input: a new one per input costs the
  // fresh pages of its sixteen index states (about 660 KB), which took
  // nearly all of the time. Each input starts from the state of a new layer
  // through the layer's own operations: a lost adapter (eClosedError for
  // the device) ends every connection and count, and the index is set and
  // connected anew.
  static Stack* const stacks[2] = {new Stack(false), new Stack(true)};
  S7PG* const s7 = stacks[(data[0] & 4) != 0 ? 1 : 0]->s7.get();
  s7->CallBack(-2, eClosedError, nullptr, 0);
  static std::uint8_t info[12];
  std::memset(info, 0, sizeof info);
  s7->SetConnParas(kIndex, 2, 0, 2, -1, -1, reinterpret_cast<std::intptr_t>(info), sizeof info);
  s7->Connect(kIndex);
  std::uint8_t mode = data[0] & 3;
  s7->CallBack(kIndex, eMsg, &mode, 1);
  s7->CallBack(kIndex, eConnectOK, nullptr, 0);

  std::uint8_t message[1024] = {};
  fuzz::LayerOps ops;
  ops.below = [&](const fuzz::Record& r) {
    std::uint8_t packet[256];
    std::memcpy(packet, r.bytes, r.size);
    const trl::Result used =
        s7->CallBack(kIndex, eReadOK, packet, static_cast<std::int32_t>(r.size));
    if (used > r.size) std::abort();
  };
  ops.ops[0x0] = [&](const fuzz::Record&) { s7->CallBack(kIndex, eWriteOK, nullptr, 0); };
  ops.ops[0x1] = [&](const fuzz::Record& r) {
    s7->Send(kIndex, message, static_cast<std::int32_t>(r.size * 4), 0);
  };
  ops.ops[0x2] = [&](const fuzz::Record&) { s7->Tick(false); };
  ops.ops[0x3] = [&](const fuzz::Record&) { s7->Disconnect(kIndex); };
  ops.Run(data + 1, size - 1);
  return 0;
}
