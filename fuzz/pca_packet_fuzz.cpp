// Feeds arbitrary blocks to PCA's CheckPaket as the 3964R layer delivers
// them, with connections of every kind (active, passive, PPI) and sends and
// write confirmations mixed in. Nothing may be read or written outside a
// buffer, and nothing may go up longer than the block it came in or the frame
// under way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/device_table.h"
#include "comm/layers/pca.h"
#include "fuzz/layer_ops.h"
#include "params/layer_para_record.h"

using namespace comm;

namespace {

constexpr std::int32_t kDev = 6;
constexpr std::uint8_t kLongRecord = 0xFF;
constexpr std::size_t kLongest = 4096;

// The 3964R layer: takes every block, touches every byte.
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
  std::vector<std::uint8_t> last;
};

class Upper : public CallBackBase {
 public:
  trl::Result CallBack(std::int32_t, std::int32_t, void* data, std::int32_t length) override {
    if (length > limit) std::abort();
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t k = 0; p != nullptr && k < length; ++k) sink += p[k];
    return 0;
  }
  unsigned sink = 0;
  std::int32_t limit = 0;
};

}  // namespace

// Input: one byte of set-up (bit 0 the PPI profile, bit 1 the old telegram
// format), then records of one length byte and that many bytes; a length
// byte of 0xFF is followed by a 2-byte length (little-endian, at most 4096:
// the longest block the 3964R layer delivers). A record's first byte
// chooses: below 0xF0 a block from the adapter (the whole record); 0xF0 a
// send of the rest on index rest[0] & 15; 0xF1 the write confirmation of the
// last block sent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    base::StartUpDeviceTable();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  Upper up;
  PCA pca(kDev);
  auto* lower = new Lower;
  pca.pDown = lower;
  lower->pUp = &pca;
  pca.pUp = &up;

  PcaParaEntry e{};
  e.noAdapterCommands = 1;
  e.hsa = 126;
  e.profile = (data[0] & 1) != 0 ? 5 : 0;
  params::LayerParaList list;
  auto entry = list.AddRecord(params::kParaIdPca, sizeof e, 1);
  std::memcpy(entry.data(), &e, sizeof e);
  pca.SetParas(list.data(), list.length());
  up.limit = PCA::kStations + 8;
  pca.InitAdapter();
  if ((data[0] & 2) != 0) pca.DialUp();
  // Index i reaches station i: actives, passives and stations not in the ring.
  std::uint8_t lifelist[6 + 16] = {0x01, 0x07, 0x20, 0x00, 0x00, 126};
  for (int i = 0; i < 16; ++i) lifelist[6 + i] = i % 3 == 0 ? 0x30 : i % 3 == 1 ? 0x00 : 0x20;
  pca.CheckPaket(lifelist, sizeof lifelist);
  for (int i = 0; i < 16; ++i) {
    pca.SetConnParas(i, i, 0, 2, 0, 0, 0, 0);
    pca.Connect(i);
  }

  fuzz::LayerOps ops;
  ops.form = fuzz::RecordForm{kLongRecord, kLongest, true};
  ops.opsElseBelow = false;
  ops.before = [&](const fuzz::Record& r) {
    // What goes up is the block's data (never more than a frame holds), a
    // result block, or the frame under way.
    up.limit = std::max<std::int32_t>(
        std::min<std::int32_t>(static_cast<std::int32_t>(r.size), PCA::kFrameSize),
        PCA::kMaxData + 8);
  };
  ops.below = [&](const fuzz::Record& r) {
    // A copy of exactly the block, so that a read past it is caught.
    std::vector<std::uint8_t> block(r.bytes, r.bytes + r.size);
    if (pca.CheckPaket(block.data(), static_cast<std::int32_t>(r.size)) !=
        static_cast<std::int32_t>(r.size))
      std::abort();
  };
  ops.ops[0x0] = [&](const fuzz::Record& r) {
    if (r.size < 2) return;
    pca.Send(r.bytes[1] & 15, r.bytes + 2, static_cast<std::int32_t>(r.size - 2), r.bytes[1] >> 7);
  };
  ops.ops[0x1] = [&](const fuzz::Record&) {
    if (lower->last.empty()) return;
    std::vector<std::uint8_t> block = lower->last;
    pca.CallBack(0, eWriteOK, block.data(), static_cast<std::int32_t>(block.size()));
  };
  ops.Run(data + 1, size - 1);
  return 0;
}
