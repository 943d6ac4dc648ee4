// Every row of the parameter type table, in both builds of the store: its
// fields, its defaults (byte images written out field by field), the lengths
// its rule lets set and get through, and its block's way through the device
// file. Each row has one entry in kRowCases below; what is special to a type
// beyond that stays in its block's own test.
#include "params/para_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "params/adapter_blocks.h"
#include "params/board_blocks.h"
#include "params/device_file.h"
#include "params/ethernet_blocks.h"
#include "params/param_store.h"
#include "params/plc_connection_blocks.h"
#include "params/serial_blocks.h"
#include "params/store_build.h"
#include "params/store_startup.h"
#include "params/teleservice_blocks.h"
#include "tests/params/golden_bytes.h"
#include "tests/support/store_fixture.h"

using namespace params;

namespace {

using Image = std::vector<std::uint8_t>;

constexpr trl::Result kOk = trl::TRL40_SUCCESS;
constexpr trl::Result kBad = trl::TRL_ERR_BAD_PARAM;
constexpr std::uint8_t kFill = 0xCC;   // a buffer's bytes that no get may touch
constexpr std::uint8_t kDirty = 0xEE;  // a block's bytes before its defaults

// ------------------------------------------------------------ default images

// An adapter block (S7_ZV, S7_ZV50, S7_ZVPRO, S7_ZVUSB): everything else zero.
Image AdapterDefaults(std::int32_t singleMaster, const char* text) {
  Image v(1328, 0);
  golden::Put32(v, 0, 30000);   // lTimeOut
  golden::Put32(v, 12, 1);      // ConnTyp
  golden::Put32(v, 24, 1);      // UseFlashParas / AutoDetect
  golden::Put32(v, 28, 31);     // HSA
  golden::Put32(v, 36, static_cast<std::uint32_t>(singleMaster));
  golden::Put32(v, 40, 187500); // MPIBaud
  golden::Put32(v, 64, 3);      // BusFlags
  golden::PutText(v, 72, text);
  golden::ResetTables(v, 176);
  return v;
}

// A board or serial-adapter block (S7_SOFTING, S7_CIF, S7_CIFX, S7_MPI_SER).
Image BoardDefaults(std::uint32_t offset24, std::uint32_t busFlags) {
  Image v(1272, 0);
  golden::Put32(v, 0, 30000);   // lTimeOut
  golden::Put32(v, 12, 1);      // ConnTyp
  golden::Put32(v, 24, offset24);
  golden::Put32(v, 28, 31);     // HSA
  golden::Put32(v, 40, 187500); // MPIBaud
  golden::Put32(v, 64, busFlags);
  golden::ResetTables(v, 120);
  return v;
}

Image MpiSerDefaults() {
  Image v = BoardDefaults(0, 0);
  golden::Put32(v, 76, 115200);  // MaxBaud
  golden::Put32(v, 80, 19200);   // MinBaud
  return v;
}

Image S7TcpipDefaults() {
  Image v(3200, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    golden::Put32(v, 128 * i, 30000);
    golden::Put16(v, 128 * i + 100, 102);
  }
  golden::ResetTables(v, 2048);
  return v;
}

Image S7TcpipTiaDefaults() {
  Image v(2048, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    golden::Put32(v, 128 * i, 30000);
    v[128 * i + 8] = 40;
    golden::Put16(v, 128 * i + 100, 102);
  }
  return v;
}

Image Rfc1006Defaults() {
  Image v(2816, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    golden::Put32(v, 176 * i, 30000);
    golden::Put32(v, 176 * i + 4, static_cast<std::uint32_t>(i));
    golden::Put16(v, 176 * i + 140, 102);
  }
  return v;
}

Image S7ConnIeDefaults() {
  Image v(2564, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    golden::Put32(v, 4 + 128 * i, 30000);
    golden::PutText(v, 4 + 128 * i + 32, "127.0.0.1");
    golden::Put16(v, 4 + 128 * i + 100, 102);
  }
  return v;
}

Image S7PccpDefaults() {
  Image v(5360, 0);
  golden::PutText(v, 0, "ORVIX-Tarlin");
  golden::Put32(v, 64, 20000);  // lTimeOut
  golden::Put32(v, 4176, 1);    // bConnType
  golden::ResetTables(v, 4208);
  return v;
}

// Slots 0 to 7 only; lPlcNr the slot's index.
Image S5TcpipDefaults() {
  Image v(3456, 0);
  for (std::size_t i = 0; i < 8; ++i) {
    golden::Put32(v, 216 * i, 30000);
    golden::Put32(v, 216 * i + 4, static_cast<std::uint32_t>(i));
  }
  return v;
}

Image S7RedConnDefaults() {
  Image v(1312, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    for (std::size_t path : {0, 32}) {
      golden::Put32(v, 80 * i + path + 16, 15);  // KeepAliveTime
      golden::Put32(v, 80 * i + path + 20, 5);   // RetryTime
    }
  }
  return v;
}

Image S7PpiDefaults() {
  Image v(76, 0);
  golden::Put32(v, 0, 30000);   // lTimeOut
  golden::Put32(v, 24, 15);     // HSA
  golden::Put32(v, 44, 19200);  // MPIBaud
  return v;
}

Image S5As511Defaults() {
  Image v(64, 0);
  golden::Put32(v, 0, 2000);
  return v;
}

Image RkDefaults() {
  Image v(128, 0);
  golden::Put32(v, 0, 10000);  // lTimeOut
  golden::Put32(v, 4, 15);     // CPUNr
  golden::Put32(v, 8, 255);    // KMByte
  golden::Put32(v, 12, 15);    // KMBit
  golden::Put32(v, 84, 9600);  // Baud
  golden::Put32(v, 88, 1);     // HighPrio
  golden::Put32(v, 92, 1);     // UseBCC
  return v;
}

// The teleservice head: three option words 1, lTimeOut 30000, ConnTyp 1;
// the dialling words 2, 10, 120 at dialing.
Image TeleserviceDefaults(std::size_t size, std::size_t dialing, std::size_t tables) {
  Image v(size, 0);
  for (std::size_t word = 0; word < 3; ++word) golden::Put32(v, 4 * word, 1);
  golden::Put32(v, 16, 30000);
  golden::Put32(v, 28, 1);
  golden::Put32(v, dialing, 2);        // DialRetries
  golden::Put32(v, dialing + 4, 10);   // RetryDelay
  golden::Put32(v, dialing + 8, 120);  // MinDialUpTimeOut
  golden::ResetTables(v, tables);
  return v;
}

Image S7TsAtDefaults() {
  Image v = TeleserviceDefaults(2068, 344, 916);
  golden::Put32(v, 64, 115200);  // MaxBaud
  golden::Put32(v, 68, 8);       // DataBits
  golden::Put32(v, 72, 'N');     // Parity
  golden::Put32(v, 76, 1);       // StopBits
  golden::Put32(v, 80, 1);       // Handshake
  return v;
}

Image S7TsTapiDefaults() { return TeleserviceDefaults(1920, 192, 768); }

// The block's own defaults function run on a dirty block, as an image.
template <typename Block, void (*Defaults)(Block&)>
Image BlockDefaults() {
  Block b;
  std::memset(&b, kDirty, sizeof b);
  Defaults(b);
  Image v(sizeof b);
  std::memcpy(v.data(), &b, sizeof b);
  return v;
}

template <typename Block>
Image ImageOf(const Block& block) {
  Image v(sizeof block);
  std::memcpy(v.data(), &block, sizeof block);
  return v;
}

// ------------------------------------------------------- the device-file samples

// Blocks with values of their own, where a type's defaults would leave
// fields of the file unexercised; the texts the file must then hold.
Image Zv50Sample() {
  S7_ZV_PARAS b;
  DefaultParas_S7_ZV(b);
  b.Bus.HSA = 126;
  b.Bus.Profil = 2;
  b.Bus.BusFlags = 0x101;
  std::strcpy(b.Address, "adapter.example");
  b.OwnAddress = 0x0F01A8C0;  // 192.168.1.15
  b.Flags = 0x0C;
  b.Projected[2].lPlcNr = 5;
  b.Projected[2].bLocSlotNr = 3;
  b.Routing[7].nAddressLen = 1;
  b.Routing[7].abAddress[0] = 9;
  return ImageOf(b);
}

Image MpiSerSample() {
  S7_MPI_SER_PARAS b;
  DefaultParas_S7_MPI_SER(b);
  b.PortNr = 4;
  b.MinBaud = 38400;
  b.Bus.Profil = 1;
  return ImageOf(b);
}

Image CifxSample() {
  S7_CIFX_PARAS b;
  DefaultParas_S7_CIFX(b);
  b.ChannelNr = 2;
  b.Bus.UseFlashParas = 0;
  return ImageOf(b);
}

// ----------------------------------------------------------------- the table

struct RowCase {
  const ParaType* row;  // the type's own row (the store fixture replaces some)
  std::int32_t code;
  const char* section;
  std::int32_t blockSize;
  LengthRule rule;
  std::int32_t lengths[3];
  bool rewritesSection;
  std::function<Image()> defaults;       // the golden image
  std::function<Image()> blockDefaults;  // the block's own function, where it has one
  // Set and get with the in-memory bit (the types of both builds).
  bool inMemoryForm;
  // Set follows the length rule (S7CONN_IE sets by the count in its image;
  // its block's test covers that).
  bool setByRule;
  std::function<Image()> sample;  // the device-file round trip's block; else the defaults
  std::vector<std::string> fileHas;  // texts the written file holds
  std::function<Image()> readBack;   // what the round trip gives back; else the sample
};

std::vector<RowCase> RowCases() {
  constexpr LengthRule k3 = LengthRule::kThreeSizes;
  std::vector<RowCase> cases = {
      {&kS7TcpipType, kS7Tcpip, "S7_TCPIP", 3200, k3, {3200, 2560, 2048}, true, S7TcpipDefaults,
       BlockDefaults<S7_TCPIP_PARAS, DefaultParas_S7_TCPIP>, true, true, {}, {}, {}},
      {&kS7ZvType, kS7Zv, "S7_ZV", 1328, k3, {1328, 688, 176}, false,
       [] { return AdapterDefaults(1, "127.0.0.1"); }, BlockDefaults<S7_ZV_PARAS, DefaultParas_S7_ZV>,
       true, true, {}, {}, {}},
      {&kS7Zv50Type, kS7Zv50, "S7_ZV50", 1328, k3, {1328, 688, 176}, false,
       [] { return AdapterDefaults(1, "127.0.0.1"); }, BlockDefaults<S7_ZV_PARAS, DefaultParas_S7_ZV>,
       true, true, Zv50Sample, {"<OwnAddress>192.168.1.15</OwnAddress>"}, {}},
      {&kS7ZvProType, kS7ZvPro, "S7_ZVPro", 1328, k3, {1328, 688, 176}, false,
       [] { return AdapterDefaults(0, "127.0.0.1"); },
       BlockDefaults<S7_ZVPRO_PARAS, DefaultParas_S7_ZVPRO>, true, true, {}, {}, {}},
      {&kS7ZvUsbType, kS7ZvUsb, "S7_ZVUsb", 1328, k3, {1328, 688, 176}, false,
       [] { return AdapterDefaults(0, ""); }, BlockDefaults<S7_ZVUSB_PARAS, DefaultParas_S7_ZVUSB>,
       true, true, {}, {}, {}},
      {&kS7SoftingType, kS7Softing, "S7_Softing", 1272, k3, {1272, 632, 120}, false,
       [] { return BoardDefaults(0, 3); },
       BlockDefaults<S7_SOFTING_PARAS, DefaultParas_S7_SOFTING>, true, true, {}, {}, {}},
      {&kS7CifType, kS7Cif, "S7_CIF", 1272, k3, {1272, 632, 120}, false,
       [] { return BoardDefaults(1, 3); }, BlockDefaults<S7_CIF_PARAS, DefaultParas_S7_CIF>, true,
       true, {}, {}, {}},
      {&kS7CifxType, kS7Cifx, "S7_CIFX", 1272, k3, {1272, 632, 120}, false,
       [] { return BoardDefaults(1, 3); }, BlockDefaults<S7_CIFX_PARAS, DefaultParas_S7_CIFX>, true,
       true, CifxSample, {}, {}},
      {&kS7MpiSerType, kS7MpiSer, "S7_PCA", 1272, k3, {1272, 632, 120}, false, MpiSerDefaults,
       BlockDefaults<S7_MPI_SER_PARAS, DefaultParas_S7_MPI_SER>, true, true, MpiSerSample,
       {"<S7_PCA>"}, {}},
  };
  if constexpr (!kCommBuild) {
    cases.push_back({&kS7TcpipTiaType, kS7TcpipTia, "S7_TCPIP_TIA", 2048, LengthRule::kUpToBlock,
                     {2048}, true, S7TcpipTiaDefaults, {}, false, true, {}, {}, {}});
    cases.push_back({&kRfc1006Type, kRfc1006, "RFC_1006", 2816, LengthRule::kOneSize, {2816}, true,
                     Rfc1006Defaults, {}, false, true, {}, {}, {}});
    // The file holds no count: every entry of a block read from it counts.
    cases.push_back({&kS7ConnIeType, kS7ConnIe, "S7CONN_IE", 2564, LengthRule::kUpToBlock, {2564},
                     true, S7ConnIeDefaults, {}, false, false, {}, {}, [] {
                       Image v = S7ConnIeDefaults();
                       golden::Put32(v, 0, 16);
                       return v;
                     }});
    // The teleservice types take the in-memory bit on a set only (their own
    // test covers 41 and 42).
    const std::vector<RowCase> more = {
        {&kS7TsAtType, kS7TsAt, "S7_TS_AT", 2068, k3, {2068, 1428, 916}, false, S7TsAtDefaults,
         BlockDefaults<S7_TS_AT_PARAS, DefaultParas_S7_TS_AT>, false, true, {}, {}, {}},
        {&kS7TsTapiType, kS7TsTapi, "S7_TS_TAPI", 1920, k3, {1920, 1280, 768}, false,
         S7TsTapiDefaults, BlockDefaults<S7_TS_TAPI_PARAS, DefaultParas_S7_TS_TAPI>, false, true,
         {}, {}, {}},
        {&kS7PccpType, kS7Pccp, "S7PCCP", 5360, k3, {5360, 4720, 4208}, true, S7PccpDefaults,
         BlockDefaults<S7_PCCP_PARAS, DefaultParas_S7_PCCP>, false, true, {},
         {"<ConnName>ORVIX-Tarlin</ConnName>", "<lTimeOut>20000</lTimeOut>",
          "<bConnType>1</bConnType>"},
         {}},
        {&kS7PpiType, kS7Ppi, "S7_PPI", 76, LengthRule::kOneSize, {76}, false, S7PpiDefaults,
         BlockDefaults<S7_PPI_PARAS, DefaultParas_S7_PPI>, false, true, {}, {}, {}},
        {&kS5TcpipType, kS5Tcpip, "S5_TCPIP", 3456, LengthRule::kOneSize, {3456}, true,
         S5TcpipDefaults, BlockDefaults<S5_TCPIP_PARAS, DefaultParas_S5_TCPIP>, false, true, {}, {},
         {}},
        {&kS5As511Type, kS5As511, "S5_AS511", 64, LengthRule::kOneSize, {64}, false,
         S5As511Defaults, BlockDefaults<S5_AS511_PARAS, DefaultParas_S5_AS511>, false, true, {}, {},
         {}},
        {&kRkType, kRk, "RK512", 128, LengthRule::kOneSize, {128}, false, RkDefaults,
         BlockDefaults<RK_PARAS, DefaultParas_RK>, false, true, {}, {}, {}},
        {&kS7RedConnType, kS7RedConn, "S7_RED_CONN", 1312, LengthRule::kOneSize, {1312}, true,
         S7RedConnDefaults, BlockDefaults<S7_RED_CONN_PARAS, DefaultParas_S7_RED_CONN>, false, true,
         {}, {}, {}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

// The lengths set and get accept, and some they refuse, by the row's rule.
std::vector<std::int32_t> AcceptedLengths(const RowCase& c) {
  switch (c.rule) {
    case LengthRule::kThreeSizes: return {c.lengths[0], c.lengths[1], c.lengths[2]};
    case LengthRule::kOneSize: return {c.lengths[0]};
    case LengthRule::kUpToBlock: return {1, 100, c.blockSize - 1, c.blockSize};
  }
  return {};
}

std::vector<std::int32_t> RefusedLengths(const RowCase& c) {
  const std::int32_t size = c.blockSize;
  std::vector<std::int32_t> out = {size + 1, 2 * size, -size, -1};
  switch (c.rule) {
    case LengthRule::kThreeSizes:
      for (std::int32_t len : {1, 1000, c.lengths[2] - 1, c.lengths[2] + 1, c.lengths[1] - 1,
                               c.lengths[1] + 1, size - 1}) {
        out.push_back(len);
      }
      break;
    case LengthRule::kOneSize:
      out.push_back(1);
      out.push_back(size - 1);
      break;
    case LengthRule::kUpToBlock:
      break;
  }
  return out;
}

Image Pattern(std::size_t size, std::uint8_t seed) {
  Image b(size);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}


// ------------------------------------------------------------ the rows alone

// A row added to the table of either build must be added to kRowCases too.
TEST(ParaTypeRows, EveryRowOfTheBuildHasItsCase) {
  const std::vector<RowCase> cases = RowCases();
  for (std::int32_t code = 0; code < kParaTypeCount; ++code) {
    const auto it = std::find_if(cases.begin(), cases.end(),
                                 [code](const RowCase& c) { return c.code == code; });
    const ParaType* row = FindParaType(code);
    EXPECT_EQ(row != nullptr, it != cases.end()) << "code " << code;
    if (row != nullptr && it != cases.end()) {
      EXPECT_EQ(row, it->row) << "code " << code;
    }
  }
}

TEST(ParaTypeRows, FieldsOfEachRow) {
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(c.row->code, c.code);
    EXPECT_STREQ(c.row->section, c.section);
    EXPECT_EQ(c.row->blockSize, c.blockSize);
    EXPECT_EQ(c.row->lengthRule, c.rule);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.row->lengths[i], c.lengths[i]) << i;
    EXPECT_EQ(c.row->rewritesSection, c.rewritesSection)
        << (c.rewritesSection ? "empties its section before writing"
                              : "updates its keys in place");
  }
}

TEST(ParaTypeRows, DefaultsOfTheRowAndOfTheBlockFunction) {
  for (const RowCase& c : RowCases()) {
    SCOPED_TRACE(c.section);
    const Image want = c.defaults();
    ASSERT_EQ(want.size(), static_cast<std::size_t>(c.blockSize));
    Image block(static_cast<std::size_t>(c.blockSize), kDirty);
    c.row->defaultParas(*c.row, block.data());
    EXPECT_EQ(block, want);
    if (c.blockDefaults) {
      EXPECT_EQ(c.blockDefaults(), want);
    }
  }
}

// ---------------------------------------------------------- through the store

// A started store with every type's own row in place of the fixture's
// stand-ins, its parameter path a folder of its own.
class ParaTypeStore : public storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (const RowCase& c : RowCases()) ReplaceParaTypeForTest(c.code, c.row);
    UseCfgDir();
  }
  static Image GetBlock(int devNr, int type, std::size_t len) {
    Image b(len, kFill);
    EXPECT_EQ(TRL_GetParas(devNr, type, b.data(), static_cast<std::int32_t>(len)), kOk) << type;
    return b;
  }
};

TEST_F(ParaTypeStore, ADeviceWithoutAFileHasTheDefaults) {
  for (const RowCase& c : RowCases()) {
    EXPECT_EQ(GetBlock(3, c.code, static_cast<std::size_t>(c.blockSize)), c.defaults()) << c.section;
  }
}

TEST_F(ParaTypeStore, AcceptedAndRefusedLengths) {
  for (const RowCase& c : RowCases()) {
    for (std::int32_t code : {c.code, c.code | kInMemoryBit}) {
      if ((code & kInMemoryBit) != 0 && !c.inMemoryForm) continue;
      SCOPED_TRACE(testing::Message() << c.section << " code " << code);
      if (c.setByRule) {
        for (std::int32_t len : AcceptedLengths(c)) {
          const Image image = Pattern(static_cast<std::size_t>(len), 5);
          Image out(static_cast<std::size_t>(len), kFill);
          EXPECT_EQ(TRL_SetParas(1, code, image.data(), len), kOk) << "len " << len;
          EXPECT_EQ(TRL_GetParas(1, code, out.data(), len), kOk) << "len " << len;
          EXPECT_EQ(out, image) << "len " << len;
        }
      }
      const Image before = GetBlock(1, c.code, static_cast<std::size_t>(c.blockSize));
      for (std::int32_t len : RefusedLengths(c)) {
        // Buffers exactly as long as the length: a copy past the block or the
        // image is caught by the sanitizers.
        const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 1;
        const Image image = Pattern(n, 9);
        Image out(n, kFill);
        if (c.setByRule) {
          EXPECT_EQ(TRL_SetParas(1, code, image.data(), len), kBad) << "len " << len;
        }
        EXPECT_EQ(TRL_GetParas(1, code, out.data(), len), kBad) << "len " << len;
        EXPECT_EQ(out, Image(n, kFill)) << "len " << len;
      }
      EXPECT_EQ(GetBlock(1, c.code, static_cast<std::size_t>(c.blockSize)), before);
    }
  }
}

// The codes that every dispatcher refuses in this build: 8, 16 and 22 in
// both, and in the communication DLL's every type it does not carry, in
// either form.
TEST_F(ParaTypeStore, CodesThisBuildRefuses) {
  std::vector<std::int32_t> refused = {8, 16, 22, 8 | kInMemoryBit, 16 | kInMemoryBit, 43, 51, -1};
  if constexpr (kCommBuild) {
    for (std::int32_t code : {kS7ConnIe, kS7TsAt, kS7TsTapi, kS7Pccp, kS7Ppi, kS5Tcpip, kS5As511,
                              kRk, kS7RedConn, kRfc1006, kS7TcpipTia}) {
      refused.push_back(code);
      refused.push_back(code | kInMemoryBit);
    }
  }
  std::vector<std::uint8_t> buffer(6000, kFill);
  for (std::int32_t code : refused) {
    SCOPED_TRACE(code);
    // Every length a type accepts, so that only the code can be refused.
    for (std::int32_t len : {64, 76, 128, 1312, 1920, 2068, 3456, 5360}) {
      EXPECT_EQ(TRL_SetParas(3, code, buffer.data(), len), trl::TRL_ERR_BAD_PARATYPE) << len;
      EXPECT_EQ(TRL_GetParas(3, code, buffer.data(), len), trl::TRL_ERR_BAD_PARATYPE) << len;
    }
    EXPECT_EQ(TRL_ReadParas(3, code), trl::TRL_ERR_BAD_PARATYPE);
    EXPECT_EQ(TRL_WriteParas(3, code), trl::TRL_ERR_BAD_PARATYPE);
    EXPECT_EQ(Paras_LoadByType(3, code), trl::TRL_ERR_BAD_PARATYPE);
  }
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(6000, kFill));
}

