// The layer parameter list: a PROFIBUS board's full list byte for byte, and the rules by which a layer takes its record and passes
// the list down.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/layer_paras_sink.h"
#include "params/layer_para_record.h"

using params::EntryWriter;
using params::LayerParaList;

namespace {

std::vector<std::uint8_t> Le32(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return out;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& b, std::size_t off, std::size_t n) {
  return {b.begin() + static_cast<std::ptrdiff_t>(off), b.begin() + static_cast<std::ptrdiff_t>(off + n)};
}

// The board's list with these block values: BoardNr 2, Flags 0x11,
// UseFlashParas 0, HSA 31, PGAdr 0, MPIBaud 187500, Profil 4 (its own
// timing: ttr 1000, tslot 415, tmin 12, tmax 400, tset 1, tquiet 0, tgap 5,
// retries 2), BusFlags 3, ConnTyp 1, lTimeOut 30000, bCredits 2,
// wMaxPDUSize 240.
LayerParaList BoardList() {
  LayerParaList list;
  EntryWriter(list.AddRecord(params::kParaIdCifL2, 8, 1)).U32(2).U32(0x11);
  EntryWriter bus(list.AddRecord(params::kParaIdCifL3, 48, 1));
  bus.U32(0).U32(31).U32(0).U32(0).U32(0).U32(187500).U32(4);
  bus.U32(1000).U16(415).U16(12).U16(400).Zero(2).U8(1).U8(0).U8(5).U8(2);
  bus.U32(3);
  EXPECT_TRUE(bus.ok());
  EXPECT_EQ(bus.offset(), 48u);
  auto conn = list.AddRecord(params::kParaIdS7PG, 4, 16);
  for (std::uint32_t i = 0; i < 16; ++i) EntryWriter(LayerParaList::Entry(conn, 4, i)).U32(1);
  auto jobs = list.AddRecord(params::kParaIdZ7Orozad, 24, 16);
  for (std::uint32_t i = 0; i < 16; ++i)
    EntryWriter(LayerParaList::Entry(jobs, 24, i)).U32(0).U32(0).U32(30000).U32(2).U32(240).U32(0);
  return list;
}

}  // namespace

TEST(LayerParaList, BoardListHasItsRecordsAtTheirOffsetsByteForByte) {
  const LayerParaList list = BoardList();
  const std::vector<std::uint8_t>& b = list.bytes();
  ASSERT_EQ(list.length(), 584);

  // Record heads at their offsets: size, id, entry size, count, flags.
  EXPECT_EQ(Slice(b, 0, 20), Le32({28, 0x20004, 8, 1, 0}));
  EXPECT_EQ(Slice(b, 20, 8), Le32({2, 0x11}));
  EXPECT_EQ(Slice(b, 28, 20), Le32({68, 0x30006, 48, 1, 0}));
  const std::vector<std::uint8_t> busEntry = {
      0, 0, 0, 0,  31, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,   // UseFlashParas HSA PGAdr 0 0
      0x6C, 0xDC, 0x02, 0,  4, 0, 0, 0,                                  // MPIBaud 187500, Profil 4
      0xE8, 0x03, 0, 0,  0x9F, 0x01,  12, 0,  0x90, 0x01,  0, 0,         // TTR Tslot MinTsdr MaxTsdr 0
      1, 0, 5, 2,                                                        // Tset Tqui gap retries
      3, 0, 0, 0};                                                       // BusFlags
  EXPECT_EQ(Slice(b, 48, 48), busEntry);
  EXPECT_EQ(Slice(b, 96, 20), Le32({84, 0x40002, 4, 16, 0}));
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(Slice(b, 116 + 4 * i, 4), Le32({1})) << i;
  EXPECT_EQ(Slice(b, 180, 20), Le32({404, 0x50001, 24, 16, 0}));
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(Slice(b, 200 + 24 * i, 24), Le32({0, 0, 30000, 2, 240, 0})) << i;
}

TEST(LayerParaList, TcpipEntryLayout) {
  params::TcpipParaEntry e{};
  std::strcpy(e.host, "192.168.0.10");
  e.port = 1099;
  e.flags = params::kTcpipFlagOwnAddress;
  e.ownAddress = 0x0100A8C0;  // 192.168.0.1 in network order
  e.ownPort = 0;
  LayerParaList list;
  EntryWriter w(list.AddRecord(params::kParaIdTcpip, sizeof e, 1));
  w.Text("192.168.0.10", 64, 64).U32(1099).U32(params::kTcpipFlagOwnAddress).U32(0x0100A8C0).U32(0);
  ASSERT_TRUE(w.ok());
  ASSERT_EQ(list.length(), 100);
  EXPECT_EQ(std::memcmp(list.data() + 20, &e, sizeof e), 0);
}

TEST(EntryWriter, NeverWritesPastItsEntry) {
  std::vector<std::uint8_t> buf(12, 0xEE);
  EntryWriter w(std::span<std::uint8_t>(buf.data(), 8));
  w.U32(1).U16(2).U32(3);  // the last field does not fit
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(buf[8], 0xEE);
  // A text longer than its field keeps its last byte zero.
  std::vector<std::uint8_t> text(8, 0xEE);
  EntryWriter(text).Text("abcdefghijk", 64, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data())), "abcdefg");
}

