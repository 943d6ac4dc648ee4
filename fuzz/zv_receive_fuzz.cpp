// Feeds arbitrary bytes from the adapter's TCP connection to the ZV layer,
// as the TCP layer delivers them (what a pass leaves unconsumed comes again
// with the next bytes), during the adapter start-up or with the adapter up
// and a master and a slave connection open, mixed with sends, connects,
// disconnects, lifelist requests, ticks and link events. Nothing may read or
// write outside its buffers, and the layer must never claim more bytes than
// it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "base/device_table.h"
#include "comm/layers/zv.h"
#include "fuzz/layer_ops.h"
#include "params/layer_para_record.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 5;
constexpr std::size_t kHeld = 4096;  // what the TCP layer would keep at most

// The TCP layer: takes every frame and remembers the last one sent.
class Lower : public Layer {
 public:
  Lower() : Layer(kDev) { m_IndexCount = 16; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 1; }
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
  std::vector<std::uint8_t> last;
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

void Deliver(ZV& zv, std::vector<std::uint8_t>& held, const std::uint8_t* p, std::size_t n) {
  held.insert(held.end(), p, p + n);
  const trl::Result used = zv.CallBack(0, eReadOK, held.data(), static_cast<std::int32_t>(held.size()));
  if (used > held.size()) std::abort();
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(used));
  if (held.size() > kHeld) held.clear();
}

// An answer to the last frame sent, with its number.
void Answer(ZV& zv, Lower& lower, std::uint8_t answer, std::vector<std::uint8_t> data) {
  if (lower.last.size() < 8) return;
  std::vector<std::uint8_t> f = {lower.last[0], 0, static_cast<std::uint8_t>(data.size()),
                                 lower.last[3], answer, 0, answer, 0};
  f.insert(f.end(), data.begin(), data.end());
  std::vector<std::uint8_t> held;
  Deliver(zv, held, f.data(), f.size());
}

void StartUp(ZV& zv, Lower& lower) {
  zv.CallBack(0, eConnectOK, nullptr, 0);
  std::vector<std::uint8_t> ident(32, 0);
  std::memcpy(ident.data() + 16, "KV02", 4);
  Answer(zv, lower, 0x01, ident);
  Answer(zv, lower, 0x01, {0, '5', '0'});
  std::vector<std::uint8_t> version(32, ' ');
  std::memcpy(version.data() + 17, "01", 2);
  std::memcpy(version.data() + 20, "22", 2);
  Answer(zv, lower, 0x01, version);
  std::vector<std::uint8_t> bus(31, 0);
  bus[4] = 31;
  bus[8] = 3;
  Answer(zv, lower, 0x04, bus);
  // A master connection on 0 to station 5, a slave one on 1 to station 3.
  zv.SetConnParas(0, 5, 0, 2, 0, -1, 0, 0);
  zv.Connect(0);
  std::vector<std::uint8_t> ll(8, 0);
  ll.resize(8 + 128, 0x10);
  ll[8 + 5] = 0x30;
  ll[8 + 3] = 0x00;
  Answer(zv, lower, 0x96, ll);
  Answer(zv, lower, 0x97, {20, 0});
  zv.SetConnParas(1, 3, 0, 2, 0, -1, 0, 0);
  zv.Connect(1);
  Answer(zv, lower, 0x97, {0x32, 0});
}

}  // namespace

// Input: one byte of set-up (bit 0: the adapter is up with two connections,
// else its start-up is under way; bit 1: PPI; bit 2: the adapter's bus
// values), then records of one length byte and that many bytes. A record's
// first byte chooses: below 0xF0 bytes from the adapter (the whole record);
// 0xF0 a send from above of the record's length; 0xF1 a connect, 0xF2 a
// disconnect (index from the second byte); 0xF3 a tick; 0xF4 a lifelist
// request; 0xF5 the link comes up; 0xF6 it closes; 0xF7 a start-up time-out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Upper upper;
  auto zv = std::make_unique<ZV>(kDev);
  auto* lower = new Lower;
  zv->pDown = lower;
  lower->pUp = zv.get();
  zv->pUp = &upper;
  zv->SetWaits({0, 0, 0});

  params::LayerParaList list;
  const auto e = list.AddRecord(params::kParaIdZv, sizeof(ZVParaEntry), 1);
  bytes::StoreLE32(e.data(), (data[0] & 4) != 0 ? 1 : 0);
  bytes::StoreLE32(e.data() + 4, 31);
  bytes::StoreLE32(e.data() + 16, 187500);
  bytes::StoreLE32(e.data() + 20, (data[0] & 2) != 0 ? 5 : 0);
  zv->SetParas(list.data(), list.length());
  zv->InitAdapter();
  if ((data[0] & 1) != 0) StartUp(*zv, *lower);

  std::vector<std::uint8_t> held;
  std::uint8_t buffer[256];
  const auto index = [](const fuzz::Record& r) -> std::int32_t {
    return r.size > 1 ? r.bytes[1] % 17 : 0;  // 16 is out of range
  };
  fuzz::LayerOps ops;
  ops.below = [&](const fuzz::Record& r) { Deliver(*zv, held, r.bytes, r.size); };
  ops.ops[0x0] = [&](const fuzz::Record& r) {
    const std::size_t n = r.size;
    std::memcpy(buffer, r.bytes, n);
    zv->Send(index(r), n > 2 ? buffer + 2 : nullptr, static_cast<std::int32_t>(n > 2 ? n - 2 : 0),
             n > 2 ? buffer[2] & 1 : 0);
  };
  ops.ops[0x1] = [&](const fuzz::Record& r) {
    zv->SetConnParas(index(r), r.At(2), 0, 2, 0, -1, 0, 0);
    zv->Connect(index(r));
  };
  ops.ops[0x2] = [&](const fuzz::Record& r) { zv->Disconnect(index(r)); };
  ops.ops[0x3] = [&](const fuzz::Record&) { zv->Tick(false); };
  ops.ops[0x4] = [&](const fuzz::Record&) { zv->GetLifeList(0, buffer); };
  ops.ops[0x5] = [&](const fuzz::Record&) { zv->CallBack(0, eConnectOK, nullptr, 0); };
  ops.ops[0x6] = [&](const fuzz::Record&) { zv->CallBack(0, eClosedOK, nullptr, 0); };
  ops.ops[0x7] = [&](const fuzz::Record&) { zv->TOF(0, eTOF_InitAdapter); };
  ops.Run(data + 1, size - 1);
  return 0;
}