TEST_F(ParaTypeStore, ThreeSizeBlocksKeepEveryByteReservedOnesIncluded) {
  std::uint8_t seed = 3;
  for (const RowCase& c : RowCases()) {
    if (c.rule != LengthRule::kThreeSizes) continue;
    SCOPED_TRACE(c.section);
    const auto size = static_cast<std::size_t>(c.blockSize);
    const auto base = static_cast<std::size_t>(c.lengths[2]);
    const Image image = Pattern(size, seed++);
    ASSERT_EQ(TRL_SetParas(2, c.code, image.data(), c.blockSize), kOk);
    EXPECT_EQ(GetBlock(2, c.code, size), image);
    const std::int32_t getCode = c.inMemoryForm ? (c.code | kInMemoryBit) : c.code;
    EXPECT_EQ(GetBlock(2, getCode, base), Image(image.begin(), image.begin() + c.lengths[2]));
  }
}

TEST_F(ParaTypeStore, ShortFormsZeroTheTablesTheyLeaveOut) {
  for (const RowCase& c : RowCases()) {
    if (c.rule != LengthRule::kThreeSizes) continue;
    const Image image = Pattern(static_cast<std::size_t>(c.blockSize), 9);
    for (std::int32_t len : {c.lengths[2], c.lengths[1]}) {
      ASSERT_EQ(TRL_SetParas(1, c.code, image.data(), len), kOk) << c.section << " len " << len;
      Image want = image;
      std::fill(want.begin() + len, want.end(), 0);  // routing bConnType 0 too
      EXPECT_EQ(GetBlock(1, c.code, static_cast<std::size_t>(c.blockSize)), want)
          << c.section << " len " << len;
    }
  }
}

