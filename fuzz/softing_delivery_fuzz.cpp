// Feeds arbitrary driver messages to the Softing board's FDL layer, as its
// layer 2 delivers them (one message per read), during the board start-up or
// with the board up and a master and a slave connection open, mixed with
// sends, connects, disconnects, lifelist requests, ticks and board events.
// Nothing may read or write outside its buffers, and every count a message
// carries must be checked against its length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/layers/softingl3.h"
#include "fuzz/layer_ops.h"
#include "params/layer_para_record.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 6;

// The board layer: takes every request.
class Lower : public Layer {
 public:
  Lower() : Layer(kDev) { m_IndexCount = 1; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 0; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void*, std::int32_t, std::int32_t) override { return 0; }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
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

// One driver message, copied so that reading past it is caught.
void Deliver(SoftingL3& l3, const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> m(p, p + n);
  l3.CallBack(0, eReadOK, m.data(), static_cast<std::int32_t>(m.size()));
}

void Message(SoftingL3& l3, std::vector<std::uint8_t> m) { Deliver(l3, m.data(), m.size()); }

void StartUp(SoftingL3& l3) {
  l3.CallBack(0, eConnectOK, nullptr, 0);
  Message(l3, {0, 0, 8, 0x1B, 1, 0, 0, 0, 0, 0});
  Message(l3, {0, 0, 8, 0x16, 1, 0, 0, 0, 0, 0});
  // A master connection on 0 to station 5, a slave one on 1 to station 3.
  l3.SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
  l3.Connect(0);
  Message(l3, {0, 0, 8, 0x1A, 1, 0, 0, 0, 0, 2, 5, 3, 3, 0});
  Message(l3, {0, 0, 14, 0x07, 1, 20, 0, 0, 0, 0});
  l3.SetConnParas(1, 3, 0, 2, 0, -1, 0, 0);
  l3.Connect(1);
  Message(l3, {0, 0, 14, 0x07, 1, 0x32, 0, 0, 0, 0});
}

}  // namespace

// Input: one byte of set-up (bit 0: the board is up with two connections,
// else its start-up is under way; bit 1: PPI), then records of one length
// byte and that many bytes. A record's first byte chooses: below 0xF0 a
// driver message (the whole record); 0xF0 a send from above of the record's
// length; 0xF1 a connect, 0xF2 a disconnect (index from the second byte);
// 0xF3 a tick; 0xF4 a lifelist request; 0xF5 the board opens; 0xF6 the
// reading ends; 0xF7 a start-up time-out; 0xF8 the stop.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Upper upper;
  auto l3 = std::make_unique<SoftingL3>(kDev);
  auto* lower = new Lower;
  l3->pDown = lower;
  lower->pUp = l3.get();
  l3->pUp = &upper;

  params::LayerParaList list;
  const auto e = list.AddRecord(params::kParaIdSoftingL3, sizeof(SoftingL3ParaEntry), 1);
  bytes::StoreLE32(e.data(), 31);
  bytes::StoreLE32(e.data() + 8, 187500);
  bytes::StoreLE32(e.data() + 12, (data[0] & 2) != 0 ? 5 : 0);
  l3->SetParas(list.data(), list.length());
  l3->InitAdapter();
  if ((data[0] & 1) != 0) StartUp(*l3);

  std::uint8_t buffer[256];
  const auto index = [](const fuzz::Record& r) -> std::int32_t {
    return r.size > 1 ? r.bytes[1] % 17 - 1 : 0;  // -1 and 16 too
  };
  fuzz::LayerOps ops;
  ops.below = [&](const fuzz::Record& r) { Deliver(*l3, r.bytes, r.size); };
  ops.ops[0x0] = [&](const fuzz::Record& r) {
    const std::size_t n = r.size;
    std::memcpy(buffer, r.bytes, n);
    l3->Send(index(r), n > 2 ? buffer + 2 : buffer, static_cast<std::int32_t>(n > 2 ? n - 2 : 0),
             n > 2 && (buffer[2] & 1) != 0 ? SoftingL3::kPollFlag : 0);
  };
  ops.ops[0x1] = [&](const fuzz::Record& r) {
    l3->SetConnParas(index(r), r.At(2), 0, 2, 0, -1, 0, 0);
    l3->Connect(index(r));
  };
  ops.ops[0x2] = [&](const fuzz::Record& r) { l3->Disconnect(index(r)); };
  ops.ops[0x3] = [&](const fuzz::Record&) { l3->Tick(false); };
  ops.ops[0x4] = [&](const fuzz::Record&) { l3->GetLifeList(0, nullptr); };
  ops.ops[0x5] = [&](const fuzz::Record&) { l3->CallBack(0, eConnectOK, nullptr, 0); };
  ops.ops[0x6] = [&](const fuzz::Record&) { l3->CallBack(0, eClosedError, nullptr, 0); };
  ops.ops[0x7] = [&](const fuzz::Record&) { l3->TOF(0, eTOF_InitAdapter); };
  ops.ops[0x8] = [&](const fuzz::Record&) { l3->ExitAdapter(); };
  ops.Run(data + 1, size - 1);
  return 0;
}
