// Feeds arbitrary bytes to the PRO adapters' layer 3 as its link delivers
// them (held bytes grow until a frame is taken, as TCP segments do), after a
// login, mixed with connects, sends and SRD requests from above and
// confirmations from below: CheckPacket, the answers and the FDL receive.
// Nothing may read or write outside its buffers, and the layer must never
// claim more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/device_table.h"
#include "comm/layers/zvpro.h"
#include "fuzz/layer_ops.h"
#include "params/layer_para_record.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 5;
constexpr std::size_t kHeldMax = 33280;  // the link's receive buffer

// The link below: takes every frame, touches every byte of it.
class Link : public Layer {
 public:
  Link() : Layer(kDev) { m_IndexCount = 1; }
  trl::Result CallBack(std::int32_t, std::int32_t, void*, std::int32_t) override { return 0; }
  trl::Result Connect(std::int32_t) override { return 1; }
  trl::Result Disconnect(std::int32_t) override { return 0; }
  trl::Result Send(std::int32_t, const void* data, std::int32_t n, std::int32_t) override {
    const auto* pieces = static_cast<const SendPiece*>(data);
    for (std::int32_t i = 0; pieces != nullptr && i < n; ++i) {
      const auto* p = static_cast<const std::uint8_t*>(pieces[i].data);
      for (std::int32_t k = 0; k < pieces[i].length; ++k) sink += p[k];
    }
    return 0;
  }
  trl::Result SetParas(const void*, std::int32_t) override { return 0; }
  unsigned sink = 0;
};

// The layer above: every byte of what comes up read; requests answered with
// the routing flag of the input.
class Upper : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t event, void* data, std::int32_t length) override {
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < length; ++k) sink += p[k];
    if (event == eFuncReq && p != nullptr && length > 0) p[0] = routing;
    return 0;
  }
  unsigned sink = 0;
  std::uint8_t routing = 0;
};

}  // namespace

// Input: one byte of set-up (bits 0-2 the bus profile, bit 3 advanced PPI,
// bit 4 the routing answer), then records of one length byte and that many
// bytes. A record's first byte chooses: 0xF0 a confirmation without bytes;
// 0xF1 a connect of index (byte 1) to station (byte 2) that the lifelist
// knows; 0xF2 a send of the
// rest for index (byte 1) with flags (byte 2); 0xF3 an SRD request of the
// rest; anything else: the record's bytes arrive from the link.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Upper upper;
  upper.routing = (data[0] & 0x10) != 0 ? 1 : 0;
  auto zv = std::make_unique<ZVPro>(kDev);
  auto* link = new Link;
  zv->pDown = link;
  link->pUp = zv.get();
  zv->pUp = &upper;

  params::LayerParaList list;
  ZVProParaEntry e{};
  e.hsa = 31;
  e.bitRate = 187500;
  e.profile = data[0] & 7;
  e.flags = (data[0] & 8) != 0 ? 3 : 1;
  std::memcpy(list.AddRecord(params::kParaIdZvPro, sizeof e, 1).data(), &e, sizeof e);
  zv->SetParas(list.data(), list.length());
  zv->InitAdapter();
  zv->CallBack(0, eConnectOK, nullptr, 0);
  zv->CallBack(0, eWriteOK, nullptr, 0);
  std::uint8_t login[] = {0x00, 0x04, 0x01, 0x03, 0x20, 'V'};
  zv->CallBack(0, eReadOK, login, sizeof login);

  std::vector<std::uint8_t> held;
  std::uint8_t record[256];
  fuzz::LayerOps ops;
  ops.before = [&](const fuzz::Record& r) { std::memcpy(record, r.bytes, r.size); };
  ops.below = [&](const fuzz::Record& r) {
    if (held.size() + r.size > kHeldMax) held.clear();
    held.insert(held.end(), record, record + r.size);
    const trl::Result used =
        zv->CallBack(0, eReadOK, held.data(), static_cast<std::int32_t>(held.size()));
    if (used > held.size()) std::abort();
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(used));
  };
  ops.ops[0x0] = [&](const fuzz::Record&) { zv->CallBack(0, eWriteOK, nullptr, 0); };
  ops.ops[0x1] = [&](const fuzz::Record& r) {
    // Only to stations the lifelist knows: a connect that waits for
    // another lifelist pauses between requests.
    if (r.size >= 3 && zv->LifeListEntry(record[2]) != ZVPro::kStationUnknown) {
      zv->SetConnParas(record[1] & 0x0F, record[2], 0, 2, -1, -1, 0, 0);
      zv->Connect(record[1] & 0x0F);
    }
  };
  ops.ops[0x2] = [&](const fuzz::Record& r) {
    if (r.size >= 3) {
      zv->Send(record[1] & 0x0F, record + 3, static_cast<std::int32_t>(r.size - 3), record[2]);
    }
  };
  ops.ops[0x3] = [&](const fuzz::Record& r) {
    zv->ActivateSAP(1, 0x12, nullptr);
    zv->FuncSRD(1, record + 1, static_cast<std::int32_t>(r.size - 1));
  };
  ops.Run(data + 1, size - 1);
  return 0;
}