namespace {

// Walks the list as a layer with 16 indexes would; idle: which are free.
struct Taken {
  trl::Result result = 0;
  std::vector<std::uint32_t> indexes;
  std::vector<std::uint32_t> firstWords;
};

Taken Take(const std::vector<std::uint8_t>& list, std::uint32_t id, std::vector<bool> idle = {},
           std::uint32_t minEntry = 4) {
  Taken t;
  t.result = params::TakeLayerParas(
      list.data(), static_cast<std::int32_t>(list.size()), id, 16, minEntry,
      [&](std::uint32_t i) { return idle.empty() || idle[i]; },
      [&](std::uint32_t i, std::span<const std::uint8_t> entry) {
        t.indexes.push_back(i);
        std::uint32_t w = 0;
        std::memcpy(&w, entry.data(), 4);
        t.firstWords.push_back(w);
      });
  return t;
}

void SetWord(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) { std::memcpy(&b[off], &v, 4); }

}  // namespace

TEST(TakeLayerParas, TakesOwnRecordForIdleIndexesOnly) {
  const std::vector<std::uint8_t> list = BoardList().bytes();
  std::vector<bool> idle(16, true);
  idle[3] = false;  // connected
  idle[7] = false;  // connecting
  const Taken t = Take(list, params::kParaIdS7PG, idle);
  EXPECT_EQ(t.result, 84u);
  EXPECT_EQ(t.indexes.size(), 14u);
  EXPECT_EQ(std::count(t.indexes.begin(), t.indexes.end(), 3u), 0);
  EXPECT_EQ(std::count(t.indexes.begin(), t.indexes.end(), 7u), 0);

  const Taken one = Take(list, params::kParaIdCifL3);
  EXPECT_EQ(one.result, 68u);
  EXPECT_EQ(one.indexes, std::vector<std::uint32_t>{0});
}

TEST(TakeLayerParas, RecordsThatAreNotToBeTaken) {
  const std::vector<std::uint8_t> good = BoardList().bytes();

  // Negative flags: found (its size counts) but nothing taken.
  std::vector<std::uint8_t> negative = good;
  SetWord(negative, 96 + 16, 0xFFFFFFFF);
  Taken t = Take(negative, params::kParaIdS7PG);
  EXPECT_EQ(t.result, 84u);
  EXPECT_TRUE(t.indexes.empty());

  // No such id.
  EXPECT_EQ(Take(good, params::kParaIdTcpip).result, 0u);

  // A first record of size 0 ends every walk.
  std::vector<std::uint8_t> zero = good;
  SetWord(zero, 0, 0);
  EXPECT_EQ(Take(zero, params::kParaIdZ7Orozad).result, 0u);

  // The own record with a size of 20 or less is found: nothing taken, its
  // size the result. For every other layer it ends the walk.
  for (const std::uint32_t size : {20u, 19u, 4u, 0u}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> small = good;
    SetWord(small, 96, size);
    t = Take(small, params::kParaIdS7PG);
    EXPECT_EQ(t.result, size);
    EXPECT_TRUE(t.indexes.empty());
    EXPECT_EQ(Take(small, params::kParaIdZ7Orozad).result, 0u);
    EXPECT_EQ(Take(small, params::kParaIdCifL3).result, 68u) << "records before it stand";
  }

  // A size running past the list's end ends the walk instead of reading on.
  std::vector<std::uint8_t> runaway = good;
  SetWord(runaway, 28, 100000);
  EXPECT_EQ(Take(runaway, params::kParaIdS7PG).result, 0u);

  // A cut list: the last record is not whole.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 10);
  EXPECT_EQ(Take(cut, params::kParaIdZ7Orozad).result, 0u);

  // A count larger than the record holds: only whole entries inside it.
  std::vector<std::uint8_t> overcount = good;
  SetWord(overcount, 96 + 12, 1000);
  t = Take(overcount, params::kParaIdS7PG);
  EXPECT_EQ(t.indexes.size(), 16u);

  // Entries smaller than the layer's own entry are not taken.
  t = Take(good, params::kParaIdS7PG, {}, 8);
  EXPECT_EQ(t.result, 84u);
  EXPECT_TRUE(t.indexes.empty());

  // Not a list at all.
  EXPECT_EQ(params::TakeLayerParas(nullptr, 10, params::kParaIdS7PG, 16, 4, {}, [](auto, auto) {}), 0u);
}

namespace {
struct Below : LayerParasSink {
  trl::Result result = 0;
  int calls = 0;
  trl::Result SetParas(const void*, std::int32_t) override {
    ++calls;
    return result;
  }
};
}  // namespace

TEST(PassLayerParasDown, SumsSizesAndPassesFailuresUpUnchanged) {
  const std::vector<std::uint8_t> list = BoardList().bytes();
  Below below;
  below.result = 68;
  EXPECT_EQ(params::PassLayerParasDown(84, &below, list.data(), 584), 152u);
  EXPECT_EQ(params::PassLayerParasDown(84, nullptr, list.data(), 584), 84u);
  below.result = trl::TRL_ERR_L3_BUSPARAS;
  EXPECT_EQ(params::PassLayerParasDown(84, &below, list.data(), 584), trl::TRL_ERR_L3_BUSPARAS);
  EXPECT_EQ(below.calls, 2);
}
