// Feeds arbitrary byte streams to the 3964R layer's receive path, mixed with
// sends from above, write confirmations from below and ticks on a clock the
// input moves. The state must stay one of the seven, nothing may be read or
// written outside a buffer, no block above 4096 bytes may go up, and every
// send must end in exactly one eWriteOK or eWriteError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/device_table.h"
#include "base/clock.h"
#include "comm/layers/seriell.h"
#include "comm/layers/v24_common.h"
#include "fuzz/layer_ops.h"
#include "params/layer_para_record.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 5;

class Clock : public base::TimeSource {
 public:
  std::uint64_t Frequency() override { return 1000; }
  std::uint64_t Counter() override { return ms; }
  std::uint32_t TickCount() override { return static_cast<std::uint32_t>(ms); }
  std::uint64_t ms = 1000;
};

// The port: takes every write, confirms none by itself.
class Port : public V24Common {
 public:
  Port() : V24Common(kDev) { m_IndexCount = 1; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 0; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void* data, std::int32_t n, std::int32_t) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < n; ++k) sink += p[k];
    return 0;
  }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
  trl::Result DisconnectIntern(std::int32_t) override { return 0; }
  std::int32_t SetBaudRate(std::int32_t) override { return 1; }
  std::int32_t Purge() override { return 1; }
  std::int32_t SetSyncMode(std::int32_t) override { return 0; }
  std::int32_t GetSyncMode() override { return 0; }
  std::int32_t ReadSync(void*, std::int32_t, std::int32_t) override { return -1; }
  std::int32_t SetBreak() override { return 0; }
  std::int32_t ClearBreak() override { return 0; }
  std::int32_t SendBreak(std::int32_t) override { return 0; }
  std::int32_t WaitForCarrier(std::int32_t) override { return 1; }
  std::int32_t HangUpModem(std::int32_t) override { return 1; }
  std::int32_t SetHandshake() override { return 1; }
  std::int32_t ClearError() override { return 1; }
  std::uint32_t GetError() override { return 0; }
  std::int32_t SetLineParams(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return 1;
  }
  std::int32_t SetHandshakeType(std::int32_t) override { return 1; }
  std::uint32_t GetModemStatus() override { return 0; }
  std::int32_t IsDsrOn() override { return 0; }
  std::int32_t IsDcdOn() override { return 0; }
  std::int32_t IsCtsOn() override { return 0; }
  std::int32_t IsCtsDsrOn() override { return 0; }
  std::int32_t SetDtr(std::int32_t on) override { return on; }
  std::int32_t SetRts(std::int32_t on) override { return on; }
  unsigned sink = 0;
};

class Upper : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t event, void* data, std::int32_t length) override {
    if (length > Seriell::kBlockSize) std::abort();
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < length; ++k) sink += p[k];
    if (event == eWriteOK || event == eWriteError) ++answered;
    return 0;
  }
  unsigned sink = 0;
  int answered = 0;
};

}  // namespace

// Input: one byte of set-up (bit 0 procedure 3964, bit 1 high priority,
// bit 2 the rate search from 38400), then records of one length byte and
// that many bytes. A record's first byte chooses: below 0xF0 received bytes
// (the whole record); 0xF0 a send of the rest; 0xF1 a write confirmation
// with the rest; 0xF2 a tick after the rest's first byte x 20 ms.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Clock clock;
  base::TimeSource* previous = base::SetTimeSource(&clock);
  {
    Upper up;
    Seriell layer(kDev);
    auto* port = new Port;
    layer.pDown = port;
    port->pUp = &layer;
    layer.pUp = &up;

    SeriellParaEntry e{};
    e.procedure = data[0] & 1;
    e.priority = (data[0] >> 1) & 1;
    e.startRate = 38400;
    e.lowestRate = (data[0] & 4) != 0 ? 9600 : 38400;
    e.autoRate = 1;
    e.currentRate = 38400;
    params::LayerParaList list;
    auto entry = list.AddRecord(params::kParaIdSeriell, Seriell::kEntrySize, 1);
    std::memcpy(entry.data(), &e, sizeof e);
    layer.SetParas(list.data(), list.length());
    layer.Connect(0);

    int sends = 0;
    fuzz::LayerOps ops;
    ops.form.clipLast = true;
    ops.opsElseBelow = false;
    ops.below = [&](const fuzz::Record& r) {
      layer.CallBack(0, eReadOK, const_cast<std::uint8_t*>(r.bytes),
                     static_cast<std::int32_t>(r.size));
    };
    ops.ops[0x0] = [&](const fuzz::Record& r) {
      const SendPiece piece{static_cast<std::int32_t>(r.size - 1), r.bytes + 1};
      layer.Send(0, &piece, 1, 0);
      ++sends;
    };
    ops.ops[0x1] = [&](const fuzz::Record& r) {
      layer.CallBack(0, eWriteOK, const_cast<std::uint8_t*>(r.bytes + 1),
                     static_cast<std::int32_t>(r.size - 1));
    };
    ops.ops[0x2] = [&](const fuzz::Record& r) {
      clock.ms += r.At(1) * 20u;
      layer.Tick(false);
    };
    ops.after = [&](const fuzz::Record&) {
      const std::int32_t state = layer.Read().state;
      if (state < ePS_Idle || state > ePS_DelayBeforeNAK) std::abort();
      if (up.answered > sends) std::abort();
    };
    ops.Run(data + 1, size - 1);
    // Silence from the partner: every block still asked for ends.
    for (int k = 0; k < 64 && layer.Read().sendReq; ++k) {
      clock.ms += 5000;
      layer.Tick(false);
    }
    if (up.answered != sends) std::abort();
  }
  base::SetTimeSource(previous);
  return 0;
}
