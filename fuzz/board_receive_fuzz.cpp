// Feeds arbitrary board messages (CifL3, built as cif_receive_fuzz) or cifX
// packets (CifxL3, built as cifx_receive_fuzz with FUZZ_CIFX) to the board's
// layer 3, as its layer 2 delivers them, during the start-up or with the
// board up and a master and a slave connection open, mixed with sends,
// connects, disconnects, lifelist requests, ticks, board resets and link
// events. Nothing may read or write outside its buffers, and the layer must
// never claim more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/framework/mailbox.h"
#include "fuzz/layer_ops.h"
#include "params/layer_para_record.h"
#ifdef FUZZ_CIFX
#include "comm/layers/cifxl3.h"
using Board = comm::CifxL3;
#else
#include "comm/layers/cifl3.h"
using Board = comm::CifL3;
#endif

using namespace comm;

namespace {

constexpr std::int32_t kDev = 6;
using Bytes = std::vector<std::uint8_t>;

class Lower : public Layer {
 public:
  Lower() : Layer(kDev) { m_IndexCount = 1; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 0; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void* data, std::int32_t n, std::int32_t) override {
    const auto* pieces = static_cast<const SendPiece*>(data);
    last.clear();
    for (std::int32_t i = 0; pieces != nullptr && i < n; ++i) {
      const auto* p = static_cast<const std::uint8_t*>(pieces[i].data);
      last.insert(last.end(), p, p + pieces[i].length);
    }
    return 0;
  }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
  Bytes last;
};

class Upper : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t, void* data, std::int32_t length) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < length; ++k) sink += p[k];
    return 0;
  }
  unsigned sink = 0;
};

void Deliver(Board& layer, const std::uint8_t* p, std::size_t n) {
  Bytes copy(p, p + n);
  const trl::Result used =
      layer.CallBack(0, eReadOK, copy.data(), static_cast<std::int32_t>(copy.size()));
  if (used > copy.size()) std::abort();
}

// The answer to the last request, with the given data.
void Answer(Board& layer, Lower& lower, const Bytes& data, std::uint8_t error = 0) {
#ifdef FUZZ_CIFX
  if (lower.last.size() < 40) return;
  Bytes p(40, 0);
  bytes::StoreLE32(p.data() + 16, static_cast<std::uint32_t>(data.size()));
  std::memcpy(p.data() + 20, lower.last.data() + 20, 4);
  bytes::StoreLE32(p.data() + 24, error);
  bytes::StoreLE32(p.data() + 28, bytes::LoadLE32(lower.last.data() + 28) + 1);
#else
  if (lower.last.size() < 8) return;
  Bytes p = {lower.last[0], 0, static_cast<std::uint8_t>(data.size()), lower.last[3],
             lower.last[6], error, lower.last[6], 0};
#endif
  p.insert(p.end(), data.begin(), data.end());
  Deliver(layer, p.data(), p.size());
}

void StartUp(Board& layer, Lower& lower) {
  layer.CallBack(0, eConnectOK, nullptr, 0);
#ifdef FUZZ_CIFX
  Answer(layer, lower, {});
  Answer(layer, lower, {});
  Bytes ll(128, 0);
  ll[5] = 3;
  ll[3] = 1;
#else
  Answer(layer, lower, {}, 20);
  Answer(layer, lower, {});
  Bytes ll(8 + 128, 0x10);
  ll[8 + 5] = 0x30;
  ll[8 + 3] = 0x00;
#endif
  layer.SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
  layer.Connect(0);
  Answer(layer, lower, ll);
  Answer(layer, lower, {20, 0});
  layer.SetConnParas(1, 3, 0, 2, 0, -1, 0, 0);
  layer.Connect(1);
  Answer(layer, lower, {0x32, 0});
}

}  // namespace

// Input: one byte of set-up (bit 0: the board is up with two connections;
// bit 1: PPI), then records of one length byte and that many bytes. A
// record's first byte chooses: below 0xF0 bytes from layer 2 (the whole
// record); 0xF0 a send from above; 0xF1 a connect, 0xF2 a disconnect (index
// from the second byte); 0xF3 a tick; 0xF4 a lifelist request; 0xF5 the
// link comes up; 0xF6 it closes; 0xF7 a start-up time-out; 0xF8 the board
// reset's answer (mode from the second byte).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Upper upper;
  auto layer = std::make_unique<Board>(kDev);
  auto* lower = new Lower;
  layer->pDown = lower;
  lower->pUp = layer.get();
  layer->pUp = &upper;

  params::LayerParaList list;
#ifdef FUZZ_CIFX
  const auto e = list.AddRecord(params::kParaIdCifxL3, 44, 1);
  bytes::StoreLE32(e.data() + 4, 31);
  bytes::StoreLE32(e.data() + 16, 187500);
  bytes::StoreLE32(e.data() + 20, (data[0] & 2) != 0 ? 5 : 0);
#else
  const auto e = list.AddRecord(params::kParaIdCifL3, 48, 1);
  bytes::StoreLE32(e.data() + 4, 31);
  bytes::StoreLE32(e.data() + 20, 187500);
  bytes::StoreLE32(e.data() + 24, (data[0] & 2) != 0 ? 5 : 0);
#endif
  layer->SetParas(list.data(), list.length());
  layer->InitAdapter();
  if ((data[0] & 1) != 0) StartUp(*layer, *lower);

  std::uint8_t buffer[256];
  const auto index = [](const fuzz::Record& r) -> std::int32_t {
    return r.size > 1 ? r.bytes[1] % 17 : 0;  // 16 is out of range
  };
  fuzz::LayerOps ops;
  ops.below = [&](const fuzz::Record& r) { Deliver(*layer, r.bytes, r.size); };
  ops.ops[0x0] = [&](const fuzz::Record& r) {
    const std::size_t n = r.size;
    std::memcpy(buffer, r.bytes, n);
    layer->Send(index(r), n > 2 ? buffer + 2 : nullptr,
                static_cast<std::int32_t>(n > 2 ? n - 2 : 0), n > 2 ? buffer[2] & 1 : 0);
  };
  ops.ops[0x1] = [&](const fuzz::Record& r) {
    layer->SetConnParas(index(r), r.At(2), 0, 2, 0, -1, 0, 0);
    layer->Connect(index(r));
  };
  ops.ops[0x2] = [&](const fuzz::Record& r) { layer->Disconnect(index(r)); };
  ops.ops[0x3] = [&](const fuzz::Record&) { layer->Tick(false); };
  ops.ops[0x4] = [&](const fuzz::Record&) { layer->GetLifeList(0, buffer); };
  ops.ops[0x5] = [&](const fuzz::Record&) { layer->CallBack(0, eConnectOK, nullptr, 0); };
  ops.ops[0x6] = [&](const fuzz::Record&) { layer->CallBack(0, eClosedError, nullptr, 0); };
  ops.ops[0x7] = [&](const fuzz::Record&) { layer->TOF(0, eTOF_InitAdapter); };
  ops.ops[0x8] = [&](const fuzz::Record& r) {
    std::uint8_t m[16] = {};
    bytes::StoreLE32(m, TRL_FIRST_LAYER_MESSAGE);
    bytes::StoreLE32(m + 4, static_cast<std::uint32_t>(index(r) % 3));
    layer->CallBack(0, eMsg, m, sizeof m);
  };
  ops.Run(data + 1, size - 1);
  return 0;
}