TEST_F(ParaTypeStore, UpToBlockSetsCopyOnlyTheLengthGiven) {
  for (const RowCase& c : RowCases()) {
    if (c.rule != LengthRule::kUpToBlock || !c.setByRule) continue;
    SCOPED_TRACE(c.section);
    const Image full = Pattern(static_cast<std::size_t>(c.blockSize), 1);
    ASSERT_EQ(TRL_SetParas(2, c.code, full.data(), c.blockSize), kOk);
    const Image part(300, 0x5A);
    ASSERT_EQ(TRL_SetParas(2, c.code, part.data(), 300), kOk);
    Image want = full;
    std::fill(want.begin(), want.begin() + 300, 0x5A);
    EXPECT_EQ(GetBlock(2, c.code, static_cast<std::size_t>(c.blockSize)), want);
  }
}

#if !ZUV_PARAS_COMM_BUILD
// Whether the text holds the element, empty or not.
bool HasElement(const std::string& text, const std::string& name) {
  for (const char* end : {">", " ", "/"}) {
    if (text.find("<" + name + end) != std::string::npos) return true;
  }
  return false;
}

// Every type's block saved into the device file of a device of that type and
// loaded back in a new run of the store. The blocks exist (at their
// defaults) before the sets, as on a device the configuration program
// loaded: S7CONN_IE stores only its counted entries.
TEST_F(ParaTypeStore, DeviceFileRoundTripOfEveryType) {
  const std::vector<RowCase> cases = RowCases();
  std::vector<Image> samples;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RowCase& c = cases[i];
    const std::int32_t devNr = static_cast<std::int32_t>(i) + 1;
    samples.push_back(c.sample ? c.sample() : c.defaults());
    ASSERT_EQ(TRL_SetDevType(devNr, c.code), kOk) << c.section;
    GetBlock(devNr, c.code, static_cast<std::size_t>(c.blockSize));
    ASSERT_EQ(TRL_SetParas(devNr, c.code, samples[i].data(), c.blockSize), kOk) << c.section;
    ASSERT_EQ(WriteDevice(devNr), kOk) << c.section;
    const std::string text = storetest::ReadFile(DeviceFile(devNr));
    EXPECT_TRUE(HasElement(text, c.section)) << c.section;
    for (const std::string& has : c.fileHas) EXPECT_NE(text.find(has), std::string::npos) << has;
  }

  Paras_Cleanup();
  StartStore();
  for (const RowCase& c : cases) ReplaceParaTypeForTest(c.code, c.row);
  UseCfgDir();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const RowCase& c = cases[i];
    const std::int32_t devNr = static_cast<std::int32_t>(i) + 1;
    ASSERT_EQ(ReadDevice(devNr), kOk) << c.section;
    EXPECT_EQ(TRL_GetDevType(devNr), c.code) << c.section;
    const Image want = c.readBack ? c.readBack() : samples[i];
    EXPECT_EQ(GetBlock(devNr, c.code, static_cast<std::size_t>(c.blockSize)), want) << c.section;
  }
}
#endif

}  // namespace
